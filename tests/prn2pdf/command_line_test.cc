/*
 * Checks, without running the program, how arguments and page lists are parsed and how PNG names
 * are built from a pattern. The two parsers share one contract: they fill an object passed by
 * reference and return "" on success or the text of the problem. Successful cases therefore assert
 * on the returned text before they look at what was filled in. Problem texts are compared whole,
 * so a reworded message has to be changed here too.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "png_pattern.h"

namespace {

TEST(CommandLine, LongShortAndAttachedValues) {
  CommandLine line;
  // "--copies" stands right before the stream name to show that a flag does not take the next word
  // as its value.
  ASSERT_EQ(parse_command_line({"--png=p-%03d.png", "--dpi", "400", "-oout.pdf", "--font",
                                "IPAMincho", "--plain-box", "--copies", "stream.prn"},
                               line),
            "");
  EXPECT_EQ(line.png_pattern, "p-%03d.png");
  EXPECT_EQ(line.dpi, 400);
  EXPECT_EQ(line.output_path, "out.pdf");
  EXPECT_EQ(line.font_family, "IPAMincho");
  EXPECT_TRUE(line.plain_box);
  EXPECT_TRUE(line.copies);
  EXPECT_FALSE(line.glyphs);
  EXPECT_EQ(line.stream_path, "stream.prn");

  // After "--" a word is no option even with a leading dash; otherwise "-odd name" would be read
  // as -o with the value "dd name".
  CommandLine dashes;
  ASSERT_EQ(parse_command_line({"--glyphs", "--", "-odd name"}, dashes), "");
  EXPECT_TRUE(dashes.glyphs);
  EXPECT_EQ(dashes.stream_path, "-odd name");
  CommandLine standard_input;
  ASSERT_EQ(parse_command_line({"-"}, standard_input), "");
  EXPECT_EQ(standard_input.stream_path, "-");
}

struct BadLineCase {
  const char* name;
  std::vector<std::string> args;
  std::string problem;
};

TEST(CommandLine, BadLinesSayWhatIsWrong) {
  const BadLineCase cases[] = {
      {"two_streams", {"a", "b"}, "only one stream can be read, not also 'b'"},
      {"value_missing", {"prn", "-o"}, "option '-o' needs a value"},
      {"value_on_a_flag", {"--glyphs=yes"}, "option '--glyphs' takes no value"},
      {"unknown_short", {"-x"}, "unknown option '-x'"},
      {"dpi_not_a_number",
       {"--dpi", "300x"},
       "--dpi wants a whole number from 1 to 1200, not '300x'"},
      {"dpi_too_high", {"--dpi", "1201"}, "--dpi wants a whole number from 1 to 1200, not '1201'"},
      {"png_pattern_with_string",
       {"--png", "%s.png"},
       "the PNG pattern '%s.png' may hold only %d, %Nd or %0Nd and %%"},
      {"png_pattern_with_two_numbers",
       {"--png", "%d-%d.png"},
       "the PNG pattern '%d-%d.png' holds more than one page number"},
      {"png_pattern_with_huge_width",
       {"--png", "%999d.png"},
       "the PNG pattern '%999d.png' may hold only %d, %Nd or %0Nd and %%"},
      {"no_jobs", {"-j", "0"}, "--jobs wants a whole number from 1 to 1024, not '0'"},
      {"too_many_jobs", {"--jobs=1025"}, "--jobs wants a whole number from 1 to 1024, not '1025'"},
      {"jobs_not_a_number", {"-jall"}, "--jobs wants a whole number from 1 to 1024, not 'all'"},
  };
  // -j and --jobs share one message that names the long form, and 1201 and 1025 are each one above
  // the highest accepted value.
  for (const BadLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLine line;
    EXPECT_EQ(parse_command_line(c.args, line), c.problem);
  }
}

struct PageListCase {
  const char* list;
  std::vector<long> in;   // pages the list holds
  std::vector<long> out;  // pages it does not
  // For an open range this is its start: "5-" gives 5, since the list alone cannot tell where the
  // stream ends.
  long highest;
};

TEST(PageList, NumbersRangesAndOpenEnds) {
  const PageListCase cases[] = {
      {"7", {7}, {6, 8}, 7},           {"1-3,7", {1, 2, 3, 7}, {4, 6, 8}, 7},
      {"5-", {5, 6, 1000000}, {4}, 5}, {"9,2-2,4-6", {2, 4, 5, 6, 9}, {1, 3, 7, 8, 10}, 9},
      {"3-3", {3}, {2, 4}, 3},         {"999999999", {999999999}, {1}, 999999999},
  };
  for (const PageListCase& c : cases) {
    SCOPED_TRACE(c.list);
    PageSelection pages;
    ASSERT_EQ(parse_page_list(c.list, pages), "");
    for (const long page : c.in) EXPECT_TRUE(pages.contains(page)) << page;
    for (const long page : c.out) EXPECT_FALSE(pages.contains(page)) << page;
    EXPECT_EQ(pages.highest(), c.highest);
  }
  // With no list parsed, highest() is 0, a number below any real page, so it cannot point past the
  // end of a stream.
  PageSelection every;
  EXPECT_TRUE(every.contains(1));
  EXPECT_EQ(every.highest(), 0);
}

TEST(PageList, WhatIsNoListIsSaid) {
  // "1000000000" is one more than the largest number accepted above. Blanks and signs are refused,
  // and a range may lack its end but not its start.
  for (const char* list :
       {"", "0", "3-1", "-4", "1,,2", "1,", "a", "1-2-3", " 1", "2 ", "1000000000", "+3", "1-x"}) {
    SCOPED_TRACE(list);
    PageSelection pages;
    EXPECT_EQ(parse_page_list(list, pages),
              std::string("--pages wants page numbers and ranges such as 1-3,7 or 5-, not '") +
                  list + "'");
  }
  CommandLine line;
  ASSERT_EQ(parse_command_line({"--pages", "2-4", "-j", "3", "prn"}, line), "");
  EXPECT_TRUE(line.pages.contains(3));
  EXPECT_FALSE(line.pages.contains(5));
  EXPECT_EQ(line.jobs, 3);
}

TEST(PngPattern, PageNumberFillsTheOneConversion) {
  // The width is a minimum: 7 is padded to 007, while 1234 keeps its four digits.
  EXPECT_EQ(png_file_name("page-%03d.png", 7), "page-007.png");
  EXPECT_EQ(png_file_name("page-%03d.png", 1234), "page-1234.png");
  EXPECT_EQ(png_file_name("p%d.png", 12), "p12.png");
  EXPECT_EQ(png_file_name("p%3d.png", 5), "p  5.png");
  EXPECT_EQ(png_file_name("100%%-%d.png", 2), "100%-2.png");
  EXPECT_EQ(png_file_name("single.png", 1), "single.png");
  EXPECT_TRUE(png_pattern_has_number("a%02d"));
  // "%%" stands for a percent sign and takes no page number.
  EXPECT_FALSE(png_pattern_has_number("100%%.png"));
}

}  // namespace
