// The printer set-up list, its tab-stop entry and the page title format,
// built from the final settings and geometry (run compute_layout first).
// Each entry is a byte string without NUL held in a std::string, so no
// entry can overflow whatever the settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout/page_geometry.h"
#include "layout/print_settings.h"

inline constexpr int setup_sequence_count = 17;

// The 17 entries in the order they are sent; the end of the vector is the
// end mark. Entry 15 is the tab_stop_sequence and may be empty (it sends
// nothing and does not end the list).
std::vector<std::string> setup_sequences(const PrintSettings& settings,
                                         const PageGeometry& geometry);
// Empty for one column, else "\x1b[" then i * column_width for
// i = 1 .. columns - 1 separated by ";", then " N".
std::string tab_stop_sequence(const PrintSettings& settings, const PageGeometry& geometry);
// The title line of every page: |field_width| spaces (none for 0), "PAGE ",
// the page number in decimal with at least three digits (leading zeros),
// CR. field_width is w = ((line_width + 1) * columns) * 2 - 8 from the final
// line_width, in 16-bit arithmetic; it may be 0 or negative. While the
// number has three digits, a title of positive w ends at the right edge of
// the grid, 2 * (line_width + 1) * columns half-width positions.
struct PageTitleFormat {
  int16_t field_width = 0;
};
PageTitleFormat page_title_format(const PrintSettings& settings);
// What the title shows before its number: |field_width| spaces, "PAGE ".
std::string page_title_prefix(PageTitleFormat format);
// The two-byte pitch code of value 0..999: 0x20 + value / 10, then
// 0x70 + value % 10.
std::string pitch_code(int16_t value);
