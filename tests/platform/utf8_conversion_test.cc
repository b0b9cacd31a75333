#include "platform/utf8_conversion.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace {

std::string utf8_of(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The system converter's own answer for one character, "〓" when it has none.
std::string iconv_answer(iconv_t cd, const std::string& utf8) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char out[16];
  char* dst = out;
  size_t out_left = sizeof out;
  if (iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) return "\x81\xac";
  return std::string(out, sizeof out - out_left);
}

std::string convert(std::string_view utf8, size_t room, bool input_complete = true) {
  std::string result;
  const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* in_end = in + utf8.size();
  std::vector<char> out(room);
  for (;;) {
    char* dst = out.data();
    convert_utf8_to_cp932(in, in_end, dst, dst + room, input_complete);
    if (dst == out.data()) break;
    result.append(out.data(), static_cast<size_t>(dst - out.data()));
  }
  EXPECT_TRUE(input_complete ? in == in_end : in_end - in < 4);
  return result;
}

// The rule byte by byte, as the paths are checked: the reference for the
// check that looks at many bytes at once.
bool is_valid_utf8_reference(const std::string& text) {
  Utf8Check check;
  for (char byte : text) check.take(static_cast<unsigned char>(byte));
  return check.complete();
}

}  // namespace

// The table is the converter's answers, asked once per code point: every
// code point of the first plane, and the others in steps, each alone and
// all of them in one text, must come out as iconv gives them.
TEST(ConvertUtf8ToCp932, EveryCodePointAsTheSystemConverterGivesIt) {
  ASSERT_TRUE(cp932_conversion_available());
  iconv_t cd = iconv_open("CP932", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string text;
  std::string expected;
  auto check = [&](char32_t cp) {
    const std::string utf8 = utf8_of(cp);
    const std::string answer = iconv_answer(cd, utf8);
    text += utf8;
    expected += answer;
    if (convert(utf8, 8) != answer) ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp);
  };
  for (char32_t cp = 0; cp < 0x10000; ++cp) {
    if (cp < 0xD800 || cp >= 0xE000) check(cp);
  }
  for (char32_t cp = 0x10000; cp < 0x110000; cp += 0xFF) check(cp);
  for (char32_t cp = 0xE0000; cp < 0xE0100; ++cp) check(cp);  // tags, which iconv may drop
  check(0x10FFFF);
  iconv_close(cd);
  EXPECT_TRUE(test::same_bytes(expected, convert(text, 4)));
  EXPECT_TRUE(test::same_bytes(expected, convert(text, 1 << 16)));
  // The checked conversion, through its entries of two- and three-byte
  // sequences, gives the same, twice: as the entries are made, and once made.
  // (Without 0x1A, where it stops; no code's second byte is 0x1A.)
  std::erase(text, '\x1a');
  std::erase(expected, '\x1a');
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    std::vector<char> out(text.size() + 16);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const auto* in_end = in + text.size();
    char* dst = out.data();
    EXPECT_EQ(convert_checked_utf8_to_cp932(in, in_end, dst), Utf8Stop::input_used);
    EXPECT_EQ(in, in_end);
    EXPECT_TRUE(test::same_bytes(expected, std::string(out.data(), dst)));
  }
}

TEST(ConvertUtf8ToCp932, WhatCodePage932CannotHoldBecomesGeta) {
  const std::string geta = "\x81\xac";
  EXPECT_EQ(convert("a\xc3\xa9z", 64), "a" + geta + "z");              // U+00E9
  EXPECT_EQ(convert("\xf0\x9f\x98\x80", 64), geta);                    // U+1F600
  EXPECT_EQ(convert("\xef\xbf\xbd", 64), geta);                        // U+FFFD
  EXPECT_EQ(convert("\xe3\x80\x93", 64), geta);                        // 〓 itself
  EXPECT_EQ(convert("\xe6\x97\xa5\xef\xbd\xb1", 64), "\x93\xfa\xb1");  // 日ｱ
}

// A sequence cut by the end of the input waits for the rest, unless the
// input is complete; bytes that are no UTF-8 at all (a file that changed
// after it was checked) become one "〓" per sequence they seem to begin.
TEST(ConvertUtf8ToCp932, CutAndInvalidSequences) {
  struct Case {
    const char* name;
    std::string in;
    bool complete;
    std::string out;
    size_t left;  // input bytes not taken
  };
  const Case cases[] = {
      {"cut_waits", "a\xe6\x97", false, "a", 2},
      {"cut_at_lead_waits", "a\xf0", false, "a", 1},
      {"cut_in_complete_input", "a\xe6\x97", true, "a\x81\xac", 0},
      {"cut_that_cannot_go_on",
       "a\xe6"
       "b",
       false, "a\x81\xac", 0},
      {"lone_continuation",
       "\x80"
       "b",
       true,
       "\x81\xac"
       "b",
       0},
      {"overlong",
       "\xc0\xaf"
       "b",
       true,
       "\x81\xac\x81\xac"
       "b",
       0},
      {"surrogate",
       "\xed\xa0\x80"
       "b",
       true,
       "\x81\xac"
       "b",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* in = reinterpret_cast<const unsigned char*>(c.in.data());
    const auto* in_end = in + c.in.size();
    char out[32];
    char* dst = out;
    convert_utf8_to_cp932(in, in_end, dst, out + sizeof out, c.complete);
    EXPECT_EQ(std::string(out, static_cast<size_t>(dst - out)), c.out);
    EXPECT_EQ(static_cast<size_t>(in_end - in), c.left);
  }
}

// The check of a text split into pieces anywhere gives the answer of the
// whole: valid or not, and where a 0x1A between sequences ends the text.
TEST(CheckUtf8Text, PiecesCutAnywhereGiveTheAnswerOfTheWhole) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;     // up to the end of the text
    size_t length;  // bytes of text before a 0x1A, or all of them
    bool above_ascii;
  };
  const std::string long_ascii(40, 'x');
  const Case cases[] = {
      {"ascii", long_ascii, true, 40, false},
      {"kanji_after_long_ascii", long_ascii + "\xe6\x97\xa5" + long_ascii, true, 83, true},
      {"four_bytes", "\xf0\x9f\x98\x80" + long_ascii, true, 44, true},
      {"eof_byte_ends_it", "\xe6\x97\xa5\x1a\xff", true, 3, true},
      {"eof_byte_in_long_ascii", long_ascii + "\x1a\xff", true, 40, false},
      {"eof_byte_inside_a_sequence", "\xe6\x1a\x97", false, 0, true},
      {"invalid_far_on", long_ascii + "\xe6\x97\xa5" + long_ascii + "\xff", false, 0, true},
      {"cut_at_the_end", long_ascii + "\xe6\x97", false, 0, true},
      {"surrogate", "\xed\xa0\x80", false, 0, true},
      {"above_u10ffff", "\xf4\x90\x80\x80", false, 0, true},
  };
  for (const Case& c : cases) {
    for (size_t piece = 1; piece <= c.text.size(); ++piece) {
      SCOPED_TRACE(std::string(c.name) + " piece " + std::to_string(piece));
      Utf8Check check;
      bool ended = false;
      size_t length = 0;
      const auto* bytes = reinterpret_cast<const unsigned char*>(c.text.data());
      for (size_t at = 0; at < c.text.size() && !ended && check.valid; at += piece) {
        length += check_utf8_text(check, bytes + at, std::min(piece, c.text.size() - at), ended);
      }
      EXPECT_EQ(check.complete(), c.valid);
      if (c.valid) {
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(check.above_ascii, c.above_ascii);
      }
    }
  }
}

// Text dense with sequences is checked sixty-four bytes at a time: a fault
// at any place of a block, and a 0x1A at any place, must be seen exactly
// as the byte-by-byte rule sees it.
TEST(CheckUtf8Text, DenseTextWithAFaultAtEveryPlace) {
  std::string base;
  while (base.size() < 300) base += "日本語のテキストｶﾀｶﾅ、漢字\xc2\xa9";
  const char faults[] = {'\xff', 'a', '\x80', '\xe0', '\xed', '\xc0', '\xf0', '\x1a'};
  for (size_t at = 0; at < base.size(); ++at) {
    for (char fault : faults) {
      for (bool insert : {false, true}) {
        std::string text = base;
        if (insert) {
          text.insert(at, 1, fault);
        } else {
          text[at] = fault;
        }
        const size_t stop = text.find('\x1a');
        const std::string expected_text = text.substr(0, stop);
        SCOPED_TRACE("at " + std::to_string(at) + " " + test::escaped(std::string(1, fault)) +
                     (insert ? " inserted" : " replacing"));
        Utf8Check check;
        bool ended = false;
        const size_t length = check_utf8_text(
            check, reinterpret_cast<const unsigned char*>(text.data()), text.size(), ended);
        const bool valid = is_valid_utf8_reference(expected_text);
        EXPECT_EQ(check.valid && check.needed == 0, valid);
        if (valid) {
          EXPECT_EQ(ended, stop != std::string::npos);
          EXPECT_EQ(length, expected_text.size());
        }
      }
    }
  }
}

namespace {

// What the checked conversion of a whole input must give, by the plain
// rules: the byte-by-byte check finds where the text ends (a 0x1A between
// sequences) or where the sequence that breaks the rule begins, and the
// plain conversion converts the bytes before.
struct CheckedResult {
  std::string out;
  Utf8Stop stop;
  size_t taken;  // input bytes before the stop
};

CheckedResult checked_reference(const std::string& text) {
  Utf8Check check;
  size_t start = 0;  // of the last sequence begun
  size_t i = 0;
  Utf8Stop stop = Utf8Stop::input_used;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (check.needed == 0) {
      if (c == 0x1a) {
        stop = Utf8Stop::text_end;
        break;
      }
      start = i;
    }
    check.take(c);
    if (!check.valid) {
      stop = Utf8Stop::invalid;
      break;
    }
  }
  size_t taken = stop == Utf8Stop::invalid || check.needed > 0 ? start : i;
  if (stop == Utf8Stop::input_used && check.needed > 0) stop = Utf8Stop::invalid;  // cut at the end
  return {convert(text.substr(0, taken), 1 << 16), stop, taken};
}

// The checked conversion of text given in pieces of piece bytes, each
// after what the last one left (a cut sequence), the end of the input
// making a sequence still cut invalid.
CheckedResult checked_in_pieces(const std::string& text, size_t piece) {
  CheckedResult result{"", Utf8Stop::input_used, 0};
  std::string input;
  size_t at = 0;
  for (;;) {
    const size_t more = std::min(piece, text.size() - at);
    input.append(text, at, more);
    at += more;
    std::vector<char> out(input.size() + 16);
    const auto* in = reinterpret_cast<const unsigned char*>(input.data());
    const auto* in_end = in + input.size();
    char* dst = out.data();
    result.stop = convert_checked_utf8_to_cp932(in, in_end, dst);
    const auto taken =
        static_cast<size_t>(in - reinterpret_cast<const unsigned char*>(input.data()));
    result.taken += taken;
    result.out.append(out.data(), static_cast<size_t>(dst - out.data()));
    input.erase(0, taken);
    if (result.stop != Utf8Stop::input_used) break;
    EXPECT_LT(input.size(), 4u);
    if (at == text.size()) {
      if (!input.empty()) result.stop = Utf8Stop::invalid;
      break;
    }
  }
  return result;
}

void expect_checked_as_reference(const std::string& text) {
  const CheckedResult expected = checked_reference(text);
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{47}, size_t{48},
                       size_t{49}, size_t{64}, text.size() + 1}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    const CheckedResult got = checked_in_pieces(text, std::max<size_t>(piece, 1));
    EXPECT_EQ(static_cast<int>(got.stop), static_cast<int>(expected.stop));
    EXPECT_EQ(got.taken, expected.taken);
    EXPECT_TRUE(test::same_bytes(expected.out, got.out));
  }
}

}  // namespace

// Dense Japanese text goes sixteen characters to a step: a fault at any
// place of it (a byte that begins nothing, a lead without its bytes, an
// overlong form, a surrogate, a 0x1A, a lone ASCII byte, a two-byte
// sequence) must stop or pass exactly as the byte-by-byte rule says.
TEST(ConvertCheckedUtf8ToCp932, DenseTextWithAFaultAtEveryPlace) {
  std::string base;
  while (base.size() < 200) base += "日本語のテキスト、漢字ｶﾀｶﾅ";
  const std::string faults[] = {"\xff",
                                "a",
                                "\n",
                                "\x80",
                                "\xe0",
                                "\xe0\x80\x80",
                                "\xed\xa0\x80",
                                "\xe3\x81",
                                "\xc0\xaf",
                                "\xc3\xa9",
                                "\xf0\x9f\x98\x80",
                                "\x1a"};
  for (size_t at = 0; at < base.size(); ++at) {
    for (const std::string& fault : faults) {
      for (bool insert : {false, true}) {
        std::string text = base;
        if (insert) {
          text.insert(at, fault);
        } else {
          text.replace(at, std::min(fault.size(), text.size() - at), fault);
        }
        SCOPED_TRACE("at " + std::to_string(at) + " " + test::escaped(fault) +
                     (insert ? " inserted" : " replacing"));
        expect_checked_as_reference(text);
      }
    }
  }
}

// Random texts of every kind of piece, valid or spoiled anywhere, and cut
// anywhere by the end of the input.
TEST(ConvertCheckedUtf8ToCp932, RandomTextsAsTheByteByByteRuleSays) {
  const std::vector<std::string> pieces = {"a",
                                           "\n",
                                           "\r\n",
                                           std::string(20, 'x'),
                                           "日本語の文章、",
                                           "ｶﾀｶﾅ",
                                           "─",
                                           "é",
                                           "©",
                                           "😀",
                                           "𠀋",
                                           "\xe0\xa0\x80",
                                           "\xed\x9f\xbf",
                                           "\xef\xbf\xbf",
                                           "\xef\xbb\xbf",
                                           "\xf4\x8f\xbf\xbf",
                                           "\xc2\x80",
                                           "〓",
                                           "\xe2\x80\x94"};
  const std::vector<std::string> spoilers = {
      "\xff",         "\x80",     "\xe6\x97",         "\xed\xa0\x80",
      "\xe0\x9f\xbf", "\xc1\xbf", "\xf4\x90\x80\x80", "\xf0\x8f\xbf\xbf",
      "\x83\x5c",     "\x1a"};
  std::mt19937 random(26);
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t count = 1 + pick(60);
    for (size_t i = 0; i < count; ++i) {
      // Long runs of one piece meet the steps of sixteen characters.
      const std::string& p = pieces[pick(pieces.size())];
      for (size_t k = pick(3) == 0 ? 1 + pick(20) : 1; k > 0; --k) text += p;
    }
    if (pick(2) == 0) text.insert(pick(text.size() + 1), spoilers[pick(spoilers.size())]);
    if (pick(5) == 0) text.resize(pick(text.size() + 1));
    SCOPED_TRACE("round " + std::to_string(round) + ": " + test::escaped(text));
    expect_checked_as_reference(text);
  }
}
