// The printer set-up list, its tab-stop entry and the page title format,
// built from the final settings and geometry. Each entry is a byte string
// without NUL; std::string holds any length, so nothing can overflow.
#pragma once

#include <string>
#include <vector>

#include "cli/print_settings.h"
#include "layout/page_geometry.h"

// The 17 entries in the order they are sent (the end of the vector is the
// end mark). Entry 15 is the tab_stop_sequence and may be empty.
std::vector<std::string> setup_sequences(const PrintSettings& settings,
                                         const PageGeometry& geometry);
// Empty for one column, else "\x1b[" i*column_width ... " N".
std::string tab_stop_sequence(const PrintSettings& settings, const PageGeometry& geometry);
// "%<w>sPAGE %03d\r" with w = ((line_width + 1) * columns) * 2 - 8.
std::string page_title_format(const PrintSettings& settings);
// The two-byte pitch code: 0x20 + v / 10, then 0x70 + v % 10.
std::string pitch_code(int16_t value);
