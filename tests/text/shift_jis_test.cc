/*
 * Checks the two Shift-JIS byte tests, is_lead_byte and is_trail_byte, against single bytes at the
 * edges of their ranges.
 */
#include "text/shift_jis.h"

#include <gtest/gtest.h>

namespace {

// Shift-JIS class boundaries, every edge of both ranges.
TEST(ShiftJisBytes, LeadAndTrailRanges) {
  struct Case {
    const char* name;
    unsigned char byte;
    bool lead;
    bool trail;
  };
  // The two answers are independent: 0x81 can be a lead or a trail byte, so only its position in
  // the text decides. 0x7F cuts the trail range in two, between 0x7E and 0x80.
  constexpr Case cases[] = {
      {"below_trail_range", 0x3F, false, false}, {"trail_low", 0x40, false, true},
      {"trail_letter", 0x50, false, true},       {"trail_before_gap", 0x7E, false, true},
      {"delete_is_no_trail", 0x7F, false, false}, {"after_gap", 0x80, false, true},
      {"first_lead_low", 0x81, true, true},      {"first_lead_high", 0x9F, true, true},
      {"katakana_low", 0xA0, false, true},       {"katakana_high", 0xDF, false, true},
      {"second_lead_low", 0xE0, true, true},     {"second_lead_high", 0xFC, true, true},
      {"above_both", 0xFD, false, false},        {"ff", 0xFF, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_lead_byte(c.byte), c.lead);
    EXPECT_EQ(is_trail_byte(c.byte), c.trail);
  }
}

}  // namespace
