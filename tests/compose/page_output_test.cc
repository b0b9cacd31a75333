/*
 * Checks the exact bytes a finished page sends to the printer. The tests compose a few bytes, end
 * the output and compare: a line feed, the title line and two more line feeds, then the rows, with
 * a rule between tiers, and a form feed at the end. A page sent with a title uses up the cursor's
 * page number, one without leaves it alone. The last test writes to a device that refuses all data
 * instead of the in-memory printer.
 */
#include "compose/page_output.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "compose/composer.h"
#include "compose/composition.h"
#include "layout/control_sequences.h"
#include "layout/page_geometry.h"
#include "support/test_support.h"

namespace {

using test::separator;

// Mode 0 puts the path and date on the title line, after its carriage return; mode 1 leaves the
// line bare after it.
PrintSettings titled(int16_t columns, int16_t tiers, int16_t line_width, int16_t lines_per_tier,
                     int16_t header_mode) {
  PrintSettings settings;
  settings.columns = columns;
  settings.tiers = tiers;
  settings.line_width = line_width;
  settings.lines_per_tier = lines_per_tier;
  settings.print_title = true;
  settings.header_mode = static_cast<HeaderMode>(header_mode);  // 0 or 1
  return settings;
}

TEST(EmitPage, WorkedExampleTwoColumnsTwoTiers) {
  test::Composition c(titled(2, 2, 3, 2, 0), PageTitleFormat{8});
  Composer& k = c.composer();
  k.heading_path = "CALC.C";
  k.heading_date = "91-12-18 10:30";
  k.cursor.page_number = 7;
  // "abc" and "def" take the two lines of tier 0, column 0; "gh" and an empty line take column 1;
  // "ij" then opens tier 1, column 0.
  put_string(k, "abc");
  next_line(k);
  put_string(k, "def");
  next_line(k);
  put_string(k, "gh");
  next_line(k);
  next_line(k);
  put_string(k, "ij");
  finish_output(k);

  // The carriage return takes the print position back to the left edge, so the heading lands on
  // the same paper line as the page number. The rule is (3 + 1) * 2 = 8 characters long, one
  // position more for each column than its text.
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
  EXPECT_FALSE(k.cursor.page_dirty);
}

TEST(EmitPage, WithoutTitleBeginsWithThreeLineFeeds) {
  PrintSettings settings = titled(1, 2, 2, 1, 0);
  // Three line feeds then stand in for the three around a title, so the text starts on the same
  // paper line with or without one.
  settings.print_title = false;
  test::Composition c(settings, PageTitleFormat{0});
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
    PageTitleFormat format;
    int64_t first_number;
    std::string expected;  // two pages, "x" then "y"
  };
  const Case cases[] = {
      {"negative_width_left_aligns_empty_text", titled(1, 1, 1, 1, 1), PageTitleFormat{-4}, 999,
       "\n    PAGE 999\r\n\n  x\n\x0c"
       "\n    PAGE 1000\r\n\n  y\n\x0c"},
      {"zero_width_gives_no_spaces", titled(1, 1, 3, 1, 1), PageTitleFormat{0}, 1,
       "\nPAGE 001\r\n\n  x\n\x0c"
       "\nPAGE 002\r\n\n  y\n\x0c"},
      {"header_mode_0_heading_after_the_carriage_return", titled(1, 1, 3, 1, 0),
       PageTitleFormat{0}, 99,
       "\nPAGE 099\r  F.C  91-12-18 10:30\n\n  x\n\x0c"
       "\nPAGE 100\r  F.C  91-12-18 10:30\n\n  y\n\x0c"},
      {"layout_width_of_two_columns", titled(2, 1, 1, 1, 1),
       page_title_format(titled(2, 1, 1, 1, 1)), 12345,
       // ((1 + 1) * 2) * 2 - 8 = 0 spaces
       "\nPAGE 12345\r\n\n  x" + separator + "\n\x0c"
       "\nPAGE 12346\r\n\n  y" + separator + "\n\x0c"},
      {"wide_page_number_never_wraps", titled(1, 1, 1, 1, 1), PageTitleFormat{-4}, 2147483647,
       "\n    PAGE 2147483647\r\n\n  x\n\x0c"
       "\n    PAGE 2147483648\r\n\n  y\n\x0c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Composition composition(c.settings, c.format);
    Composer& k = composition.composer();
    // Set for every case, though only mode 0 prints them: the expected pages of mode 1 show that
    // the heading stays out.
    k.heading_path = "F.C";
    k.heading_date = "91-12-18 10:30";
    k.cursor.page_number = c.first_number;
    put_char(k, 'x');
    // The unfilled page goes out here, so 'y' starts a second page and shows the number counted
    // on, as from 999 to 1000.
    finish_output(k);
    put_char(k, 'y');
    finish_output(k);
    EXPECT_TRUE(test::same_bytes(c.expected, composition.bytes()));
    EXPECT_EQ(k.cursor.page_number, c.first_number + 2);
  }
}

// The title line alone: |w| spaces, "PAGE ", at least three digits, CR.
TEST(EmitPage, TitlePrintsPaddingPageAndNumber) {
  struct Case {
    const char* name;
    int16_t field_width;
    int64_t page_number;
    std::string title;
  };
  const Case cases[] = {
      {"positive_width", 6, 7, "      PAGE 007\r"},
      {"positive_width_four_digits", 6, 1000, "      PAGE 1000\r"},
      {"zero_width", 0, 7, "PAGE 007\r"},
      {"zero_width_four_digits", 0, 1000, "PAGE 1000\r"},
      {"negative_width", -4, 7, "    PAGE 007\r"},
      {"negative_width_four_digits", -2, 1000, "  PAGE 1000\r"},
      {"two_digits", 1, 42, " PAGE 042\r"},
      {"widest_has_all_its_spaces", 6012, 123, std::string(6012, ' ') + "PAGE 123\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Composition composition(titled(1, 1, 1, 1, 1), PageTitleFormat{c.field_width});
    composition.cursor().page_number = c.page_number;
    put_char(composition.composer(), 'x');
    finish_output(composition.composer());
    EXPECT_TRUE(test::same_bytes("\n" + c.title + "\n\n  x\n\x0c", composition.bytes()));
  }
}

TEST(EmitPage, DefaultTitleEndsAtTheLastHalfWidthPosition) {
  PrintSettings settings;
  // Must run before page_title_format, which works from the line width set here: (46 + 1) * 2 - 8
  // = 86 spaces, the 8 being the length of "PAGE 007".
  compute_layout(settings);
  settings.lines_per_tier = 1;  // the title is what counts
  test::Composition c(settings, page_title_format(settings));
  c.cursor().page_number = 7;
  put_char(c.composer(), 'x');
  finish_output(c.composer());
  // 86 spaces, then "PAGE 007" ends at position 94 = 2 * (46 + 1).
  EXPECT_TRUE(
      test::same_bytes("\n" + std::string(86, ' ') + "PAGE 007\r\n\n  x\n\x0c", c.bytes()));
}

TEST(EmitPage, FailedWriteSetsTheErrorIndicatorAndOutputGoesOn) {
  PrintSettings settings = titled(1, 1, 3, 1, 1);
  PageImage image;
  ASSERT_TRUE(allocate_page_image(image, -1));
  // On Linux /dev/full can be opened, but every write to it fails with "no space left on device".
  PrinterDevice full("/dev/full");
  PrinterStream printer;
  ASSERT_TRUE(open_printer(printer, full));
  Composer k = make_composer(settings, image, printer, PageTitleFormat{0});
  put_char(k, 'x');
  finish_output(k);
  // The flush has to come first: bytes may still wait in the stream, and a write that fails only
  // then sets write_failed during this call.
  EXPECT_TRUE(!flush_printer(printer) && printer.write_failed);
  EXPECT_EQ(k.cursor.page_number, 2);  // the page counts as sent
  EXPECT_FALSE(k.cursor.page_dirty);
}

}  // namespace
