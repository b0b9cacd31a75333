// The console output of the front end that is not an error: the usage,
// options and history screens, the preset list (L) and the settings report
// (C). The summary line and the warnings they share with the print run are
// layout/run_messages'. The texts are Shift-JIS; the console decides
// how they reach the user.
#pragma once

#include <cstdint>
#include <string_view>

#include "layout/page_geometry.h"
#include "layout/print_settings.h"
#include "platform/console.h"

// One entry of a constant screen: a line of text (an empty text gives an
// empty line), the key wait, or the end marker that closes the list.
struct ScreenEntry {
  enum Kind : uint8_t { line, key_wait, end };
  Kind kind;
  std::string_view text;  // Shift-JIS, without the line break; lines only
};

// Leaves an empty line, writes "何かキーを押して下さい", waits for one key
// and ends the prompt line.
inline constexpr ScreenEntry key_wait_entry{ScreenEntry::key_wait, {}};
inline constexpr ScreenEntry end_of_screen{ScreenEntry::end, {}};

// Writes the entries of screen up to its end marker.
void print_text_list(Console& console, const ScreenEntry* screen);

// Each screen returns the run's exit status: 0, the screens end well.
int show_usage_screen(Console& console);
// Stops for a key after its first page.
int show_options_screen(Console& console);
int show_history_screen(Console& console);
// --help: the usage screen, then the options screen without its key wait.
int show_help(Console& console);

// L: applies each preset in turn to settings and writes "P%d : " and its
// summary (print_summary_line).
int print_preset_list(Console& console, PrintSettings& settings);
// C: the report and its warnings; status 0, also with warnings.
int print_settings_report(Console& console, const PrintSettings& settings,
                          const PageGeometry& geometry, int32_t chars_per_page, int32_t file_count);
