/*
 * Checks the one-line summary that print_summary_line writes for a set of settings. Each case
 * prints into a memory console, and the captured bytes are compared with the expected UTF-8 text
 * converted to Shift_JIS.
 */
#include "layout/run_messages.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

// Size, width and lines are padded to three places, and larger values push the rest along instead
// of being cut. The width is shown doubled, so 46 appears as 92 and -1 as -2.
TEST(SummaryLine, ShowsPaperSizeAndCellsWithTheirPadding) {
  struct Case {
    const char* name;
    PrintSettings settings;
    const char* expected;  // UTF-8
  };
  // Fills the settings directly without computing a layout, so the counts are printed exactly as
  // given, including 0, negative values and ones beyond any derived count.
  auto with = [](int16_t paper, int16_t orientation, int16_t size, int16_t width, int16_t lines,
                 int16_t columns, int16_t tiers) {
    PrintSettings s;
    s.paper_size = static_cast<PaperSize>(paper);
    s.orientation = static_cast<Orientation>(orientation);
    s.char_size = size;
    s.line_width = width;
    s.lines_per_tier = lines;
    s.columns = columns;
    s.tiers = tiers;
    return s;
  };
  const Case cases[] = {
      {"defaults_derived", with(0, 0, 105, 46, 70, 1, 1), "Ａ４縦  105/10ポ   92字× 70行 (1x1段)\n"},
      {"three_digits_fill_the_field", with(0, 0, 70, 70, 107, 1, 1),
       "Ａ４縦   70/10ポ  140字×107行 (1x1段)\n"},
      {"wider_values_in_full", with(2, 1, 35, 600, 1000, 10, 5),
       "Ｂ４横   35/10ポ  1200字×1000行 (10x5段)\n"},
      {"a5_portrait", with(1, 0, 45, 1, 1, 2, 3), "Ａ５縦   45/10ポ    2字×  1行 (2x3段)\n"},
      {"b5_landscape", with(3, 1, 180, 30, 20, 1, 1), "Ｂ５横  180/10ポ   60字× 20行 (1x1段)\n"},
      {"postcard_negative_width", with(4, 0, 240, -1, 11, 8, 1),
       "ハガキ縦  240/10ポ   -2字× 11行 (8x1段)\n"},
      {"postcard_negative_lines", with(4, 1, 240, 13, -1, 1, 3),
       "ハガキ横  240/10ポ   26字× -1行 (1x3段)\n"},
      {"zero_width", with(4, 0, 240, 0, 11, 4, 1), "ハガキ縦  240/10ポ    0字× 11行 (4x1段)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryConsole console;
    print_summary_line(console.console(), c.settings);
    EXPECT_TRUE(test::same_bytes(test::sjis(c.expected), console.text()));
  }
}

}  // namespace
