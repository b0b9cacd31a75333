// The console output of the front end that is not an error: the usage,
// options and history screens, the one-line summary, the preset list (L)
// and the settings report (C). The texts are Shift-JIS; the console decides
// how they reach the user.
#pragma once

#include <cstdint>
#include <string_view>

#include "layout/print_settings.h"
#include "layout/page_geometry.h"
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

// The two spacing warnings, each with its line break: shown by the settings
// report and, as the reason it stops, by the print run.
// "【警告】:字間隔が狭すぎます\n"
inline constexpr std::string_view char_spacing_warning =
    "\x81y\x8cx\x8d\x90\x81z:\x8e\x9a\x8a\xd4\x8au\x82\xaa\x8b\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7\n";
// "【警告】:行間隔が狭すぎます\n"
inline constexpr std::string_view line_spacing_warning =
    "\x81y\x8cx\x8d\x90\x81z:\x8ds\x8a\xd4\x8au\x82\xaa\x8b\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7\n";

// "【警告】:行内字数または段内行数が0以下です\n": a final line_width or
// lines_per_tier below 1. Shown by the settings report and, as the reason it
// stops, by the print run.
inline constexpr std::string_view no_room_warning =
    "\x81y\x8cx\x8d\x90\x81z:\x8ds\x93\xe0\x8e\x9a\x90\x94\x82\xdc\x82\xbd\x82\xcd\x92i\x93\xe0\x8ds"
    "\x90\x94\x82\xaa"
    "0\x88\xc8\x89\xba\x82\xc5\x82\xb7\n";

void show_usage_screen(Console& console);
// Stops for a key after its first page.
void show_options_screen(Console& console);
void show_history_screen(Console& console);

// "%s%s  %3d/10ポ  %3d字×%3d行 (%dx%d段)\n" from the settings.
void print_summary_line(Console& console, const PrintSettings& settings);
// L: applies each preset in turn to settings and writes "P%d : " and its summary.
void print_preset_list(Console& console, PrintSettings& settings);
// C: the report, its warnings, then the end of the run with status 0.
[[noreturn]] void print_settings_report(Console& console, const PrintSettings& settings,
                                        const PageGeometry& geometry, int32_t chars_per_page,
                                        int16_t file_count);
