// The printer set-up list, its tab-stop entry, the page title format and
// the title it prints, built from the final settings and geometry (run
// compute_layout first). Each entry is a byte string without NUL held in a
// std::string, so no entry can overflow whatever the settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layout/print_settings.h"
#include "layout/page_geometry.h"

inline constexpr int setup_sequence_count = 17;

// The 17 entries in the order they are sent; the end of the vector is the
// end mark. Entry 15 is the tab_stop_sequence and may be empty (it sends
// nothing and does not end the list).
std::vector<std::string> setup_sequences(const PrintSettings& settings,
                                         const PageGeometry& geometry);
// Empty for one column, else "\x1b[" then i * column_width for
// i = 1 .. columns - 1 separated by ";", then " N".
std::string tab_stop_sequence(const PrintSettings& settings, const PageGeometry& geometry);
// The page title's field width w = ((line_width + 1) * columns) * 2 - 8 from
// the final line_width, in 16-bit arithmetic; it may be 0 or negative.
int16_t page_title_width(const PrintSettings& settings);
// "%<w>sPAGE %03d\r" with w = page_title_width. Print it with
// page_title_prefix or format_page_title, never with printf: "%0s" is
// undefined there.
std::string page_title_format(const PrintSettings& settings);
// The field width w of a page title format "%<w>sPAGE %03d\r", or false when
// the format has another shape.
bool title_field_width(std::string_view title_format, int& width);
// What the title shows before the page number: "%<w>s" with an empty string
// gives |w| spaces (none for 0), then "PAGE ". A format of another shape
// takes page_title_width(settings) for w.
std::string page_title_prefix(std::string_view title_format, const PrintSettings& settings);
// The title line of one page: |w| spaces, "PAGE ", the page number with at
// least three digits (leading zeros) and CR, w read from title_format (no
// spaces for a format of another shape).
std::string format_page_title(std::string_view title_format, int32_t page_number);
// The two-byte pitch code of value 0..999: 0x20 + value / 10, then
// 0x70 + value % 10.
std::string pitch_code(int16_t value);
