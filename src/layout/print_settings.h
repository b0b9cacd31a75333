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

// The coded settings. Their values are the codes the printer's paper-select
// sequence carries (paper_source, orientation) and the digits the command
// line reads (-S, -H); the names the screens show are kept in that order.
enum class PaperSize : int16_t { a4, a5, b4, b5, postcard };
enum class Orientation : int16_t { portrait, landscape };
enum class PaperSource : int16_t { hopper_1, hopper_2, manual_feed };
// per_page: the page title shows the path and date; per_column: each file
// begins at the top of a column with a banner.
enum class HeaderMode : int16_t { per_page, per_column };
enum class SortOrder : int16_t { none, by_name, by_extension };

// The numbers are 16-bit signed: the layout arithmetic is defined on that
// width.
struct PrintSettings {
  int16_t copies = 1;  // 1..999
  PaperSize paper_size = PaperSize::a4;
  Orientation orientation = Orientation::portrait;
  PaperSource paper_source = PaperSource::hopper_1;
  int16_t char_size = 105;     // tenths of a point
  int16_t columns = 1;         // 1..10
  int16_t tiers = 1;           // 1..5
  int16_t line_width = 0;      // full-width units (two bytes each); 0: derived
  int16_t lines_per_tier = 0;  // 0: derived
  int16_t preset = 0;
  HeaderMode header_mode = HeaderMode::per_column;
  bool line_numbers = false;
  int16_t tab_size = 8;  // 1..99
  SortOrder sort_order = SortOrder::by_extension;
  bool break_on_form_feed = true;
  bool break_on_asm_marker = true;
  bool break_on_c_marker = true;
  bool caret_controls = true;
  bool run_setup = true;
  bool print_title = true;

  bool operator==(const PrintSettings&) const = default;
};

struct PresetFormat {
  int16_t char_size;
  int16_t columns;
  int16_t tiers;
  int16_t line_width;
  int16_t lines_per_tier;
  PaperSize paper_size;
  Orientation orientation;
};

inline constexpr PresetFormat preset_formats[10] = {
    {105, 1, 1, 0, 0, PaperSize::a4, Orientation::portrait},
    {120, 1, 1, 0, 0, PaperSize::a4, Orientation::portrait},
    {90, 1, 1, 0, 0, PaperSize::a4, Orientation::portrait},
    {70, 1, 1, 0, 0, PaperSize::a4, Orientation::portrait},
    {50, 2, 2, 0, 0, PaperSize::a4, Orientation::portrait},
    {35, 3, 3, 0, 0, PaperSize::a4, Orientation::portrait},
    {70, 2, 1, 0, 0, PaperSize::a4, Orientation::landscape},
    {60, 3, 1, 0, 0, PaperSize::a4, Orientation::landscape},
    {35, 3, 2, 0, 0, PaperSize::a4, Orientation::landscape},
    {35, 5, 2, 0, 0, PaperSize::a4, Orientation::landscape},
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
