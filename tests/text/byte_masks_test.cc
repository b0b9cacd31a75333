/*
 * Checks the classification of bytes into bit masks in two forms. ScalarMasks is held to a written
 * table and serves as the reference; ByteMasks must give the same bits on windows from
 * random_window, compared by expect_same_as_scalar. The 128-byte test also has answers worked out
 * without either form, and ascii_text_length has cases of its own. The generators have fixed
 * seeds, so a failing round comes back on the next run.
 */
#include "text/byte_masks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

#include "text/utf8_cp932.h"

namespace {

// Windows of 64 bytes, most from the bytes whose class changes at their
// edge (the controls and 0x20, 0x7F/0x80, the UTF-8 leads and ranges),
// the rest anything.
std::array<unsigned char, 64> random_window(std::mt19937& random) {
  static const unsigned char edges[] = {0x00, 0x09, 0x0A, 0x1A, 0x1F, 0x20, 0x21, 0x7E,
                                        0x7F, 0x80, 0x81, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                        0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF,
                                        0xF0, 0xF4, 0xF5, 0xFC, 0xFD, 0xFE, 0xFF};
  std::array<unsigned char, 64> window{};
  for (unsigned char& b : window) {
    // About half the bytes come from edges. The other half keep the low eight bits of a random
    // number, so every byte value can occur.
    b = random() % 2 == 0 ? edges[random() % sizeof edges] : static_cast<unsigned char>(random());
  }
  return window;
}

// Each mask against its scalar form, at every offset in the window.
template <typename Masks>
void expect_same_as_scalar(const unsigned char* p, const std::string& where) {
  SCOPED_TRACE(where);
  // p must point at 64 readable bytes, the widest window used here. 0x80 and 0xFF are high bytes
  // themselves, so in high_or_equal16 they add nothing to the high test; the three values below
  // 0x80 do.
  const unsigned char values[] = {'\t', 0x1A, 0x00, 0x80, 0xFF};
  EXPECT_EQ(Masks::high16(p), ScalarMasks::high16(p));
  EXPECT_EQ(Masks::control_or_high64(p), ScalarMasks::control_or_high64(p));
  EXPECT_EQ(Masks::control32(p), ScalarMasks::control32(p));
  EXPECT_EQ(Masks::control64(p), ScalarMasks::control64(p));
  EXPECT_EQ(Masks::lead64(p), ScalarMasks::lead64(p));
  for (unsigned char value : values) {
    EXPECT_EQ(Masks::equal16(p, value), ScalarMasks::equal16(p, value)) << int{value};
    EXPECT_EQ(Masks::equal64(p, value), ScalarMasks::equal64(p, value)) << int{value};
    EXPECT_EQ(Masks::high_or_equal16(p, value), ScalarMasks::high_or_equal16(p, value))
        << int{value};
  }
  const Utf8Marks m = Masks::utf8_marks64(p);
  const Utf8Marks s = ScalarMasks::utf8_marks64(p);
  EXPECT_EQ(m.high, s.high);
  EXPECT_EQ(m.continuation, s.continuation);
  EXPECT_EQ(m.three, s.three);
  EXPECT_EQ(m.special, s.special);
}

TEST(ByteMasks, BothFormsGiveTheSameBitsOnRandomWindows) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 2000; ++round) {
    const auto window = random_window(random);
    expect_same_as_scalar<ByteMasks>(window.data(), "round " + std::to_string(round));
    // The checks in the helper are not fatal, so without this one broken mask could report a
    // failure in each of the 2000 rounds. The trace names the round that failed.
    if (testing::Test::HasFailure()) return;
  }
}

// The test of 128 bytes at once, on ASCII with one byte of another class
// (or none) at every place, and on random bytes.
TEST(ByteMasks, BothFormsFindAHighByteOrTheValueIn128) {
  std::mt19937 random(20261222);
  const unsigned char odd[] = {0x1A, 0x80, 0xFF, 0xE3, 0x1B, 0x7F, 0x00};
  // Place -1 puts in no odd byte at all, so the plain ASCII filling must pass by itself.
  for (int place = -1; place < 128; ++place) {
    for (unsigned char b : odd) {
      std::array<unsigned char, 128> bytes{};
      // random() % 0x5F is at most 0x5E, so the filling runs from 0x20 to 0x7E and never holds a
      // high byte or 0x1A. Only the byte put in at place can change the answer.
      for (unsigned char& c : bytes) c = static_cast<unsigned char>(0x20 + random() % 0x5F);
      if (place >= 0) bytes[static_cast<std::size_t>(place)] = b;
      // 0x80, 0xE3 and 0xFF fail as high bytes and 0x1A as the value sought. 0x1B, 0x7F and 0x00
      // lie next to those limits or at the bottom of the range and must pass.
      const bool expected = place < 0 || (b < 0x80 && b != 0x1A);
      SCOPED_TRACE("place " + std::to_string(place) + " byte " + std::to_string(b));
      EXPECT_EQ(ScalarMasks::none_high_or_equal128(bytes.data(), 0x1A), expected);
      EXPECT_EQ(ByteMasks::none_high_or_equal128(bytes.data(), 0x1A), expected);
    }
  }
  for (int round = 0; round < 500; ++round) {
    const auto low = random_window(random);
    const auto high = random_window(random);
    std::array<unsigned char, 128> bytes{};
    // Two windows side by side put edge bytes in both 64-byte halves. No answer is known
    // beforehand here, so the scalar form supplies it.
    std::copy(low.begin(), low.end(), bytes.begin());
    std::copy(high.begin(), high.end(), bytes.begin() + 64);
    for (unsigned char value : {0x1A, 0x0A}) {
      EXPECT_EQ(ByteMasks::none_high_or_equal128(bytes.data(), value),
                ScalarMasks::none_high_or_equal128(bytes.data(), value));
    }
  }
}

// The scalar form itself, on the bytes whose class changes at their edge.
TEST(ByteMasks, ScalarFormMarksEachByteByItsClass) {
  struct Case {
    unsigned char byte;
    bool high, control, lead, continuation, three, special;
  };
  // The classes overlap: 0x81 is a Shift-JIS lead byte and a UTF-8 continuation byte, and 0x1A is
  // both control and special. 0xE1 and 0xEF count as three, while 0xE0 and 0xED, whose second byte
  // UTF-8 limits to part of the usual range, are special instead.
  const Case cases[] = {
      {0x00, false, true, false, false, false, false}, {0x1A, false, true, false, false, false, true},
      {0x1F, false, true, false, false, false, false}, {0x20, false, false, false, false, false, false},
      {0x7F, false, false, false, false, false, false}, {0x80, true, false, false, true, false, false},
      {0x81, true, false, true, true, false, false},   {0x9F, true, false, true, true, false, false},
      {0xA0, true, false, false, true, false, false},  {0xBF, true, false, false, true, false, false},
      {0xC0, true, false, false, false, false, true},  {0xC2, true, false, false, false, false, false},
      {0xDF, true, false, false, false, false, false}, {0xE0, true, false, true, false, false, true},
      {0xE1, true, false, true, false, true, false},   {0xED, true, false, true, false, false, true},
      {0xEF, true, false, true, false, true, false},   {0xF0, true, false, true, false, false, true},
      {0xFC, true, false, true, false, false, true},   {0xFD, true, false, false, false, false, true},
      {0xFF, true, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.byte});
    std::array<unsigned char, 64> window{};
    // A blank belongs to none of the classes, so only the byte at 37 can set a bit, and each mask
    // must be exactly that bit or 0.
    window.fill(' ');
    window[37] = c.byte;
    const uint64_t bit = uint64_t{1} << 37;
    EXPECT_EQ(ScalarMasks::control_or_high64(window.data()), c.control || c.high ? bit : 0);
    EXPECT_EQ(ScalarMasks::control64(window.data()), c.control ? bit : 0);
    // Seen from window + 32, byte 37 is byte 5, hence bit 5 in the narrower masks.
    EXPECT_EQ(ScalarMasks::control32(window.data() + 32), c.control ? 1u << 5 : 0u);
    EXPECT_EQ(ScalarMasks::lead64(window.data()), c.lead ? bit : 0);
    EXPECT_EQ(ScalarMasks::high16(window.data() + 32), c.high ? 1u << 5 : 0u);
    const Utf8Marks m = ScalarMasks::utf8_marks64(window.data());
    EXPECT_EQ(m.high, c.high ? bit : 0);
    EXPECT_EQ(m.continuation, c.continuation ? bit : 0);
    EXPECT_EQ(m.three, c.three ? bit : 0);
    EXPECT_EQ(m.special, c.special ? bit : 0);
  }
}

TEST(AsciiTextLength, EndsAtTheFirstByteAbove0x7FOr0x1A) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t length;
  };
  // The "b" stands in a literal of its own because \x1ab would be read as one longer hex escape.
  // With no stopping byte the length is the whole size, as for 40 letters, and NUL bytes count as
  // text: 20 of them before 0xFF give 20.
  const Case cases[] = {
      {"empty", "", 0},
      {"all_ascii", std::string(40, 'a'), 40},
      {"high_in_the_first_block", "abc\xe6", 3},
      {"end_of_text_after_a_block", std::string(21, 'a') + "\x1a" + "b", 21},
      {"high_in_the_tail", std::string(33, 'a') + "\x80", 33},
      {"nul_is_ascii", std::string(20, '\0') + "\xff", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ascii_text_length(reinterpret_cast<const unsigned char*>(c.text.data()),
                                c.text.size()),
              c.length);
  }
}

}  // namespace
