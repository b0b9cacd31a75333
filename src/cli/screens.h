// The console output of the front end that is not an error: the usage,
// options and history screens, the one-line summary, the preset list (L)
// and the settings report (C).
#pragma once

#include <cstdint>

#include "cli/print_settings.h"
#include "layout/page_geometry.h"
#include "platform/console.h"

void show_usage_screen(Console& console);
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
