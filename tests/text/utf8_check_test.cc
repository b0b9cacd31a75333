/*
 * Checks UTF-8 validation in two ways that must agree: a verdict on a whole text and the length of
 * the sequence at one position. The first test also walks each text by sequence lengths and
 * expects to reach the end exactly when the table calls the text valid.
 */
#include "text/utf8_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IsValidUtf8, AcceptsTheStandardFormOnly) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  // An overlong form spends more bytes than its value needs: C1 BF would decode to 0x7F, which
  // fits in one byte. The literal \xe6 is closed before the a because a hex escape would take that
  // letter as another digit.
  const Case cases[] = {
      {"empty", "", true},
      {"ascii", "abc\x7f", true},
      {"u0080", "\xc2\x80", true},
      {"overlong_two_bytes", "\xc1\xbf", false},
      {"u0800", "\xe0\xa0\x80", true},
      {"overlong_three_bytes", "\xe0\x9f\xbf", false},
      {"ud7ff", "\xed\x9f\xbf", true},
      {"surrogate_ud800", "\xed\xa0\x80", false},
      {"ufffd", "\xef\xbf\xbd", true},
      {"u10000", "\xf0\x90\x80\x80", true},
      {"overlong_four_bytes", "\xf0\x8f\xbf\xbf", false},
      {"u10ffff", "\xf4\x8f\xbf\xbf", true},
      {"u110000", "\xf4\x90\x80\x80", false},
      {"f5", "\xf5\x80\x80\x80", false},
      {"ff", "\xff", false},
      {"lone_continuation", "\x80", false},
      {"cut_short", "\xe6\x97", false},
      {"continuation_missing", "\xe6" "a\xa5", false},
      {"shift_jis_te_su_to", "\x83\x65\x83\x58\x83\x67", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    // A text is valid when its sequences, one after another, cover it.
    std::size_t at = 0;
    // A length of 0 must end the walk, or the position would never move again.
    while (at < c.text.size() && utf8_sequence_length(c.text, at) != 0) {
      at += utf8_sequence_length(c.text, at);
    }
    EXPECT_EQ(at == c.text.size(), c.valid);
  }
}

TEST(Utf8SequenceLength, TheWholeSequenceOrNothing) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t at;
    std::size_t length;
  };
  // The position may fall inside a character: at 1 in C3 A9 stands a continuation byte, which
  // gives 0. The NUL case passes its length because a plain C string would end before it.
  const Case cases[] = {
      {"ascii", "ab", 1, 1},
      {"nul", std::string("\0", 1), 0, 1},
      {"two_bytes", "a\xc3\xa9", 1, 2},
      {"three_bytes_then_more", "\xe6\x97\xa5" "a", 0, 3},
      {"four_bytes", "\xf0\x9f\x98\x80", 0, 4},
      {"continuation_alone", "\xc3\xa9", 1, 0},
      {"cut_short_by_the_end", "\xe6\x97", 0, 0},
      {"overlong", "\xc0\xaf", 0, 0},
      {"surrogate", "\xed\xa0\x80", 0, 0},
      {"above_u10ffff", "\xf4\x90\x80\x80", 0, 0},
      {"ascii_inside", "\xe6" "a\xa5", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_sequence_length(c.text, c.at), c.length);
  }
}

}  // namespace
