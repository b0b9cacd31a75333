/*
 * Checks how compute_layout turns paper, orientation, character size and cell counts into areas,
 * offsets and pitches. The function takes the settings by reference: a count left at its default
 * is derived from the standard pitch and written back, while a given count is kept and the pitch
 * is fitted to it. Tables with hand-worked numbers cover both directions, the caps and the two
 * warnings. The sweeps then run the same function over many layouts and check that results without
 * a warning fit the column and the page image. Settings are built anew for each table case,
 * because a count written back would count as given in a second call.
 */
#include "layout/page_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/layouts.h"

namespace {

// Paper size and orientation are kept as plain numbers and cast to their enums in the test.
struct AreaCase {
  const char* name;
  int16_t paper_size;
  int16_t orientation;
  // The offsets come off the area before it is divided into cells. A4 portrait leaves 3148 - 300 =
  // 2848 dots across and 4518 - 80 = 4438 down; in landscape the offsets are 80 and 330 instead.
  int16_t area_width, area_height, left_offset, top_offset;
  int16_t column_width, tier_height;
  // Derived counts are the cell divided by the standard pitch in dots, less 1 for characters and
  // less 3 for lines. For A4 portrait 2848 / 60 - 1 = 46 and 4438 / 60 - 3 = 70, with both
  // quotients truncated.
  int16_t line_width, lines_per_tier;
};

// Size 10.5 points, one cell per page, both counts derived.
constexpr AreaCase area_cases[] = {
    {"a4_portrait", 0, 0, 3148, 4518, 300, 80, 2848, 4438, 46, 70},
    {"a4_landscape", 0, 1, 4518, 3148, 80, 330, 4438, 2818, 72, 43},
    {"a5_portrait", 1, 0, 2172, 3148, 300, 80, 1872, 3068, 30, 48},
    {"a5_landscape", 1, 1, 3148, 2172, 80, 330, 3068, 1842, 50, 27},
    {"b4_portrait", 2, 0, 3888, 5572, 300, 80, 3588, 5492, 58, 88},
    {"b4_landscape", 2, 1, 5572, 3888, 80, 330, 5492, 3558, 90, 56},
    {"b5_portrait", 3, 0, 2708, 3888, 300, 80, 2408, 3808, 39, 60},
    {"b5_landscape", 3, 1, 3888, 2708, 80, 330, 3808, 2378, 62, 36},
    {"postcard_portrait", 4, 0, 1416, 2172, 300, 80, 1116, 2092, 17, 31},
    {"postcard_landscape", 4, 1, 2172, 1416, 80, 330, 2092, 1086, 33, 15},
};

TEST(ComputeLayout, EveryPaperAndOrientationGivesItsAreaAndDerivedCounts) {
  for (const AreaCase& c : area_cases) {
    SCOPED_TRACE(c.name);
    PrintSettings settings{.paper_size = static_cast<PaperSize>(c.paper_size), .orientation = static_cast<Orientation>(c.orientation)};
    const PageGeometry g = compute_layout(settings);
    EXPECT_EQ(g.area_width, c.area_width);
    EXPECT_EQ(g.area_height, c.area_height);
    EXPECT_EQ(g.left_offset, c.left_offset);
    EXPECT_EQ(g.top_offset, c.top_offset);
    EXPECT_EQ(g.column_width, c.column_width);
    EXPECT_EQ(g.tier_height, c.tier_height);
    // Read from the settings, not from the geometry: the derived counts are an output of the call
    // above.
    EXPECT_EQ(settings.line_width, c.line_width);
    EXPECT_EQ(settings.lines_per_tier, c.lines_per_tier);
    // Derived counts keep the standard pitches and raise nothing.
    EXPECT_EQ(g.char_pitch, 60);
    // Dividing back gives the same pitch, as the derivation left room for the extra three lines:
    // 4438 / (70 + 3) = 60.
    EXPECT_EQ(g.line_pitch, 60);
    EXPECT_EQ(g.char_spacing_too_narrow, 0);
    EXPECT_EQ(g.line_spacing_too_narrow, 0);
  }
}

// Uses no initializer at all, so it fails if a default value changes, even where the table that
// names A4 portrait explicitly still passes.
TEST(ComputeLayout, DefaultsGiveTheStandardA4Page) {
  PrintSettings settings;
  const PageGeometry g = compute_layout(settings);
  EXPECT_EQ(g.area_width, 3148);
  EXPECT_EQ(g.area_height, 4518);
  EXPECT_EQ(g.left_offset, 300);
  EXPECT_EQ(g.top_offset, 80);
  EXPECT_EQ(g.magnification, 2);
  EXPECT_EQ(g.std_char_pitch, 60);
  EXPECT_EQ(g.std_line_pitch, 60);
  EXPECT_EQ(g.column_width, 2848);
  EXPECT_EQ(g.tier_height, 4438);
  EXPECT_EQ(settings.line_width, 46);
  EXPECT_EQ(settings.lines_per_tier, 70);
  EXPECT_EQ(g.char_pitch, 60);
  EXPECT_EQ(g.line_pitch, 60);
  EXPECT_EQ(g.char_spacing_too_narrow, 0);
  EXPECT_EQ(g.line_spacing_too_narrow, 0);
}

TEST(ComputeLayout, GivenCountsFitThePitchesToTheCells) {
  // Both directions are given, so both pitches are fitted. The cells come first, with remainders
  // dropped: 5492 / 3 = 1830 and 3558 / 2 = 1779.
  PrintSettings settings{.paper_size = PaperSize::b4,
                         .orientation = Orientation::landscape,
                         .char_size = 70,
                         .columns = 3,
                         .tiers = 2,
                         .line_width = 40,
                         .lines_per_tier = 60};
  const PageGeometry g = compute_layout(settings);
  EXPECT_EQ(g.area_width, 5572);
  EXPECT_EQ(g.area_height, 3888);
  EXPECT_EQ(g.left_offset, 80);
  EXPECT_EQ(g.top_offset, 330);
  EXPECT_EQ(g.std_char_pitch, 40);
  EXPECT_EQ(g.std_line_pitch, 40);
  EXPECT_EQ(g.column_width, 1830);
  EXPECT_EQ(g.tier_height, 1779);
  EXPECT_EQ(g.char_pitch, 44);  // 1830 / 41 = 44, wider than standard
  EXPECT_EQ(g.char_spacing_too_narrow, 0);
  EXPECT_EQ(g.line_pitch, 28);  // 1779 / 63 = 28, below 40
  EXPECT_EQ(g.line_spacing_too_narrow, 1);
  EXPECT_EQ(settings.line_width, 40);  // given values are kept
  EXPECT_EQ(settings.lines_per_tier, 60);
}

// The standard line pitch equals the standard character pitch times the magnification, halved: 72
// * 4 / 2 = 144 for 24 points. The same number is the full-width advance in dots, so the derived
// line width there is 2848 / 144 - 1 = 18.
struct ClassCase {
  int16_t char_size;
  int16_t std_char_pitch, magnification, std_line_pitch;
  int16_t line_width;  // derived across 2848 dots of A4 portrait
};

// clang-format off
constexpr ClassCase class_cases[] = {
    {35, 40, 1, 20, 141},  {45, 50, 1, 25, 112},  {50, 60, 1, 30, 93},
    {60, 72, 1, 36, 78},   {70, 40, 2, 40, 70},   {90, 50, 2, 50, 55},
    {105, 60, 2, 60, 46},  {120, 72, 2, 72, 38},  {140, 40, 4, 80, 34},
    {180, 50, 4, 100, 27}, {210, 60, 4, 120, 22}, {240, 72, 4, 144, 18},
};
// clang-format on

TEST(ComputeLayout, EachCharacterSizeHasItsClassAndMagnification) {
  for (const ClassCase& c : class_cases) {
    SCOPED_TRACE(c.char_size);
    PrintSettings settings{.char_size = c.char_size};
    const PageGeometry g = compute_layout(settings);
    EXPECT_EQ(g.std_char_pitch, c.std_char_pitch);
    EXPECT_EQ(g.magnification, c.magnification);
    EXPECT_EQ(g.std_line_pitch, c.std_line_pitch);
    // A derived line width leaves the character pitch at its standard for every size in the table.
    // The line pitch is not compared here, since at 24 points it is capped below its standard.
    EXPECT_EQ(g.char_pitch, c.std_char_pitch);
    EXPECT_EQ(settings.line_width, c.line_width);
  }
}

// The fitted pitch starts from the dots per character, column / (line_width + 1), and becomes q by
// scaling with 2 / magnification. It is then capped at twice the standard and rounded down to an
// even number. With magnification 4 and 20 characters, 2848 / 21 = 135 dots, q = 67 and the pitch
// is 66.
struct CharPitchCase {
  const char* name;
  int16_t paper_size, orientation, char_size, columns, line_width;
  int16_t char_pitch;
  // Set when the pitch falls below the standard. The standards in the class table are all even, so
  // rounding down to even cannot push a q at or above the standard below it: q = 61 becomes 60 and
  // raises nothing.
  int16_t warning;
};

// clang-format off
constexpr CharPitchCase char_pitch_cases[] = {
    // A4 portrait, 10.5 points, one column of 2848 dots.
    {"one_char_caps_at_twice_standard", 0, 0, 105, 1, 1, 120, 0},    // q = 1424
    {"q_123_caps_at_120", 0, 0, 105, 1, 22, 120, 0},
    {"odd_q_113_rounds_down", 0, 0, 105, 1, 24, 112, 0},
    {"derived_maximum_keeps_standard", 0, 0, 105, 1, 46, 60, 0},     // q = 60
    {"one_more_warns_and_rounds_down", 0, 0, 105, 1, 47, 58, 1},     // q = 59
    // Magnification 1: q is twice the dots per character.
    {"mag1_at_standard", 0, 0, 35, 1, 141, 40, 0},                    // 2848 / 142 = 20
    {"mag1_below_standard", 0, 0, 35, 1, 142, 38, 1},                 // 2848 / 143 = 19
    {"mag1_between", 0, 0, 35, 1, 76, 72, 0},                         // 2848 / 77 = 36
    // Magnification 4: q is half the dots per character.
    {"mag4_odd_q_67", 0, 0, 210, 1, 20, 66, 0},                       // 2848 / 21 = 135
    {"mag4_at_standard", 0, 0, 210, 1, 22, 60, 0},                    // 2848 / 23 = 123
    {"mag4_below_standard", 0, 0, 210, 1, 23, 58, 1},                 // 2848 / 24 = 118
    {"postcard_ten_columns_pitch_zero", 4, 0, 105, 10, 300, 0, 1},    // 111 / 301 = 0
    {"short_line_at_24_points", 0, 0, 240, 1, 1, 144, 0},             // q = 712
};
// clang-format on

TEST(ComputeLayout, GivenLineWidthFitsTheCharacterPitch) {
  for (const CharPitchCase& c : char_pitch_cases) {
    SCOPED_TRACE(c.name);
    PrintSettings settings{.paper_size = static_cast<PaperSize>(c.paper_size),
                           .orientation = static_cast<Orientation>(c.orientation),
                           .char_size = c.char_size,
                           .columns = c.columns,
                           .line_width = c.line_width};
    const PageGeometry g = compute_layout(settings);
    EXPECT_EQ(g.char_pitch, c.char_pitch);
    EXPECT_EQ(g.char_spacing_too_narrow, c.warning);
    // The lines per tier are left to be derived in these cases, so only the character side can
    // raise a warning.
    EXPECT_EQ(g.line_spacing_too_narrow, 0);
    EXPECT_EQ(settings.line_width, c.line_width);
  }
}

// The line pitch is tier height / (lines_per_tier + 3), capped at twice the standard and then at
// 134. Unlike the character pitch it is in dots already, so it is neither scaled by the
// magnification nor rounded to even. With 33 lines, 4438 / 36 = 123 is capped at 120.
struct LinePitchCase {
  const char* name;
  int16_t char_size, lines_per_tier;
  int16_t line_pitch;
  int16_t warning;
};

// A4 portrait, one tier of 4438 dots.
constexpr LinePitchCase line_pitch_cases[] = {
    {"q_123_caps_at_twice_standard", 105, 33, 120, 0},
    {"derived_maximum_keeps_standard", 105, 70, 60, 0},   // 4438 / 73 = 60
    {"one_more_warns", 105, 71, 59, 1},                   // 4438 / 74 = 59, odd stays
    {"three_hundred_lines", 105, 300, 14, 1},             // 4438 / 303 = 14
    {"one_line_at_24_points_is_capped", 240, 1, 134, 0},  // min(1109, 288), then 134
};

TEST(ComputeLayout, GivenLinesPerTierFitTheLinePitch) {
  for (const LinePitchCase& c : line_pitch_cases) {
    SCOPED_TRACE(c.name);
    PrintSettings settings{.char_size = c.char_size, .lines_per_tier = c.lines_per_tier};
    const PageGeometry g = compute_layout(settings);
    EXPECT_EQ(g.line_pitch, c.line_pitch);
    EXPECT_EQ(g.line_spacing_too_narrow, c.warning);
    EXPECT_EQ(g.char_spacing_too_narrow, 0);
    EXPECT_EQ(settings.lines_per_tier, c.lines_per_tier);
  }
}

// The count is derived with the full standard of 144, and the cap applies only to the resulting
// pitch. 4438 / (27 + 3) = 147 would otherwise be allowed, as it lies below twice the standard.
TEST(ComputeLayout, DerivedLinesAt24PointsUseStandardButCapThePitch) {
  PrintSettings settings{.char_size = 240};
  const PageGeometry g = compute_layout(settings);
  EXPECT_EQ(settings.lines_per_tier, 27);  // 4438 / 144 - 3
  EXPECT_EQ(settings.line_width, 18);      // 2848 / 144 - 1
  EXPECT_EQ(g.std_line_pitch, 144);
  EXPECT_EQ(g.line_pitch, 134);
  EXPECT_EQ(g.char_pitch, 72);
  // 134 is below the standard of 144, yet nothing is raised: a pitch lowered by the cap does not
  // count as too narrow.
  EXPECT_EQ(g.line_spacing_too_narrow, 0);
}

// At 3.5 points a character or line takes 20 dots, and the long side of B4 has 5492 usable dots.
// 5492 / 20 = 274 leaves 273 characters across in landscape and 271 lines down in portrait.
TEST(ComputeLayout, SmallestCharactersOnB4GiveTheLargestDerivedCounts) {
  PrintSettings landscape{
      .paper_size = PaperSize::b4, .orientation = Orientation::landscape, .char_size = 35};
  compute_layout(landscape);
  EXPECT_EQ(landscape.line_width, 273);
  PrintSettings portrait{
      .paper_size = PaperSize::b4, .orientation = Orientation::portrait, .char_size = 35};
  compute_layout(portrait);
  EXPECT_EQ(portrait.lines_per_tier, 271);
}

TEST(ComputeLayout, OneSettingCanRaiseBothWarnings) {
  // Each count is one above its derived maximum, so both quotients, 2848 / 48 and 4438 / 74,
  // truncate to 59 against a standard of 60.
  PrintSettings settings{.line_width = 47, .lines_per_tier = 71};
  const PageGeometry g = compute_layout(settings);
  EXPECT_EQ(g.char_spacing_too_narrow, 1);
  EXPECT_EQ(g.line_spacing_too_narrow, 1);
}

// Here the derivation yields 0 or negative counts, which are written back as they are. Code that
// uses a derived count has to expect this; with a line width of -1, for example, line_width + 1 is
// 0 and cannot serve as a divisor.
struct SmallCellCase {
  const char* name;
  int16_t orientation, columns, tiers;
  int16_t line_width, lines_per_tier;
};

// Postcard, 24 points: cells narrower or lower than the derivation needs.
constexpr SmallCellCase small_cell_cases[] = {
    {"portrait_4_columns", 0, 4, 1, 0, 11},   // 279 / 144 - 1
    {"portrait_7_columns", 0, 7, 1, 0, 11},   // 159 / 144 - 1
    {"portrait_8_columns", 0, 8, 1, -1, 11},  // 139 / 144 - 1
    {"landscape_2_tiers", 1, 1, 2, 13, 0},    // 543 / 144 - 3
    {"landscape_3_tiers", 1, 1, 3, 13, -1},   // 362 / 144 - 3
    {"landscape_5_tiers", 1, 1, 5, 13, -2},   // 217 / 144 - 3
};

TEST(ComputeLayout, DerivedCountsBelowOneRaiseNoWarning) {
  for (const SmallCellCase& c : small_cell_cases) {
    SCOPED_TRACE(c.name);
    PrintSettings settings{.paper_size = PaperSize::postcard,
                           .orientation = static_cast<Orientation>(c.orientation),
                           .char_size = 240,
                           .columns = c.columns,
                           .tiers = c.tiers};
    const PageGeometry g = compute_layout(settings);
    EXPECT_EQ(settings.line_width, c.line_width);
    EXPECT_EQ(settings.lines_per_tier, c.lines_per_tier);
    EXPECT_EQ(g.char_spacing_too_narrow, 0);
    EXPECT_EQ(g.line_spacing_too_narrow, 0);
  }
}

// Every paper, orientation and character size, and the values of one
// dimension the command line admits; the other dimension stays derived
// in one cell, since the character and the line arithmetic do not meet.
std::string layout_name(const PrintSettings& s) {
  // Paper and orientation appear as the enum numbers used in the tables above, so a failing layout
  // can be copied into a table case.
  return "paper " + std::to_string(static_cast<int>(s.paper_size)) + " orientation " +
         std::to_string(static_cast<int>(s.orientation)) + " size " +
         std::to_string(s.char_size);
}

TEST(ComputeLayoutSweep, LineOfUnwarnedPitchFitsItsColumn) {
  int failures = 0;
  test::for_each_layout([&](const PrintSettings& layout) {
    test::for_each_width(layout, [&](PrintSettings& s) {
      // Saved before the call, since compute_layout may replace it with a derived count and the
      // message should name the value that was put in.
      const int16_t width = s.line_width;
      const PageGeometry g = compute_layout(s);
      // Half the pitch is used in the spacing sequence and in the advance below, so an odd pitch
      // would lose half a unit there. The range is checked before the early return and therefore
      // holds for warned pitches too.
      EXPECT_EQ(g.char_pitch % 2, 0);
      EXPECT_GE(g.char_pitch, 0);
      EXPECT_LE(g.char_pitch, 144);
      if (g.char_spacing_too_narrow) return;
      // One full-width advance is char_pitch * magnification / 2 dots;
      // the line and the gap before the next column take line_width + 1.
      const int32_t used = (s.line_width + 1) * (g.char_pitch * g.magnification / 2);
      // The counter goes up for each line that is too wide, but only the first ten are described,
      // which keeps a broad breakage readable. A line that fits, such as 47 * 60 = 2820 dots in
      // 2848, never reaches the increment.
      if (used > g.column_width && ++failures <= 10) {
        ADD_FAILURE() << layout_name(s) << " columns " << s.columns << " line_width " << width
                      << ": " << used << " dots in a column of " << g.column_width;
      }
    });
  });
  // Gives the total, including the failures beyond the ten that were described.
  EXPECT_EQ(failures, 0);
}

TEST(ComputeLayoutSweep, UnwarnedPagesFitThePageImage) {
  int32_t widest = 0;
  int32_t longest = 0;
  test::for_each_layout([&](const PrintSettings& layout) {
    test::for_each_width(layout, [&](PrintSettings& s) {
      const int16_t width = s.line_width;
      const PageGeometry g = compute_layout(s);
      // Warned layouts are left out, as are derived widths below 1, for which the byte count has
      // no meaning. The return ends only this call of the lambda; the sweep goes on.
      if (g.char_spacing_too_narrow || s.line_width < 1) return;
      // Two bytes for each full-width character and one more for each column. The widest case is a
      // single column of 273 characters, 2 * 273 + 1 = 547 bytes, within the limit of 600.
      const int32_t bytes = s.columns * (2 * s.line_width + 1);
      EXPECT_LE(bytes, 600) << layout_name(s) << " columns " << s.columns << " line_width "
                            << width;
      if (bytes > widest) widest = bytes;
    });
    test::for_each_height(layout, [&](PrintSettings& s) {
      const int16_t lines = s.lines_per_tier;
      const PageGeometry g = compute_layout(s);
      // Checked before the early return, so the bounds hold for warned pitches as well; a pitch of
      // 0 is allowed.
      EXPECT_GE(g.line_pitch, 0);
      EXPECT_LE(g.line_pitch, 134);
      if (g.line_spacing_too_narrow || s.lines_per_tier < 1) return;
      // The tiers stand one below another, so their lines add up, and the sum has to stay within
      // 300 rows.
      const int32_t rows = s.lines_per_tier * s.tiers;
      EXPECT_LE(rows, 300) << layout_name(s) << " tiers " << s.tiers << " lines_per_tier "
                           << lines;
      if (rows > longest) longest = rows;
    });
  });
  // The widest line is 3.5 points across B4 landscape (273 derived), the
  // longest page the same size down B4 portrait (271 derived).
  EXPECT_EQ(widest, 547);
  // Exact values show that the sweep met its extremes; a sweep that skipped the smallest size or
  // B4 would pass the limits above but fail here.
  EXPECT_EQ(longest, 271);
}

}  // namespace
