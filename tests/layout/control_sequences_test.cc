/*
 * Checks the byte strings that setup_sequences builds for the printer, the two-byte pitch codes
 * inside them, and the width and prefix of the page title. Data runs from PrintSettings through
 * compute_layout, which returns the geometry and also writes derived counts back into the
 * settings, and then into the sequence builder. The layout therefore has to be computed before the
 * sequences or the title width are asked for. Fixed tables pin exact bytes for chosen settings,
 * and a closing sweep over many layouts pins the longest content of the entries that vary in
 * length.
 */
#include "layout/control_sequences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/layouts.h"
#include "support/test_support.h"

namespace {

using std::string_literals::operator""s;

// Takes the settings by value because compute_layout fills in derived counts. The same changed
// copy must then go to setup_sequences, so that the counts and the geometry belong together, while
// the caller's object stays as it was.
std::vector<std::string> setup_for(PrintSettings settings) {
  const PageGeometry geometry = compute_layout(settings);
  return setup_sequences(settings, geometry);
}

void expect_list(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
  // The size is asserted first so that the loop cannot index past the end of a shorter list. A
  // fatal failure returns from this helper only; the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_TRUE(test::same_bytes(expected[i], actual[i]));
  }
}

TEST(SetupSequences, DefaultsGiveTheStandardList) {
  expect_list(test::default_setup_entries, setup_for(PrintSettings{}));
}

TEST(SetupSequences, B4LandscapeThreeColumnsFromSecondHopper) {
  const PrintSettings settings{.copies = 2,
                               .paper_size = PaperSize::b4,
                               .orientation = Orientation::landscape,
                               .paper_source = PaperSource::hopper_2,
                               .char_size = 70,
                               .columns = 3,
                               .tiers = 2,
                               .line_width = 40,
                               .lines_per_tier = 60};
  // The computed entries follow from the geometry: 5492 usable dots over 3 columns give 1830,
  // hence tab stops at 1830 and 3660. The character pitch 44 is coded "$t" and the line pitch 28
  // is coded "\"x". The spacing entry carries the line pitch and half the character pitch, 28;22.
  const std::vector<std::string> expected = {
      "\x11",
      "\x1c]",
      "\x1bQ400!A",
      "\x1bQ1;4;1;1!@",
      "\x1bQ80;330;5572;3888!H",
      "\x1bQ0 d",
      "\x1bQ1 t",
      "\x1bQ0 x",
      "\x1c(\x60q",
      "\x1c& 'p",
      "\x1c'! p",
      "\x1c$$t",
      "\x1c%\"x",
      "\x1b[28;22 G",
      "\x1bQ2!D",
      "\x1b[1830;3660 N",
      "\x81\x40\r\n\x1c\"\x60p",
  };
  expect_list(expected, setup_for(settings));
  // setup_for worked on its own copy, so the layout is computed again here for the title. The
  // expected width agrees with 2 * columns * (line_width + 1) - 8, that is 2 * 3 * 41 - 8 = 238.
  PrintSettings final_settings = settings;
  compute_layout(final_settings);
  EXPECT_EQ(page_title_format(final_settings).field_width, 238);
}

// One setting that changes one entry. Fields left out of a case's settings keep their defaults, so
// the expected bytes depend on those defaults as well.
struct EntryCase {
  const char* name;
  PrintSettings settings;
  // Zero-based position in the list of 17; it must stay below 17, as the test indexes with it
  // directly.
  size_t entry;
  std::string bytes;
};

// clang-format off
const EntryCase entry_cases[] = {
    // The postcard format has an empty parameter, and it stays.
    {"postcard_manual_feed",
     {.paper_size = PaperSize::postcard, .orientation = Orientation::landscape,
      .paper_source = PaperSource::manual_feed},
     3, "\x1bQ4;;2;1!@"},
    {"b5_portrait_area", {.paper_size = PaperSize::b5}, 4, "\x1bQ300;80;2708;3888!H"},
    {"font_class_9_points", {.char_size = 180}, 9, "\x1c& )p"},
    {"font_class_12_points", {.char_size = 60}, 9, "\x1c&!\"p"},
    {"magnification_1", {.char_size = 45}, 10, "\x1c'%p"},
    {"magnification_4", {.char_size = 140}, 10, "\x1c'\" p"},
    // 24 points with one given character: q = 712, capped at 144; the
    // derived lines put the line pitch at its cap of 134.
    {"char_pitch_144", {.char_size = 240, .line_width = 1}, 11, "\x1c$.t"},
    {"line_pitch_134", {.char_size = 240, .line_width = 1}, 12, "\x1c%-t"},
    {"spacing_at_144", {.char_size = 240, .line_width = 1}, 13, "\x1b[134;72 G"},
    // Ten columns of 300 characters and five tiers of 300 lines on a
    // landscape postcard: both pitches fall to 0.
    {"char_pitch_0",
     {.paper_size = PaperSize::postcard, .orientation = Orientation::landscape, .columns = 10,
      .tiers = 5, .line_width = 300, .lines_per_tier = 300},
     11, "\x1c$ p"},
    {"line_pitch_0",
     {.paper_size = PaperSize::postcard, .orientation = Orientation::landscape, .columns = 10,
      .tiers = 5, .line_width = 300, .lines_per_tier = 300},
     12, "\x1c% p"},
    {"spacing_at_0",
     {.paper_size = PaperSize::postcard, .orientation = Orientation::landscape, .columns = 10,
      .tiers = 5, .line_width = 300, .lines_per_tier = 300},
     13, "\x1b[0;0 G"},
    {"odd_line_pitch", {.lines_per_tier = 71}, 12, "\x1c%%y"},  // 59
    {"copies_999", {.copies = 999}, 14, "\x1bQ999!D"},
    {"two_columns_one_stop", {.columns = 2}, 15, "\x1b[1424 N"},
    {"ten_columns_nine_stops",
     {.paper_size = PaperSize::b4, .orientation = Orientation::landscape, .columns = 10}, 15,
     "\x1b[549;1098;1647;2196;2745;3294;3843;4392;4941 N"},
};
// clang-format on

TEST(SetupSequences, VariableEntriesCarryTheirSettings) {
  // Tab stops are multiples of the truncated column width, with none after the last column. Ten
  // columns on B4 landscape are 5492 / 10 = 549 dots wide, so the stops run from 549 to 9 * 549 =
  // 4941.
  for (const EntryCase& c : entry_cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> list = setup_for(c.settings);
    ASSERT_EQ(list.size(), 17u);
    EXPECT_TRUE(test::same_bytes(c.bytes, list[c.entry]));
  }
}

// With a single column there is no stop to set, yet the entry stays in the list as an empty
// string. Dropping it would move the closing entry from index 16 to 15 and break access by
// position.
TEST(SetupSequences, OneColumnKeepsAnEmptyTabStopEntry) {
  const std::vector<std::string> list = setup_for(PrintSettings{});
  ASSERT_EQ(list.size(), 17u);
  EXPECT_EQ(list[15], "");
  EXPECT_EQ(list[16], "\x81\x40\r\n\x1c\"\x60p");
}

struct PitchCodeCase {
  int16_t value;
  std::string bytes;
};

// The first byte is 0x20 plus the tens, the second is 'p' plus the units. The tens are not limited
// to one digit: 134 has 13 tens and 4 units, so it becomes 0x2d, which is '-', and 't'. Zero still
// gives two bytes, a blank and 'p'.
TEST(PitchCode, TensThenUnitsFromOneHundredUp) {
  const PitchCodeCase cases[] = {
      {0, " p"},  {9, " y"},   {28, "\"x"}, {60, "&p"},
      {99, ")y"}, {100, "*p"}, {134, "-t"}, {144, ".t"},
  };
  for (const PitchCodeCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_TRUE(test::same_bytes(c.bytes, pitch_code(c.value)));
  }
}

// The expected widths agree with 2 * columns * (line_width + 1) - 8. The defaults give 2 * 47 - 8
// = 86, and a derived line width of -1 gives -8, so a negative width is a regular result.
struct TitleFormatCase {
  const char* name;
  int16_t columns, line_width;
  int16_t field_width;
};

constexpr TitleFormatCase title_format_cases[] = {
    {"defaults_86", 1, 46, 86},
    {"negative_in_one_column", 1, 2, -2},
    {"one_in_one_column", 1, 1, -4},
    {"zero_from_three", 1, 3, 0},
    {"zero_from_two_columns", 2, 1, 0},
    {"widest", 10, 300, 6012},
    {"derived_below_one", 1, -1, -8},
};

TEST(PageTitleFormat, WidthComesFromTheFinalLineWidthAndColumns) {
  for (const TitleFormatCase& c : title_format_cases) {
    SCOPED_TRACE(c.name);
    // No layout is computed here; the line width in the table stands for the final one. That is
    // how -1, which otherwise comes out of the derivation for very narrow columns, can be set
    // directly.
    const PrintSettings settings{.columns = c.columns, .line_width = c.line_width};
    EXPECT_EQ(page_title_format(settings).field_width, c.field_width);
  }
}

// What stands before the number: |w| spaces (a negative width pads the
// empty text on its right, as printf's "%-4s" did), then "PAGE ".
TEST(PageTitlePrefix, SpacesOfTheWidthThenPage) {
  struct Case {
    const char* name;
    int16_t field_width;
    std::string prefix;
  };
  const Case cases[] = {
      {"positive", 6, "      PAGE "},
      {"zero", 0, "PAGE "},
      {"negative", -4, "    PAGE "},
      {"defaults", 86, std::string(86, ' ') + "PAGE "},
      {"widest", 6012, std::string(6012, ' ') + "PAGE "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(test::same_bytes(c.prefix, page_title_prefix(PageTitleFormat{c.field_width})));
  }
}

// The longest contents over all settings the command line admits: entry 3
// 11 bytes, entry 4 20, entries 11 and 12 four, entry 13 ten, entry 14
// seven, entry 15 47; the title's field width from -8 up to 6012; and no
// NUL anywhere.
TEST(SetupSequences, NoEntryHoldsNulOrOutgrowsItsLongestContent) {
  size_t longest[17] = {};
  int widest_title = 0;
  int narrowest_title = 0;
  // 999 copies and manual feed are fixed for the whole sweep because they give entries 14 and 3
  // their longest form, for instance seven bytes for "\x1bQ999!D".
  const PrintSettings base{.copies = 999, .paper_source = PaperSource::manual_feed};
  test::for_each_layout(base, [&](const PrintSettings& layout) {
    for (int16_t columns : {1, 2, 9, 10}) {
      // A count of 0 asks for a derived value. The narrowest title depends on it: -8 needs a line
      // width of -1, which only the derivation yields, while the smallest given width, 1, leads to
      // -4 in one column.
      for (int16_t count : {0, 1, 2, 150, 300}) {
        for (int16_t tiers : {1, 5}) {
          // A fresh copy for each combination, since compute_layout overwrites derived counts and
          // the shared layout must not carry them into the next round.
          PrintSettings s = layout;
          s.columns = columns;
          s.tiers = tiers;
          s.line_width = count;
          s.lines_per_tier = count;
          const PageGeometry g = compute_layout(s);
          const std::vector<std::string> list = setup_sequences(s, g);
          // Guards the index into longest, which has 17 places. Inside the lambda a fatal failure
          // leaves only the current layout, and the sweep continues with the next one.
          ASSERT_EQ(list.size(), 17u);
          for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].find('\0'), std::string::npos) << "entry " << i;
            longest[i] = std::max(longest[i], list[i].size());
          }
          // Held as an int because std::max and std::min deduce a single type from both arguments.
          const int width = page_title_format(s).field_width;
          widest_title = std::max(widest_title, width);
          narrowest_title = std::min(narrowest_title, width);
        }
      }
    }
  });
  // Exact maxima rather than upper bounds, so the sweep must really reach each extreme. For entry
  // 15 the nine stops take 35 digits and 8 semicolons, and the four bytes around them make 47.
  EXPECT_EQ(longest[3], 11u);
  EXPECT_EQ(longest[4], 20u);
  EXPECT_EQ(longest[11], 4u);
  EXPECT_EQ(longest[12], 4u);
  EXPECT_EQ(longest[13], 10u);
  EXPECT_EQ(longest[14], 7u);
  EXPECT_EQ(longest[15], 47u);
  EXPECT_EQ(widest_title, 6012);
  EXPECT_EQ(narrowest_title, -8);
}

}  // namespace
