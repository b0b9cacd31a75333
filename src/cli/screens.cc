// Placeholder until the screens are written: they show nothing yet.
#include "cli/screens.h"

#include "cli/fatal_error.h"

void show_usage_screen(Console&) {}
void show_options_screen(Console&) {}
void show_history_screen(Console&) {}
void print_summary_line(Console&, const PrintSettings&) {}
void print_preset_list(Console&, PrintSettings&) {}
void print_settings_report(Console&, const PrintSettings&, const PageGeometry&, int32_t, int16_t) {
  end_run(0);
}
