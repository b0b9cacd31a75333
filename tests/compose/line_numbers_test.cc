/*
 * Checks two ways of making the text before a numbered line: format_line_number builds it from a
 * number, while LineNumberText starts at 1 and is counted on step by step. Both must right-align
 * the number to five places, widen beyond that, and end with " : ".
 */
#include "compose/line_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(FormatLineNumber, FiveWideThenWiderWithoutWrapping) {
  struct Case {
    int64_t number;
    const char* text;
  };
  constexpr Case cases[] = {
      {1, "    1 : "},          {12345, "12345 : "},
      {99999, "99999 : "},      {100000, "100000 : "},
      {2147483648, "2147483648 : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[line_number_text_capacity];
    const std::size_t length = format_line_number(c.number, out);
    EXPECT_EQ(std::string(out, length), c.text);
  }
}

TEST(LineNumberText, CountsOnAcrossEveryCarry) {
  struct Case {
    int64_t number;
    const char* text;
  };
  constexpr Case cases[] = {
      {1, "    1 : "},       {9, "    9 : "},       {10, "   10 : "},
      {100, "  100 : "},     {1000, " 1000 : "},    {10000, "10000 : "},
      {10009, "10009 : "},   {10010, "10010 : "},   {99999, "99999 : "},
      {100000, "100000 : "}, {100001, "100001 : "}, {1000000, "1000000 : "},
  };
  // One text and one number run through all the cases, so the cases must stand in ascending order.
  LineNumberText text;
  int64_t number = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (; number < c.number; ++number) text.count_on();
    EXPECT_EQ(text.text(), c.text);
  }
}

}  // namespace
