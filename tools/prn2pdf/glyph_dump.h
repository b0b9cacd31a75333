// The page model as text, for scripts and tests (prn2pdf --glyphs).
//
//   page 1 A4 portrait sheet 3307.09 4677.17 origin 39.55 39.59 area 300 80 3148 4518 copies 1
//   1 360 320 30 U+0074
//   ...
//   pages 1 outside 0 automatic 0 unknown 0
//
// A page line gives the paper, the sheet as it lies and where the printer's
// origin lies on it, and the print area (left top right bottom), all in
// dots. Each glyph line gives the page, the left edge of the cell and the
// top of its line from the origin, the cell width, and the Unicode code
// point (U+ and at least four hex digits) or "sub" for the substitute mark.
// Blanks are not listed. The last line holds the counters of the whole
// stream (with --pages, the pages listed are only those asked for, each
// with its number in the stream).
#pragma once

#include <string>

#include "page_model.h"

std::string glyph_dump(const PageModel& model);
// The lines of one page, appended to out.
void append_glyph_dump(const Page& page, std::string& out);
std::string glyph_dump_counters(const StreamCounters& counters);
// Dots as the dump writes them: whole numbers bare, others to 2 decimals.
std::string format_dots(double dots);
