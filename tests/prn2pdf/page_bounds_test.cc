// What one page holds in memory: bounded by the page, not by the stream.
// Characters printed over equal ones are kept once, tab stops beyond the
// sheet are cut, and a long sequence still open is kept in a shorter form
// that prints the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyph_dump.h"
#include "page_model.h"
#include "test_streams.h"

namespace {

PageModel model_of(const std::string& stream) { return build_page_model(stream, test::cp932()); }

std::string repeated(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct OverprintCase {
  const char* name;
  std::string text;  // after the default set-up list
  std::size_t kept;  // characters on the page
  long overprinted;
};

TEST(PageBounds, CharacterOnAnEqualOneAtTheSameSpotIsKeptOnce) {
  const OverprintCase cases[] = {
      {"one_spot_a_hundred_thousand_times", repeated("A\r", 100000), 1, 99999},
      {"a_line_twice", "AB\rAB\r", 2, 2},
      {"other_characters_on_one_spot", "A\rB\r" + std::string("\x8a\xbf\r", 3), 3, 0},
      {"the_same_characters_elsewhere", "AB\rBA\r", 4, 0},
      {"line_feeds_without_line_pitch", "\x1c%p" + repeated("A\n", 50), 1, 49},
      {"back_to_the_top", "A\nB\x1c\"pA\nB", 2, 2},
      {"another_size_on_the_spot",
       "A\r\x1c'\x22\x20\x70"
       "A",
       2, 0},
      {"lines_of_the_program_itself", "ABC\r\nABC\r\nABC\n", 9, 0},
  };
  for (const OverprintCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PageModel model = model_of(test::default_setup + c.text + "\f");
    ASSERT_EQ(model.pages.size(), 1u);
    EXPECT_EQ(model.pages[0].chars.size(), c.kept);
    EXPECT_EQ(model.counters.overprinted, c.overprinted);
  }
  // The first of equal characters is kept, in the order they came.
  const PageModel order = model_of(test::default_setup + "AB\rA\rBA\f");
  ASSERT_EQ(order.pages.size(), 1u);
  std::u32string codes;
  for (const PlacedChar& c : order.pages[0].chars) codes += c.code;
  EXPECT_EQ(codes, U"ABBA");
}

TEST(PageBounds, TabStopsBeyondTheSheetAreCutToTheFirst) {
  struct Case {
    const char* name;
    std::string stops;
    double second_tab;  // where the second tab of "\tA\tB" puts B
    long cut;
  };
  // 5732 dots is the long side of B4.
  const Case cases[] = {
      {"all_on_the_sheet", "100;200", 200, 0},
      {"one_beyond", "100;6000", 6000, 0},
      {"more_beyond", "100;7000;6000;8000", 6000, 1},
      {"repeated_beyond", "100;6000;6000", 6000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A print area wider than any sheet, so that B lands inside it.
    const PageModel model =
        model_of(test::default_setup + "\x1bQ0;0;20000;4000!H\x1b[" + c.stops + " N\tA\tB\f");
    ASSERT_EQ(model.pages.size(), 1u);
    ASSERT_EQ(model.pages[0].chars.size(), 2u);
    EXPECT_EQ(model.pages[0].chars[0].x, 100);
    EXPECT_EQ(model.pages[0].chars[1].x, c.second_tab);
    EXPECT_EQ(model.counters.cut_tab_stop_lists, c.cut);
  }
}

// FS " n with n in the printer's digit code, after the grave accent the
// program writes.
std::string vertical_position(const std::string& digits) {
  std::string out = "\x1c\"\x60";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    out += static_cast<char>((i + 1 < digits.size() ? 0x20 : 0x70) + (digits[i] - '0'));
  }
  return out;
}

struct SameAsCase {
  const char* name;
  std::string long_form;   // some megabytes
  std::string short_form;  // what the printer takes it for
};

TEST(PageBounds, LongSequencePrintsAsItsShortForm) {
  std::string many_stops;
  for (int round = 0; round < 5000; ++round) {
    for (int stop = 6100; stop >= 100; stop -= 250) many_stops += std::to_string(stop) + ";";
  }
  std::string short_stops;
  for (int stop = 100; stop <= 6100; stop += 250) short_stops += std::to_string(stop) + ";";
  const SameAsCase cases[] = {
      {"tab_stops_many_times", "\x1b[" + many_stops + "3 N", "\x1b[" + short_stops + "3 N"},
      {"tab_stops_with_empty_numbers", "\x1b[" + repeated(";", 3000000) + "300 N", "\x1b[300 N"},
      {"number_with_leading_zeros", "\x1b[" + std::string(3000000, '0') + "90;20 G",
       "\x1b[90;20 G"},
      {"number_beyond_the_limit", "\x1bQ" + std::string(3000000, '7') + "!D", "\x1bQ999999999!D"},
      {"list_that_is_no_numbers", "\x1b[" + repeated("1;", 1500000) + "?;2 N", "\x1b[? N"},
      {"many_intermediates", "\x1bQ0" + std::string(3000000, ' ') + "d", "\x1bQ0  d"},
      {"few_numbers_cut_in_the_read", "\x1b[0;" + std::string(3000000, '0') + "1;2;3 N",
       "\x1b[0;1;2;3 N"},
      {"vertical_position_with_leading_zeros", vertical_position(std::string(3000000, '0') + "400"),
       vertical_position("400")},
      {"vertical_position_beyond_the_limit", vertical_position(std::string(3000000, '5')),
       vertical_position("999999999")},
      {"fs_number_with_a_foreign_byte", "\x1c&" + std::string(3000000, '\x21') + "\x0a\x75",
       "\x1c&!\x0a\x75"},
  };
  for (const SameAsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "AB\tC\nD\tE\x1c%\x7f\f";
    const PageModel long_model = model_of(test::default_setup + c.long_form + text);
    const PageModel short_model = model_of(test::default_setup + c.short_form + text);
    EXPECT_EQ(glyph_dump(long_model), glyph_dump(short_model));
    EXPECT_EQ(long_model.counters.cut_tab_stop_lists, short_model.counters.cut_tab_stop_lists);
  }
}

}  // namespace
