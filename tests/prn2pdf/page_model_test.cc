#include "page_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "glyph_dump.h"
#include "test_streams.h"

namespace {

PageModel model_of(const std::string& stream) { return build_page_model(stream, test::cp932()); }

struct Glyph {
  char32_t code;
  double x;
  double y;
  double width;
};

bool operator==(const Glyph& a, const Glyph& b) {
  return a.code == b.code && a.x == b.x && a.y == b.y && a.width == b.width;
}

void PrintTo(const Glyph& g, std::ostream* os) {
  *os << "U+" << std::hex << static_cast<unsigned>(g.code) << std::dec << " at " << g.x << ","
      << g.y << " width " << g.width;
}

std::vector<Glyph> glyphs_of(const Page& page) {
  std::vector<Glyph> glyphs;
  for (const PlacedChar& c : page.chars) glyphs.push_back({c.code, c.x, c.y, c.width});
  return glyphs;
}

bool has_glyph(const Page& page, const Glyph& wanted) {
  for (const Glyph& g : glyphs_of(page)) {
    if (g == wanted) return true;
  }
  return false;
}

int count_code(const Page& page, char32_t code) {
  int n = 0;
  for (const PlacedChar& c : page.chars) n += c.code == code;
  return n;
}

// "漢字"
const std::string kanji = "\x8a\xbf\x8e\x9a";

TEST(PageModel, SetupListAlonePrintsNoSheet) {
  const PageModel model = model_of(test::default_setup);
  EXPECT_EQ(model.pages.size(), 0u);
  EXPECT_EQ(model.counters.outside_area, 0);
  EXPECT_EQ(model.counters.automatic_page_ends, 0);
  EXPECT_EQ(model.counters.unknown_sequences, 0);
}

TEST(PageModel, DefaultSetupAndOnePageLandOnA4Portrait) {
  // The set-up list ends with its blank line, CR LF and FS " 0, back at
  // the top (y 80); the page's own first LF leaves that line empty and the
  // title stands on the second (y 140): 86 blanks of 30 dots put "PAGE" at
  // 300 + 2580 = 2880. The rows follow the blank line under the title.
  const PageModel model =
      model_of(test::default_setup + test::titled_page(86, 1, {{{"ABC"}, {kanji}, {""}}}, 47));
  ASSERT_EQ(model.pages.size(), 1u);
  const Page& page = model.pages[0];
  EXPECT_EQ(page.paper, Paper::a4);
  EXPECT_FALSE(page.landscape);
  EXPECT_NEAR(page.sheet_width, 3307.09, 0.01);   // 210 mm
  EXPECT_NEAR(page.sheet_height, 4677.17, 0.01);  // 297 mm
  EXPECT_NEAR(page.origin_x, 39.54, 0.01);        // (3307.09 - 3228) / 2
  EXPECT_NEAR(page.origin_y, 39.58, 0.01);        // (4677.17 - 4598) / 2
  EXPECT_EQ(page.area.left, 300);
  EXPECT_EQ(page.area.top, 80);
  EXPECT_EQ(page.area.right, 3148);
  EXPECT_EQ(page.area.bottom, 4518);
  EXPECT_EQ(page.copies, 1);
  // clang-format off
  const std::vector<Glyph> expected = {
      // "PAGE 001"
      {U'P', 2880, 140, 30}, {U'A', 2910, 140, 30}, {U'G', 2940, 140, 30},
      {U'E', 2970, 140, 30}, {U'0', 3030, 140, 30}, {U'0', 3060, 140, 30},
      {U'1', 3090, 140, 30},
      // the first row, after its two blanks
      {U'A', 360, 260, 30}, {U'B', 390, 260, 30}, {U'C', 420, 260, 30},
      // the second row, full-width
      {U'漢', 360, 320, 60}, {U'字', 420, 320, 60},
  };
  // clang-format on
  EXPECT_EQ(glyphs_of(page), expected);
  EXPECT_EQ(model.counters.outside_area, 0);
  EXPECT_EQ(model.counters.automatic_page_ends, 0);
  EXPECT_EQ(model.counters.unknown_sequences, 0);
}

TEST(PageModel, EveryPageStartsAtTheTopOfTheArea) {
  // The set-up list's FS " 0 puts the first page where the form feed puts
  // every later one: at the top (y 80).
  const std::string page = test::titled_page(86, 1, {{{"X"}}}, 47);
  const PageModel model = model_of(test::default_setup + page + page);
  ASSERT_EQ(model.pages.size(), 2u);
  EXPECT_TRUE(has_glyph(model.pages[0], {U'X', 360, 260, 30}));
  EXPECT_TRUE(has_glyph(model.pages[1], {U'P', 2880, 140, 30}));
  EXPECT_TRUE(has_glyph(model.pages[1], {U'X', 360, 260, 30}));
}

// B4 landscape, three columns of 1830 dots with line_width 40, two tiers of
// 60 lines: pitch 44 (22 half-width), line pitch 28, stops at 1830 and 3660.
std::string b4_three_columns_two_tiers() {
  using Rows = std::vector<std::vector<std::string>>;
  Rows tier0(60, {"", "", ""});
  Rows tier1(60, {"", "", ""});
  tier0[0] = {"a1", "b1", "c1"};
  tier0[1] = {
      "0123456789012345678901234567890123456789"
      "0123456789012345678901234567890123456789",  // a full cell line, 80 bytes
      "x", ""};
  tier1[0] = {"d1", "e1", "f1"};
  tier1[59] = {"z", "", "y"};
  return test::b4_landscape_setup + test::titled_page(238, 1, {tier0, tier1}, 123);
}

TEST(PageModel, B4LandscapeColumnsAndTiersLandOnTheirStops) {
  const PageModel model = model_of(b4_three_columns_two_tiers());
  ASSERT_EQ(model.pages.size(), 1u);
  const Page& page = model.pages[0];
  EXPECT_EQ(page.paper, Paper::b4);
  EXPECT_TRUE(page.landscape);
  EXPECT_NEAR(page.sheet_width, 5732.28, 0.01);   // 364 mm across
  EXPECT_NEAR(page.sheet_height, 4047.24, 0.01);  // 257 mm down
  EXPECT_NEAR(page.origin_x, 40.14, 0.01);        // (5732.28 - 5652) / 2
  EXPECT_NEAR(page.origin_y, 39.62, 0.01);        // (4047.24 - 3968) / 2
  EXPECT_EQ(page.area.left, 80);
  EXPECT_EQ(page.area.top, 330);
  EXPECT_EQ(page.area.right, 5572);
  EXPECT_EQ(page.area.bottom, 3888);
  EXPECT_EQ(page.copies, 2);

  // Lines from the top (330): the page's LF, the title on 358, two LFs,
  // tier 0 from 414 to 414 + 59 * 28 = 2066, the rule on 2094, 2122 and
  // 2150, tier 1 from 2178 to 3830, whose bottom 3858 lies above the edge
  // 3888.
  struct Landmark {
    const char* what;
    Glyph glyph;
  };
  const Landmark landmarks[] = {
      {"title_word", {U'P', 80 + 238 * 22, 358, 22}},
      {"title_number_end", {U'1', 5470, 358, 22}},
      {"column_0_first_char", {U'a', 124, 414, 22}},
      {"column_1_separator", {U'│', 1910, 414, 44}},
      {"column_1_first_char", {U'b', 1954, 414, 44 / 2}},
      {"column_2_separator", {U'│', 3740, 414, 44}},
      {"column_2_first_char", {U'c', 3784, 414, 22}},
      {"full_cell_line_last_char", {U'9', 124 + 79 * 22, 442, 22}},
      {"separator_after_full_cell_line", {U'│', 1910, 442, 44}},
      {"column_1_after_full_cell_line", {U'x', 1954, 442, 22}},
      {"tier_0_last_row_separator", {U'│', 3740, 2066, 44}},
      {"rule_upper_separator", {U'│', 1910, 2094, 44}},
      {"rule_first_dash", {U'─', 80, 2122, 44}},
      {"rule_last_dash", {U'─', 80 + 122 * 44, 2122, 44}},
      {"rule_lower_separator", {U'│', 3740, 2150, 44}},
      {"tier_1_column_0", {U'd', 124, 2178, 22}},
      {"tier_1_column_1", {U'e', 1954, 2178, 22}},
      {"tier_1_column_2", {U'f', 3784, 2178, 22}},
      {"tier_1_last_row_column_0", {U'z', 124, 3830, 22}},
      {"tier_1_last_row_column_2", {U'y', 3784, 3830, 22}},
  };
  for (const Landmark& l : landmarks) {
    SCOPED_TRACE(l.what);
    EXPECT_TRUE(has_glyph(page, l.glyph));
  }
  // Two separators on each of 120 rows and on the rule's upper and lower
  // line; 123 dashes (41 positions of 3 columns) on its middle line.
  EXPECT_EQ(count_code(page, U'│'), 2 * 122);
  EXPECT_EQ(count_code(page, U'─'), 123);
  for (const PlacedChar& c : page.chars) {
    if (c.code == U'│') {
      EXPECT_TRUE(c.x == 1910 || c.x == 3740) << c.x;
      EXPECT_NE(c.y, 2122);
    }
    if (c.code == U'─') {
      EXPECT_EQ(c.y, 2122);
    }
  }
  EXPECT_EQ(model.counters.outside_area, 0);
  EXPECT_EQ(model.counters.automatic_page_ends, 0);
  EXPECT_EQ(model.counters.unknown_sequences, 0);
}

struct SheetCase {
  const char* name;
  std::string select;
  Paper paper;
  bool landscape;
  double width;  // dots, by hand from millimetres: mm * 400 / 25.4
  double height;
  double origin_x;
  double origin_y;
};

TEST(PageModel, EveryPaperLiesAsSelectedWithItsExtentCentred) {
  const SheetCase cases[] = {
      {"a4_portrait", "\x1bQ0;4;0;0!@", Paper::a4, false, 3307.09, 4677.17, 39.54, 39.58},
      {"a4_landscape", "\x1bQ0;4;0;1!@", Paper::a4, true, 4677.17, 3307.09, 39.58, 39.54},
      {"a5_portrait", "\x1bQ0;5;1;0!@", Paper::a5, false, 2330.71, 3307.09, 39.35, 39.54},
      {"b4_portrait", "\x1bQ1;4;0;0!@", Paper::b4, false, 4047.24, 5732.28, 39.62, 40.14},
      {"b5_landscape", "\x1bQ1;5;0;1!@", Paper::b5, true, 4047.24, 2866.14, 39.62, 39.07},
      {"postcard_landscape_manual_feed", "\x1bQ4;;2;1!@", Paper::postcard, true, 2330.71, 1574.80,
       39.35, 39.40},
  };
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PageModel model = model_of(c.select + "A");
    ASSERT_EQ(model.pages.size(), 1u);
    const Page& page = model.pages[0];
    EXPECT_EQ(page.paper, c.paper);
    EXPECT_EQ(page.landscape, c.landscape);
    EXPECT_NEAR(page.sheet_width, c.width, 0.01);
    EXPECT_NEAR(page.sheet_height, c.height, 0.01);
    EXPECT_NEAR(page.origin_x, c.origin_x, 0.01);
    EXPECT_NEAR(page.origin_y, c.origin_y, 0.01);
    EXPECT_EQ(model.counters.unknown_sequences, 0);
  }
}

TEST(PageModel, A4PortraitUntilAPaperIsSelected) {
  const PageModel model = model_of("A");
  ASSERT_EQ(model.pages.size(), 1u);
  EXPECT_EQ(model.pages[0].paper, Paper::a4);
  EXPECT_FALSE(model.pages[0].landscape);
  EXPECT_TRUE(has_glyph(model.pages[0], {U'A', 0, 0, 30}));
}

struct TextCase {
  const char* name;
  std::string bytes;  // after the default set-up, so the first line is y 80
  std::vector<Glyph> glyphs;
};

TEST(PageModel, CharactersTakeHalfOrFullCells) {
  const TextCase cases[] = {
      {"backslash_and_tilde", "\\~", {{U'\\', 300, 80, 30}, {U'~', 330, 80, 30}}},
      {"half_width_katakana", "\xb1\xdf", {{U'\uFF71', 300, 80, 30}, {U'\uFF9F', 330, 80, 30}}},
      {"full_width_then_half_width",
       "\x82\xa0"
       "A",
       {{U'あ', 300, 80, 60}, {U'A', 360, 80, 30}}},
      {"blanks_advance_without_a_glyph",
       " A\x81\x40"
       "B",
       {{U'A', 330, 80, 30}, {U'B', 420, 80, 30}}},
      {"lone_lead_byte_before_line_feed",
       "\x82\nA",
       {{substitute_char, 300, 80, 30}, {U'A', 300, 140, 30}}},
      {"lead_byte_at_end_of_stream",
       "A\x82",
       {{U'A', 300, 80, 30}, {substitute_char, 330, 80, 30}}},
      {"pair_without_a_character",
       "\x82\x40"
       "A",
       {{substitute_char, 300, 80, 60}, {U'A', 360, 80, 30}}},
      {"bytes_without_a_character",
       "\x80\xa0\xfd\xfe\xff",
       {{substitute_char, 300, 80, 30},
        {substitute_char, 330, 80, 30},
        {substitute_char, 360, 80, 30},
        {substitute_char, 390, 80, 30},
        {substitute_char, 420, 80, 30}}},
      {"control_bytes_and_del_ignored",
       "A\x7f\x01\x11\x1a"
       "B",
       {{U'A', 300, 80, 30}, {U'B', 330, 80, 30}}},
      {"carriage_return_overprints",
       "AB\rC",
       {{U'A', 300, 80, 30}, {U'B', 330, 80, 30}, {U'C', 300, 80, 30}}},
      {"line_feed_also_returns_left",
       "AB\nC",
       {{U'A', 300, 80, 30}, {U'B', 330, 80, 30}, {U'C', 300, 140, 30}}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PageModel model = model_of(test::default_setup + c.bytes);
    ASSERT_EQ(model.pages.size(), 1u);
    EXPECT_EQ(glyphs_of(model.pages[0]), c.glyphs);
    EXPECT_EQ(model.counters.unknown_sequences, 0);
  }
}

TEST(PageModel, TabMovesToTheFirstStopAtOrRightOfThePosition) {
  // Stops 100 and 200 dots right of the left edge (300). After "B" no stop
  // is left, so the tab moves one half-width pitch. A tab standing on a
  // stop stays there: "EFG" ends on 300 + 100 and the separator after it
  // belongs on that stop, as after a cell line that fills its column.
  const PageModel model = model_of(test::default_setup +
                                   "\x1b[200;100 N"
                                   "\tA\tB\tC\r\tD\n\t\tE\rEFG\t\x84\xa0");
  ASSERT_EQ(model.pages.size(), 1u);
  const std::vector<Glyph> expected = {
      {U'A', 400, 80, 30},  {U'B', 500, 80, 30},  {U'C', 560, 80, 30},
      {U'D', 400, 80, 30},  {U'E', 400, 140, 30}, {U'E', 300, 140, 30},
      {U'F', 330, 140, 30}, {U'G', 360, 140, 30}, {U'│', 400, 140, 60}};
  EXPECT_EQ(glyphs_of(model.pages[0]), expected);
}

TEST(PageModel, TabWithoutStopsMovesHalfAPitch) {
  const PageModel model = model_of(test::default_setup + "\tA\x1b[ N\tB");
  ASSERT_EQ(model.pages.size(), 1u);
  const std::vector<Glyph> expected = {{U'A', 330, 80, 30}, {U'B', 390, 80, 30}};
  EXPECT_EQ(glyphs_of(model.pages[0]), expected);
}

TEST(PageModel, PitchUnitsFollowTheMagnification) {
  // At 50 % a pitch unit is half a dot, at 200 % two dots.
  const PageModel half = model_of(test::default_setup +
                                  "\x1c'%p\x1c$$t"
                                  "A\x82\xa0"
                                  "B");
  ASSERT_EQ(half.pages.size(), 1u);
  const std::vector<Glyph> half_expected = {
      {U'A', 300, 80, 11}, {U'あ', 311, 80, 22}, {U'B', 333, 80, 11}};
  EXPECT_EQ(glyphs_of(half.pages[0]), half_expected);
  EXPECT_EQ(half.pages[0].chars[0].size, 52);  // class 105 at 50 %: 5.25 points, truncated

  const PageModel twice = model_of(test::default_setup +
                                   "\x1c'\" p"
                                   "AB");
  ASSERT_EQ(twice.pages.size(), 1u);
  const std::vector<Glyph> twice_expected = {{U'A', 300, 80, 60}, {U'B', 360, 80, 60}};
  EXPECT_EQ(glyphs_of(twice.pages[0]), twice_expected);
  EXPECT_EQ(twice.pages[0].chars[0].size, 210);
}

TEST(PageModel, LaterPitchCommandWins) {
  // ESC [ 40;20 G after FS $ 60 and FS % 60; then FS $ 80 after it.
  const PageModel model = model_of(test::default_setup +
                                   "\x1b[40;20 G"
                                   "AB\nC\x1c$(p"
                                   "DE\x1c%(p\nF");
  ASSERT_EQ(model.pages.size(), 1u);
  const std::vector<Glyph> expected = {{U'A', 300, 80, 20},  {U'B', 320, 80, 20},
                                       {U'C', 300, 120, 20}, {U'D', 320, 120, 40},
                                       {U'E', 360, 120, 40}, {U'F', 300, 200, 40}};
  EXPECT_EQ(glyphs_of(model.pages[0]), expected);
}

TEST(PageModel, UnitScalesPrintAreaTabStopsAndLinePitch) {
  // In 1/200 inch every number counts two dots.
  const PageModel model = model_of(
      "\x1bQ200!A\x1bQ100;40;1000;2000!H\x1b[50 N\x1c%#p"
      "A\n\tB");
  ASSERT_EQ(model.pages.size(), 1u);
  const Page& page = model.pages[0];
  EXPECT_EQ(page.area.left, 200);
  EXPECT_EQ(page.area.top, 80);
  EXPECT_EQ(page.area.right, 2000);
  EXPECT_EQ(page.area.bottom, 4000);
  const std::vector<Glyph> expected = {{U'A', 200, 80, 30}, {U'B', 300, 80 + 60, 30}};
  EXPECT_EQ(glyphs_of(page), expected);
}

TEST(PageModel, FormFeedEjectsEvenEmptySheets) {
  EXPECT_EQ(model_of(test::default_setup + "\f\f").pages.size(), 2u);
  EXPECT_EQ(model_of(test::default_setup + "A\f").pages.size(), 1u);
  // Blanks and line ends put nothing visible on the sheet.
  EXPECT_EQ(model_of(test::default_setup + "   \x81\x40\r\n\n").pages.size(), 0u);
  const PageModel model = model_of(test::default_setup + "A\fB");
  ASSERT_EQ(model.pages.size(), 2u);
  EXPECT_TRUE(has_glyph(model.pages[1], {U'B', 300, 80, 30}));
}

TEST(PageModel, LineWhoseBottomPassesTheEdgeStartsANewSheetAtTheTop) {
  // Lines from 80 in steps of 60: the 73rd stands on 4400 and ends on 4460;
  // the 74th would stand on 4460, above the bottom edge 4518, but end on
  // 4520, below it, and goes to the top of a new sheet at the same x.
  std::string stream = test::default_setup;
  for (int i = 0; i < 73; ++i) stream += "x\n";
  stream += "  y";
  const PageModel model = model_of(stream);
  ASSERT_EQ(model.pages.size(), 2u);
  EXPECT_EQ(model.counters.automatic_page_ends, 1);
  EXPECT_TRUE(has_glyph(model.pages[0], {U'x', 300, 4400, 30}));
  EXPECT_EQ(model.pages[0].chars.size(), 73u);
  const std::vector<Glyph> second = {{U'y', 360, 80, 30}};
  EXPECT_EQ(glyphs_of(model.pages[1]), second);
}

TEST(PageModel, LineEndingExactlyOnTheBottomEdgeStays) {
  // The area is 4438 dots high, 14 lines of 317: the 14th stands on
  // 80 + 13 * 317 = 4201 and ends on the edge. The 15th goes to a new sheet.
  std::string stream = test::default_setup + "\x1b[317;30 G";
  for (int i = 0; i < 14; ++i) stream += "x\n";
  const PageModel full = model_of(stream);
  ASSERT_EQ(full.pages.size(), 1u);
  EXPECT_EQ(full.counters.automatic_page_ends, 0);
  EXPECT_TRUE(has_glyph(full.pages[0], {U'x', 300, 4201, 30}));
  const PageModel over = model_of(stream + "z");
  ASSERT_EQ(over.pages.size(), 2u);
  EXPECT_EQ(over.counters.automatic_page_ends, 1);
  const std::vector<Glyph> second = {{U'z', 300, 80, 30}};
  EXPECT_EQ(glyphs_of(over.pages[1]), second);
}

TEST(PageModel, VerticalPositionCountsFromTheTopOfTheArea) {
  // FS " n moves to n dots below the top (80), at the left edge; the
  // program's own form carries a grave accent before the number.
  const PageModel model = model_of(test::default_setup +
                                   "AB\x1c\"!\"t"
                                   "C\x1c\"\x60p"
                                   "D\x1c\"u"
                                   "E");
  ASSERT_EQ(model.pages.size(), 1u);
  const std::vector<Glyph> expected = {{U'A', 300, 80, 30},
                                       {U'B', 330, 80, 30},
                                       {U'C', 300, 204, 30},
                                       {U'D', 300, 80, 30},
                                       {U'E', 300, 85, 30}};
  EXPECT_EQ(glyphs_of(model.pages[0]), expected);
  EXPECT_EQ(model.counters.unknown_sequences, 0);
}

TEST(PageModel, CharacterAtTheRightEdgeIsNotDrawn) {
  // Half-width cells begin at 300 + 30k; the 95th (k 94, at 3120) still
  // begins inside the edge 3148, the 96th (3150) does not. Full-width: the
  // 48th begins at 3120, the 49th at 3180.
  const PageModel half = model_of(test::default_setup + std::string(96, 'x'));
  ASSERT_EQ(half.pages.size(), 1u);
  EXPECT_EQ(half.pages[0].chars.size(), 95u);
  EXPECT_EQ(half.pages[0].chars.back().x, 3120);
  EXPECT_EQ(half.counters.outside_area, 1);

  std::string full;
  for (int i = 0; i < 49; ++i) full += "\x8a\xbf";
  const PageModel wide = model_of(test::default_setup + full);
  EXPECT_EQ(wide.pages[0].chars.size(), 48u);
  EXPECT_EQ(wide.counters.outside_area, 1);
}

TEST(PageModel, PaperSelectedAfterAPageAppliesToTheNextSheet) {
  const PageModel model = model_of(test::default_setup + "A\f\x1bQ1;4;0;1!@B");
  ASSERT_EQ(model.pages.size(), 2u);
  EXPECT_EQ(model.pages[0].paper, Paper::a4);
  EXPECT_EQ(model.pages[1].paper, Paper::b4);
  EXPECT_TRUE(model.pages[1].landscape);
  // A new paper makes its whole printable extent the print area.
  EXPECT_EQ(model.pages[1].area.right, 5652);
  EXPECT_EQ(model.pages[1].area.bottom, 3968);
  EXPECT_TRUE(has_glyph(model.pages[1], {U'B', 0, 0, 30}));
}

struct CounterCase {
  const char* name;
  std::string stream;
  long outside;
  long automatic;
  long unknown;
};

TEST(PageModelCounters, ZeroForProgramStreamsAndCountedOtherwise) {
  std::string long_page = test::default_setup;
  for (int i = 0; i < 80; ++i) long_page += "  line\n";
  const CounterCase cases[] = {
      {"default_page", test::default_setup + test::titled_page(86, 1, {{{"abc"}}}, 47), 0, 0, 0},
      {"b4_three_columns_two_tiers", b4_three_columns_two_tiers(), 0, 0, 0},
      {"postcard_landscape",
       "\x11\x1c]\x1bQ400!A\x1bQ4;;2;1!@\x1bQ80;330;2172;1416!H\x1c&! u\x1c'! p\x1c$&p"
       "\x1c%&p\x1b[60;30 G\x1bQ1!D\x81\x40\r\n\x1c\"\x60p" +
           test::titled_page(58, 1, {{{"card"}}}, 34),
       0, 0, 0},
      {"line_past_the_bottom", long_page, 0, 1, 0},
      {"character_past_the_right_edge", test::default_setup + std::string(100, 'x'), 5, 0, 0},
      {"unknown_esc_command", "\x1bQ5!Z", 0, 0, 1},
      {"unknown_fs_command", "\x1c@!q", 0, 0, 1},
      {"esc_without_introducer",
       "\x1b"
       "X",
       0, 0, 1},
      {"fs_never_terminated", "\x1c$&", 0, 0, 1},
      {"paper_that_does_not_exist", "\x1bQ0;3;0;0!@", 0, 0, 1},
      {"font_class_that_does_not_exist", "\x1c&!!p", 0, 0, 1},
      {"magnification_that_does_not_exist", "\x1c'!!p", 0, 0, 1},
      {"no_copies", "\x1bQ0!D", 0, 0, 1},
      {"print_area_upside_down", "\x1bQ300;4518;3148;80!H", 0, 0, 1},
      {"letters_in_parameters", "\x1bQ1:2!D", 0, 0, 1},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PageModel model = model_of(c.stream);
    EXPECT_EQ(model.counters.outside_area, c.outside);
    EXPECT_EQ(model.counters.automatic_page_ends, c.automatic);
    EXPECT_EQ(model.counters.unknown_sequences, c.unknown);
  }
}

TEST(PageModel, UnknownSequenceChangesNothing) {
  // A paper that does not exist leaves A4, an unknown class leaves the size.
  const PageModel model = model_of(test::default_setup +
                                   "\x1bQ0;3;0;1!@\x1c&!!p"
                                   "A");
  ASSERT_EQ(model.pages.size(), 1u);
  EXPECT_EQ(model.pages[0].paper, Paper::a4);
  EXPECT_FALSE(model.pages[0].landscape);
  EXPECT_EQ(model.pages[0].chars[0].size, 105);
  EXPECT_TRUE(has_glyph(model.pages[0], {U'A', 300, 80, 30}));
}

TEST(PageModel, RandomBytesNeverLeaveTheModelInconsistent) {
  // A fixed pseudo-random stream, dense in ESC, FS, lead bytes and FF.
  std::string stream;
  unsigned state = 12345;
  const unsigned char favourites[] = {0x1B, 0x1C, 0x0C, 0x0A, 0x09, 0x82, 'Q', '[', '!', ';'};
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245 + 12345;
    const unsigned pick = state >> 16;
    stream += static_cast<char>(pick % 3 == 0 ? favourites[pick / 3 % 10] : pick & 0xFF);
  }
  const PageModel model = model_of(stream);
  EXPECT_GT(model.pages.size(), 0u);
  EXPECT_GT(model.counters.unknown_sequences, 0);
  for (const Page& page : model.pages) {
    EXPECT_GE(page.copies, 1);
    for (const PlacedChar& c : page.chars) {
      EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y));
      EXPECT_GE(c.width, 0);
      EXPECT_NE(c.code, U' ');
    }
  }
}

// Reads the stream in pieces of at most `piece` bytes and dumps the pages
// the sink keeps (those `wanted` gives), with the counters.
class DumpingSink : public PageSink {
 public:
  explicit DumpingSink(bool (*wanted)(long)) : wanted_(wanted) {}
  bool wants(long number) override { return wanted_(number); }
  void take(Page& page) override {
    if (wanted_(page.number)) append_glyph_dump(page, dump);
    ++taken;
    empty += page.chars.empty();
  }
  std::string dump;
  long taken = 0;
  long empty = 0;

 private:
  bool (*wanted_)(long);
};

bool every_page(long) { return true; }
bool no_page(long) { return false; }
bool odd_pages(long number) { return number % 2 == 1; }

std::string dump_in_pieces(const std::string& stream, std::size_t piece, DumpingSink& sink) {
  std::size_t pos = 0;
  const StreamRead read = [&](char* buffer, std::size_t size) {
    const std::size_t count = std::min({size, piece, stream.size() - pos});
    std::copy_n(stream.data() + pos, count, buffer);
    pos += count;
    return count;
  };
  const StreamCounters counters = print_stream(read, test::cp932(), sink);
  return sink.dump + glyph_dump_counters(counters);
}

// A stream with everything that can be cut: pairs of bytes, lead bytes
// before line ends, ESC and FS sequences, a sequence that is broken at the
// very end, and an FS sequence whose parameters run for 300 KB, longer than
// any one read.
std::string stream_with_everything_to_cut() {
  std::string stream = test::b4_landscape_setup;
  for (int page = 0; page < 40; ++page) {
    stream += "\n  page " + std::to_string(page) + " \x8a\xbf\x8e\x9a\x82\n\t\x84\xa0x\x1b[30;15 G";
    stream += "\x1c%\"x\x1bQ5!Z\x1c(" + std::string(page == 20 ? 300000 : 3, '5') + "q";
    stream += std::string(static_cast<std::size_t>(page * 37 % 200), 'w') + "\f";
  }
  return stream + "tail\x1b[12;";
}

TEST(PageModel, StreamReadInPiecesOfAnySizeGivesTheSamePages) {
  const std::string stream = stream_with_everything_to_cut();
  DumpingSink whole(every_page);
  const std::string expected = dump_in_pieces(stream, stream.size(), whole);
  EXPECT_EQ(whole.taken, 41);
  // One unknown sequence on every page, and the one cut off at the end.
  EXPECT_NE(expected.find("pages 41 outside 0 automatic 0 unknown 41\n"), std::string::npos);
  for (const std::size_t piece : {1, 2, 3, 7, 64, 4095, 65536, 65537}) {
    SCOPED_TRACE(piece);
    DumpingSink sink(every_page);
    EXPECT_TRUE(dump_in_pieces(stream, piece, sink) == expected);
  }
}

TEST(PageModel, PagesNotWantedArePrintedWithoutTheirCharacters) {
  const std::string stream = stream_with_everything_to_cut();
  DumpingSink all(every_page);
  const std::string all_dump = dump_in_pieces(stream, 4096, all);
  DumpingSink none(no_page);
  const std::string none_dump = dump_in_pieces(stream, 4096, none);
  DumpingSink odd(odd_pages);
  const std::string odd_dump = dump_in_pieces(stream, 4096, odd);
  // The same pages and counters, the characters only where they are wanted.
  EXPECT_EQ(none.taken, all.taken);
  EXPECT_EQ(none.empty, all.taken);
  EXPECT_EQ(odd.taken, all.taken);
  EXPECT_EQ(odd.empty, all.taken / 2);
  const std::string counters = all_dump.substr(all_dump.rfind("pages "));
  EXPECT_EQ(none_dump, counters);
  EXPECT_EQ(odd_dump.substr(odd_dump.rfind("pages ")), counters);
  EXPECT_NE(odd_dump.find("\npage 3 "), std::string::npos);
  EXPECT_EQ(odd_dump.find("\npage 2 "), std::string::npos);
}

}  // namespace
