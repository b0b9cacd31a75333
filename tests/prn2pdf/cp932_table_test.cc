/*
 * Looks up sample codes in the shared CP932 table, which is split into an array for one-byte codes
 * and one for two-byte codes, and checks that codes without a character give 0.
 */
#include "cp932_table.h"

#include <gtest/gtest.h>

#include "test_streams.h"

namespace {

struct CodeCase {
  const char* name;
  unsigned code;  // one byte, or lead * 256 + trail
  char32_t expected;
};

TEST(Cp932Table, MapsTheCodesTheProgramPrints) {
  // 0x8160 has to give U+FF5E, as code page 932 does, where other Shift_JIS tables give U+301C.
  const CodeCase cases[] = {
      {"backslash_stays_backslash", 0x5C, U'\\'},
      {"tilde_stays_tilde", 0x7E, U'~'},
      {"half_width_katakana_a", 0xB1, U'\uFF71'},
      {"half_width_katakana_last", 0xDF, U'\uFF9F'},
      {"full_width_blank", 0x8140, U'\u3000'},
      {"hiragana_a", 0x82A0, U'\u3042'},
      {"wave_dash", 0x8160, U'\uFF5E'},
      {"vertical_rule", 0x84A0, U'\u2502'},
      {"horizontal_rule", 0x849F, U'\u2500'},
      {"kanji_from_second_range", 0xE040, U'\u6F3E'},
      {"unassigned_pair", 0x8240, 0},
      {"unassigned_row", 0x8540, 0},
  };
  const Cp932Table& table = test::cp932();
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole code is the index in either array: lead 0x82 and trail 0xA0 are looked up at
    // 0x82A0.
    if (c.code < 0x100) {
      EXPECT_EQ(table.single_byte[c.code], c.expected);
    } else {
      EXPECT_EQ(table.double_byte[c.code], c.expected);
    }
  }
}

TEST(Cp932Table, LeadBytesAreNoCharactersOnTheirOwn) {
  const Cp932Table& table = test::cp932();
  EXPECT_EQ(table.single_byte[0x81], 0u);
  EXPECT_EQ(table.single_byte[0xFC], 0u);
}

}  // namespace
