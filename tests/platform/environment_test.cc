/*
 * Runs a table of locale names through locale_name_says_utf8, which looks for UTF-8 only in the
 * codeset, between the dot and any @.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

TEST(LocaleName, CodesetReadsUtf8OnceFoldedAndStripped) {
  struct Case {
    const char* name;
    bool utf8;
  };
  // The whole codeset must match, so utf8x fails, as does UTF-8 without a dot.
  const Case cases[] = {
      {"ja_JP.UTF-8", true},      {"en_US.utf8", true},      {"de_DE.Utf-8@euro", true},
      {"C.UTF-8", true},          {"xx_XX.u_t_f_8", true},   {"ja_JP.SJIS", false},
      {"ja_JP.eucJP", false},     {"ja_JP", false},          {"UTF-8", false},
      {"ja_JP.UTF-16", false},    {"ja_JP.utf8x", false},    {"ja_JP.@utf8", false},
      {"", false},                {"C", false},              {"POSIX", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(locale_name_says_utf8(c.name), c.utf8);
  }
}
