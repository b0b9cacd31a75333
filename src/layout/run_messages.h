// The console texts that the command line and the print run both write:
// the form of a fatal message, the one-line summary of the settings (the L
// list, the print run), the names of the paper, orientation and source, and
// the warnings about the layout (the C report, the print run). Shift-JIS.
#pragma once

#include <cstdint>
#include <string_view>

#include "layout/print_settings.h"
#include "platform/console.h"

// Writes "FORMPRNT:" and the message, without a line break, and flushes:
// how a run that fails says why. The run then ends with status 1.
void print_fatal_message(Console& console, std::string_view message);
// An allocation that failed, wherever it was: the fatal message "memory
// overflow" and its reason on standard error. Allocates nothing itself on a
// console that is not a terminal.
void report_memory_overflow(Console& console);
// The same for a message that embeds an outside argument (a pattern, a
// path), which is written as it stands.
void print_fatal_message(Console& console, std::string_view before, std::string_view arg,
                         std::string_view after);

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

// "Ａ４" ... "ハガキ", "縦" or "横", "ホッパ１" ... "手差し". The command line
// only ever stores values inside the tables; anything else shows as
// nothing rather than reading past their end.
std::string_view paper_name(PaperSize paper);
std::string_view orientation_name(Orientation orientation);
std::string_view source_name(PaperSource source);

// line_width's full-width units as half-width positions, in 16 bits like
// the field: what the summary and the report show.
inline int16_t half_width_positions(int16_t line_width) {
  return static_cast<int16_t>(line_width * 2);
}

// "%s%s  %3d/10ポ  %3d字×%3d行 (%dx%d段)\n" from the settings.
void print_summary_line(Console& console, const PrintSettings& settings);
