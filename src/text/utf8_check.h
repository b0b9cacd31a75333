// UTF-8 in its standard form (no overlong forms, no surrogates, nothing
// above U+10FFFF), byte by byte: the rule, a check that follows it across
// pieces of a text, and the test of a whole text. The checks that look at
// many bytes at once, and the conversion, are platform/utf8_conversion's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The bytes of the sequence a byte begins: 1 for ASCII, 0 for a byte that
// begins none (a continuation byte, C0, C1, F5-FF).
inline constexpr std::array<uint8_t, 256> utf8_sequence_bytes = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c < 0x80 ? 1 : c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
  }
  return table;
}();

// The range of the first continuation byte after a lead byte: it rules out
// overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF
// (F4).
constexpr unsigned char utf8_first_low(unsigned char lead) {
  return lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
}
constexpr unsigned char utf8_first_high(unsigned char lead) {
  return lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
}

// Follows the rule across any split of the text into pieces. After an
// invalid byte it stays invalid.
struct Utf8Check {
  int needed = 0;            // continuation bytes still to come
  unsigned char low = 0x80;  // range of the next continuation byte
  unsigned char high = 0xBF;
  bool valid = true;
  bool above_ascii = false;  // a byte above 0x7F was seen

  void take(unsigned char c) {
    if (needed > 0) {
      if (c < low || c > high) {
        valid = false;
        return;
      }
      --needed;
      low = 0x80;
      high = 0xBF;
      return;
    }
    if (c < 0x80) return;
    above_ascii = true;
    const int bytes = utf8_sequence_bytes[c];
    if (bytes == 0) {
      valid = false;
      return;
    }
    needed = bytes - 1;
    low = utf8_first_low(c);
    high = utf8_first_high(c);
  }
  bool complete() const { return valid && needed == 0; }
};

// True when text follows the rule throughout, no sequence cut short.
bool is_valid_utf8(std::string_view text);

// The bytes of the sequence that begins at text[at] when it follows the
// rule whole (1 for ASCII), else 0: a byte that begins no sequence, a
// continuation byte out of its range, a sequence cut short by the end.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);
