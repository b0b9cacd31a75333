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
  }
}

}  // namespace
