/*
 * Checks how bytes move through the cells of a page image and when a page goes to the printer. The
 * tests build a test::Composition over a small layout, feed it with calls such as put_char,
 * next_line and column_break, then read the cursor and the printed bytes. The cursor runs down the
 * lines of a cell, then across the columns, then through the tiers. Leaving the last cell sends
 * the page, as finish_output does for a page only partly filled, but a page to which no byte was
 * put is dropped.
 */
#include "compose/composer.h"

#include <gtest/gtest.h>

#include "compose/composition.h"
#include "support/test_support.h"

namespace {

// line_width counts two-byte positions, so a cell line holds 2 * line_width bytes: layout(2, 1, 2,
// 2) gives cell lines of four bytes.
PrintSettings layout(int16_t columns, int16_t tiers, int16_t line_width, int16_t lines_per_tier) {
  PrintSettings settings;
  settings.columns = columns;
  settings.tiers = tiers;
  settings.line_width = line_width;
  settings.lines_per_tier = lines_per_tier;
  settings.print_title = false;  // pages begin with three line feeds
  return settings;
}

// Invariant 1: write_position is the cursor's cell line plus byte_pos.
void expect_cursor_at(test::Composition& c, int tier, int line, int column, int byte_pos) {
  const PrintSettings& s = c.composer().settings;
  const PageCursor& cursor = c.cursor();
  EXPECT_EQ(cursor.tier_index, tier);
  EXPECT_EQ(cursor.line_index, line);
  EXPECT_EQ(cursor.column_index, column);
  EXPECT_EQ(cursor.byte_pos, byte_pos);
  // Cells lie side by side in a row, 2 * line_width + 1 bytes apart. With line_width 2, column 1
  // at byte 3 is offset 1 * 5 + 3 = 8 of its row. The rows of tier 1 follow the lines_per_tier
  // rows of tier 0.
  EXPECT_EQ(cursor.write_position, c.composer().image.rows[tier * s.lines_per_tier + line].get() +
                                       column * (2 * s.line_width + 1) + byte_pos);
}

TEST(PutChar, FullCellLineMovesToNextLineAtOnce) {
  test::Composition c(layout(2, 1, 2, 2));
  put_string(c.composer(), "abc");
  expect_cursor_at(c, 0, 0, 0, 3);
  put_char(c.composer(), 'd');
  expect_cursor_at(c, 0, 1, 0, 0);
  put_string(c.composer(), "efgh");  // fills line 1: on to column 1
  expect_cursor_at(c, 0, 0, 1, 0);
  // Column 0 is full, yet nothing has been printed: a row holds all columns side by side, so the
  // bytes stay in the image until the page ends.
  EXPECT_EQ(c.bytes(), "");
  finish_output(c.composer());
  EXPECT_TRUE(test::same_bytes("\n\n\n  abcd" + test::separator + "\n  efgh" + test::separator +
                                   "\n\x0c",
                               c.bytes()));
}

TEST(ColumnBreak, EmptiesRestOfColumnAndStartsNextColumn) {
  struct Case {
    const char* name;
    void (*compose)(Composer&);
    std::string expected;
  };
  const std::string& sep = test::separator;
  const Case cases[] = {
      {"at_top_of_column_leaves_it_empty",
       [](Composer& k) {
         column_break(k);
         put_char(k, 'b');
         finish_output(k);
       },
       "\n\n\n  " + sep + "b" + sep + "\n  " + sep + sep + "\n\x0c"},
      {"two_in_a_row_leave_an_empty_column",
       [](Composer& k) {
         put_char(k, 'a');
         column_break(k);
         column_break(k);
         put_char(k, 'b');
         finish_output(k);
       },
       "\n\n\n  a" + sep + sep + "b\n  " + sep + sep + "\n\x0c"},
      {"after_the_second_line_clears_nothing_more",
       [](Composer& k) {
         put_char(k, 'a');
         next_line(k);
         put_char(k, 'b');
         // The cursor is on the last line of the column here, so only the rest of that line is
         // left to empty before the move to column 1.
         column_break(k);
         put_char(k, 'c');
         finish_output(k);
       },
       "\n\n\n  a" + sep + "c" + sep + "\n  b" + sep + sep + "\n\x0c"},
      {"in_last_column_sends_the_page",
       [](Composer& k) {
         put_char(k, 'a');
         column_break(k);
         put_char(k, 'b');
         column_break(k);
         put_char(k, 'c');
         column_break(k);
         finish_output(k);  // right after a page was sent: nothing
       },
       "\n\n\n  a" + sep + "b" + sep + "c\n  " + sep + sep + "\n\x0c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Composition composition(layout(3, 1, 2, 2));
    c.compose(composition.composer());
    EXPECT_TRUE(test::same_bytes(c.expected, composition.bytes()));
    expect_cursor_at(composition, 0, 0, 0, 0);
    EXPECT_EQ(composition.cursor().page_number, 1);  // untitled pages use no number
  }
}

TEST(ColumnBreak, InLastColumnOfLastTierReturnsToTopOfPage) {
  test::Composition c(layout(2, 2, 2, 1));
  put_char(c.composer(), 'a');
  // Three breaks pass tier 0 column 1 and tier 1 column 0 and stop in tier 1 column 1, the last
  // cell. The 'a' has made the page dirty, so the fourth break sends it instead of dropping it.
  for (int i = 0; i < 3; ++i) column_break(c.composer());
  expect_cursor_at(c, 1, 0, 1, 0);
  column_break(c.composer());
  expect_cursor_at(c, 0, 0, 0, 0);
  EXPECT_FALSE(c.cursor().page_dirty);
  EXPECT_NE(c.bytes(), "");
}

TEST(FinishOutput, EmptiesEveryLaterCellOfThePage) {
  // The rows are full of '#' at the start; any cell line that was not
  // emptied would show it.
  test::Composition c(layout(2, 2, 2, 2));
  put_char(c.composer(), 'a');
  finish_output(c.composer());
  const std::string& sep = test::separator;
  EXPECT_TRUE(test::same_bytes("\n\n\n"
                               "  a" + sep + "\n"
                               "  " + sep + "\n" +
                               sep + "\n" + test::repeated(test::rule, 6) + "\n" + sep + "\n"
                               "  " + sep + "\n"
                               "  " + sep + "\n"
                               "\x0c",
                               c.bytes()));
  expect_cursor_at(c, 0, 0, 0, 0);
}

TEST(FinishOutput, PageWithoutAnyByteSendsNothing) {
  test::Composition c(layout(2, 2, 2, 2), PageTitleFormat{8});
  // Line ends and column breaks alone leave the page clean.
  next_line(c.composer());
  column_break(c.composer());
  next_line(c.composer());
  finish_output(c.composer());
  EXPECT_EQ(c.bytes(), "");
  expect_cursor_at(c, 0, 0, 0, 0);
  EXPECT_EQ(c.cursor().page_number, 1);
}

TEST(SendPage, CleanPageProducesNoByte) {
  PrintSettings settings = layout(2, 2, 3, 2);
  settings.print_title = true;
  settings.header_mode = HeaderMode::per_page;
  test::Composition c(settings, PageTitleFormat{8});
  // A number other than 1 shows that a skipped page neither uses up a number nor resets it.
  c.cursor().page_number = 5;
  send_page(c.composer());
  EXPECT_EQ(c.bytes(), "");
  EXPECT_EQ(c.cursor().page_number, 5);
}

TEST(NextLine, PageOfOnlyEmptyLinesIsDiscardedWithoutNumber) {
  PrintSettings settings = layout(1, 1, 2, 2);
  settings.print_title = true;
  settings.header_mode = HeaderMode::per_column;
  test::Composition c(settings, PageTitleFormat{-2});
  for (int i = 0; i < 4; ++i) next_line(c.composer());  // two pages of empty lines
  EXPECT_EQ(c.bytes(), "");
  put_char(c.composer(), 'z');
  finish_output(c.composer());
  // The two dropped pages used no number, so the first page printed is 001. Its second line never
  // got a byte but still comes out as an empty row.
  EXPECT_TRUE(test::same_bytes("\n  PAGE 001\r\n\n  z\n  \n\x0c", c.bytes()));
  EXPECT_EQ(c.cursor().page_number, 2);
}

TEST(NextLine, OneCellPageIsSentByEveryFullLineAndLineEnd) {
  test::Composition c(layout(1, 1, 2, 1));
  put_string(c.composer(), "abcdef");  // the fourth byte fills the only cell line
  EXPECT_TRUE(test::same_bytes("\n\n\n  abcd\n\x0c", c.bytes()));
  next_line(c.composer());
  next_line(c.composer());  // nothing on this page: not sent
  EXPECT_TRUE(test::same_bytes("\n\n\n  abcd\n\x0c\n\n\n  ef\n\x0c", c.bytes()));
}

}  // namespace
