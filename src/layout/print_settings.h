// The input of one run: what the function word asks for, the settings
// record and the ten preset formats. Written by the command line and by
// compute_layout (a 0 line_width or lines_per_tier becomes the derived
// value); read by everything else.
#pragma once

#include <cstdint>

// What the function word asks for.
enum class Function : uint8_t {
  report,          // C
  mode_set,        // M
  print,           // P
  preset_list,     // L
  options_screen,  // O
  history_screen,  // U
};

// Every field is 16-bit signed: the layout arithmetic is defined on that width.
struct PrintSettings {
  int16_t copies = 1;          // 1..999
  int16_t paper_size = 0;      // 0 A4, 1 A5, 2 B4, 3 B5, 4 postcard
  int16_t orientation = 0;     // 0 portrait, 1 landscape
  int16_t paper_source = 0;    // 0 hopper 1, 1 hopper 2, 2 manual feed
  int16_t char_size = 105;     // tenths of a point
  int16_t columns = 1;         // 1..10
  int16_t tiers = 1;           // 1..5
  int16_t line_width = 0;      // full-width units (two bytes each); 0: derived
  int16_t lines_per_tier = 0;  // 0: derived
  int16_t preset = 0;
  int16_t header_mode = 1;     // 0 per page, 1 per column (file banners)
  int16_t line_numbers = 0;
  int16_t tab_size = 8;        // 1..99
  int16_t sort_order = 2;      // 0 none, 1 by name, 2 by extension
  int16_t break_on_form_feed = 1;
  int16_t break_on_asm_marker = 1;
  int16_t break_on_c_marker = 1;
  int16_t caret_controls = 1;
  int16_t run_setup = 1;
  int16_t print_title = 1;
};

struct PresetFormat {
  int16_t char_size;
  int16_t columns;
  int16_t tiers;
  int16_t line_width;
  int16_t lines_per_tier;
  int16_t paper_size;
  int16_t orientation;
};

inline constexpr PresetFormat preset_formats[10] = {
    {105, 1, 1, 0, 0, 0, 0}, {120, 1, 1, 0, 0, 0, 0}, {90, 1, 1, 0, 0, 0, 0},
    {70, 1, 1, 0, 0, 0, 0},  {50, 2, 2, 0, 0, 0, 0},  {35, 3, 3, 0, 0, 0, 0},
    {70, 2, 1, 0, 0, 0, 1},  {60, 3, 1, 0, 0, 0, 1},  {35, 3, 2, 0, 0, 0, 1},
    {35, 5, 2, 0, 0, 0, 1},
};

// Copies row n (0..9, not tested) into the seven preset fields and stores n.
inline void select_preset(PrintSettings& settings, int16_t n) {
  const PresetFormat& row = preset_formats[n];
  settings.preset = n;
  settings.char_size = row.char_size;
  settings.columns = row.columns;
  settings.tiers = row.tiers;
  settings.line_width = row.line_width;
  settings.lines_per_tier = row.lines_per_tier;
  settings.paper_size = row.paper_size;
  settings.orientation = row.orientation;
}
