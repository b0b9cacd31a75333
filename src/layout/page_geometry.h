// Page geometry: from paper, orientation, character size, columns, tiers,
// line width and lines per tier to the print area, pitches, cell sizes and
// the two spacing warnings. Lengths are dots of the 400-dpi printer except
// the character pitches, which count in pitch units of magnification/2 dots.
#pragma once

#include <cstdint>

#include "layout/print_settings.h"

struct PaperSpec {
  int16_t width;              // dots across, portrait sense
  int16_t height;             // dots down, portrait sense
  const char* select_format;  // printf format of the paper-select sequence:
                              // paper_source, then orientation
};

// By PaperSize.
inline constexpr PaperSpec paper_table[5] = {
    {3228, 4598, "\x1bQ0;4;%d;%d!@"},  // A4
    {2252, 3228, "\x1bQ0;5;%d;%d!@"},  // A5
    {3968, 5652, "\x1bQ1;4;%d;%d!@"},  // B4
    {2788, 3968, "\x1bQ1;5;%d;%d!@"},  // B5
    {1496, 2252, "\x1bQ4;;%d;%d!@"},   // postcard (the empty parameter is part of it)
};
inline const PaperSpec& paper_spec(PaperSize paper) {
  return paper_table[static_cast<int16_t>(paper)];
}

// The twelve character sizes the command line admits. The standard pitch
// (pitch units) names the font class; the standard line pitch in dots is
// magnification * std_char_pitch / 2.
struct CharSizeClass {
  int16_t char_size;       // tenths of a point
  int16_t std_char_pitch;  // 40, 50, 60 or 72
  int16_t magnification;   // 1, 2 or 4
};

inline constexpr CharSizeClass char_size_classes[12] = {
    {35, 40, 1},  {45, 50, 1},  {50, 60, 1},  {60, 72, 1},  {70, 40, 2},  {90, 50, 2},
    {105, 60, 2}, {120, 72, 2}, {140, 40, 4}, {180, 50, 4}, {210, 60, 4}, {240, 72, 4},
};

// The row of char_size, or nullptr when the size is not one of the twelve.
const CharSizeClass* find_char_size_class(int16_t char_size);

// The lengths and pitches are 16-bit signed: the arithmetic of the layout is
// defined on that width.
struct PageGeometry {
  int16_t area_width = 0;               // dots: the paper's extent across less 80
  int16_t area_height = 0;              // dots: the paper's extent down less 80
  int16_t left_offset = 0;              // dots: 300 portrait, 80 landscape
  int16_t top_offset = 0;               // dots: 80 portrait, 330 landscape
  int16_t magnification = 0;            // 1, 2 or 4
  int16_t std_char_pitch = 0;           // pitch units: 40, 50, 60 or 72
  int16_t std_line_pitch = 0;           // dots
  int16_t char_pitch = 0;               // pitch units, even, 0..144
  int16_t line_pitch = 0;               // dots, 0..134
  int16_t column_width = 0;             // dots
  int16_t tier_height = 0;              // dots
  bool char_spacing_too_narrow = false;  // the fitted character pitch is below standard
  bool line_spacing_too_narrow = false;  // the fitted line pitch is below standard
};

// Derives the geometry and replaces a 0 line_width or lines_per_tier in
// settings by its derived value (which can be 0 or negative for large
// characters in narrow cells; no warning is raised for that). Expects the
// ranges the command line admits: paper_size 0..4, orientation 0..1, one of
// the twelve char sizes, columns 1..10, tiers 1..5, line_width and
// lines_per_tier 0..300. Never fails and prints nothing.
PageGeometry compute_layout(PrintSettings& settings);
