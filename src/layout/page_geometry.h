// Page geometry: from paper, orientation, character size, columns, tiers,
// line width and lines per tier to the print area, pitches, cell sizes and
// the two spacing warnings. Lengths are dots of the 400-dpi printer except
// the character pitches, which count in pitch units of magnification/2 dots.
#pragma once

#include <cstdint>

#include "cli/print_settings.h"

struct PaperSpec {
  int16_t width;   // dots across, portrait sense
  int16_t height;  // dots down, portrait sense
  const char* select_format;  // printf format of the paper-select sequence
};

inline constexpr PaperSpec paper_table[5] = {
    {3228, 4598, "\x1bQ0;4;%d;%d!@"},  // A4
    {2252, 3228, "\x1bQ0;5;%d;%d!@"},  // A5
    {3968, 5652, "\x1bQ1;4;%d;%d!@"},  // B4
    {2788, 3968, "\x1bQ1;5;%d;%d!@"},  // B5
    {1496, 2252, "\x1bQ4;;%d;%d!@"},   // postcard
};

// 16-bit signed throughout: the arithmetic of the layout is defined on it.
struct PageGeometry {
  int16_t area_width = 0;
  int16_t area_height = 0;
  int16_t left_offset = 0;
  int16_t top_offset = 0;
  int16_t magnification = 0;   // 1, 2 or 4
  int16_t std_char_pitch = 0;  // pitch units: 40, 50, 60 or 72
  int16_t std_line_pitch = 0;  // dots
  int16_t char_pitch = 0;      // pitch units, even, 0..144
  int16_t line_pitch = 0;      // dots, 0..134
  int16_t column_width = 0;    // dots
  int16_t tier_height = 0;     // dots
  int16_t char_spacing_too_narrow = 0;
  int16_t line_spacing_too_narrow = 0;
};

// Derives the geometry and replaces a 0 line_width or lines_per_tier in
// settings by its derived value.
PageGeometry compute_layout(PrintSettings& settings);
