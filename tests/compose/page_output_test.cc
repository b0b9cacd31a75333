#include "compose/page_output.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "compose/composition.h"
#include "support/test_support.h"

namespace {

using test::separator;

PrintSettings titled(int16_t columns, int16_t tiers, int16_t line_width, int16_t lines_per_tier,
                     int16_t header_mode) {
  PrintSettings settings;
  settings.columns = columns;
  settings.tiers = tiers;
  settings.line_width = line_width;
  settings.lines_per_tier = lines_per_tier;
  settings.print_title = 1;
  settings.header_mode = header_mode;
  return settings;
}

TEST(EmitPage, WorkedExampleTwoColumnsTwoTiers) {
  test::Composition c(titled(2, 2, 3, 2, 0), "%8sPAGE %03d\r");
  Composer& k = c.composer();
  k.current_path = "CALC.C";
  k.current_date_text = "91-12-18 10:30";
  k.cursor.page_number = 7;
  put_string(k, "abc");
  next_line(k);
  put_string(k, "def");
  next_line(k);
  put_string(k, "gh");
  next_line(k);
  next_line(k);
  put_string(k, "ij");
  finish_output(k);

  EXPECT_TRUE(test::same_bytes(
      "\n"
      "        PAGE 007\r"
      "  CALC.C  91-12-18 10:30\n"
      "\n"
      "  abc\t\x84\xa0gh\n"
      "  def\t\x84\xa0\n"
      "\t\x84\xa0\n"
      "\x84\x9f\x84\x9f\x84\x9f\x84\x9f\x84\x9f\x84\x9f\x84\x9f\x84\x9f\n"
      "\t\x84\xa0\n"
      "  ij\t\x84\xa0\n"
      "  \t\x84\xa0\n"
      "\x0c",
      c.bytes()));
  EXPECT_EQ(k.cursor.page_number, 8);
  EXPECT_EQ(k.cursor.page_dirty, 0);
}

TEST(EmitPage, CleanPageProducesNoByte) {
  test::Composition c(titled(2, 2, 3, 2, 0), "%8sPAGE %03d\r");
  c.cursor().page_number = 5;
  emit_page(c.composer());
  EXPECT_EQ(c.bytes(), "");
  EXPECT_EQ(c.cursor().page_number, 5);
}

TEST(EmitPage, WithoutTitleBeginsWithThreeLineFeeds) {
  PrintSettings settings = titled(1, 2, 2, 1, 0);
  settings.print_title = 0;
  test::Composition c(settings, "%0sPAGE %03d\r");
  put_string(c.composer(), "ab");
  next_line(c.composer());
  put_char(c.composer(), 'c');
  finish_output(c.composer());
  // One column: no separators; the rule spans line_width + 1 positions.
  EXPECT_TRUE(test::same_bytes("\n\n\n  ab\n\n\x84\x9f\x84\x9f\x84\x9f\n\n  c\n\x0c", c.bytes()));
  EXPECT_EQ(c.cursor().page_number, 1);
}

TEST(EmitPage, TitleFieldWidthAndPageNumberDigits) {
  struct Case {
    const char* name;
    PrintSettings settings;
    const char* format;
    int64_t first_number;
    std::string expected;  // two pages, "x" then "y"
  };
  const Case cases[] = {
      {"negative_width_left_aligns_empty_text", titled(1, 1, 1, 1, 1), "%-4sPAGE %03d\r", 999,
       "\n    PAGE 999\r\n\n  x\n\x0c"
       "\n    PAGE 1000\r\n\n  y\n\x0c"},
      {"zero_width_gives_no_spaces", titled(1, 1, 3, 1, 1), "%0sPAGE %03d\r", 1,
       "\nPAGE 001\r\n\n  x\n\x0c"
       "\nPAGE 002\r\n\n  y\n\x0c"},
      {"header_mode_0_heading_after_the_carriage_return", titled(1, 1, 3, 1, 0),
       "%0sPAGE %03d\r", 99,
       "\nPAGE 099\r  F.C  91-12-18 10:30\n\n  x\n\x0c"
       "\nPAGE 100\r  F.C  91-12-18 10:30\n\n  y\n\x0c"},
      {"unknown_format_uses_the_layout_width", titled(2, 1, 1, 1, 1), "", 12345,
       // ((1 + 1) * 2) * 2 - 8 = 0 spaces
       "\nPAGE 12345\r\n\n  x" + separator + "\n\x0c"
       "\nPAGE 12346\r\n\n  y" + separator + "\n\x0c"},
      {"wide_page_number_never_wraps", titled(1, 1, 1, 1, 1), "%-4sPAGE %03d\r", 2147483647,
       "\n    PAGE 2147483647\r\n\n  x\n\x0c"
       "\n    PAGE 2147483648\r\n\n  y\n\x0c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Composition composition(c.settings, c.format);
    Composer& k = composition.composer();
    k.current_path = "F.C";
    k.current_date_text = "91-12-18 10:30";
    k.cursor.page_number = c.first_number;
    put_char(k, 'x');
    finish_output(k);
    put_char(k, 'y');
    finish_output(k);
    EXPECT_TRUE(test::same_bytes(c.expected, composition.bytes()));
    EXPECT_EQ(k.cursor.page_number, c.first_number + 2);
  }
}

TEST(EmitPage, FailedWriteSetsTheErrorIndicatorAndOutputGoesOn) {
  PrintSettings settings = titled(1, 1, 3, 1, 1);
  PageImage image;
  ASSERT_TRUE(allocate_page_image(image, -1));
  PrinterStream printer;
  printer.file = std::fopen("/dev/full", "wb");
  ASSERT_NE(printer.file, nullptr);
  std::setvbuf(printer.file, nullptr, _IONBF, 0);  // every write reaches the device
  Composer k = make_composer(settings, image, printer, "%0sPAGE %03d\r");
  put_char(k, 'x');
  finish_output(k);
  EXPECT_TRUE(printer.write_failed);
  EXPECT_EQ(k.cursor.page_number, 2);  // the page counts as sent
  EXPECT_EQ(k.cursor.page_dirty, 0);
  std::fclose(printer.file);
}

}  // namespace
