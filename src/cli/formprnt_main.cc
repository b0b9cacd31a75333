#include "cli/formprnt_main.h"

#include <memory>

#include "cli/command_line.h"
#include "cli/fatal_error.h"
#include "layout/print_settings.h"
#include "cli/screens.h"
#include "files/file_list.h"
#include "layout/control_sequences.h"
#include "layout/page_geometry.h"
#include "run/print_run.h"

namespace {
// "定型印刷ツール for FORMPRNT  V02L01\n" and the line break of the line write.
constexpr std::string_view title_line =
    "\x92\xe8\x8c^\x88\xf3\x8d\xfc\x83"
    "c\x81[\x83\x8b for FORMPRNT  V02L01\n\n";

// C, M and P from the command line to the report or the print run.
[[noreturn]] void report_or_print(Function function, PrintSettings& settings, FileList& files,
                                  const Environment& env, Console& console) {
  const PageGeometry geometry = compute_layout(settings);
  const std::vector<std::string> setup = setup_sequences(settings, geometry);
  const std::string title_format = page_title_format(settings);
  const int32_t page_chars = chars_per_page(settings);
  if (function == Function::report) {
    print_settings_report(console, settings, geometry, page_chars, files.files.count);
  }
  PrintJob job{settings, geometry, setup, title_format, files};
  print_run(static_cast<int16_t>(function), job, env, console);
}
}  // namespace

int formprnt_main(const std::vector<std::string>& args, const Environment& env, Console& console) {
  try {
    console_text(console, title_line);
    if (args.empty()) {
      show_usage_screen(console);
      end_run(0);
    }
    PrintSettings settings;
    // 256 entries of three strings: kept off the stack.
    auto files = std::make_unique<FileList>();
    files->utf8_paths = env.utf8_locale;
    const Function function = read_command_line(console, args, settings, *files);
    switch (function) {
      case Function::preset_list:
        print_preset_list(console, settings);
        end_run(0);
      case Function::options_screen:
        show_options_screen(console);
        end_run(0);
      case Function::history_screen:
        show_history_screen(console);
        end_run(0);
      case Function::report:
      case Function::mode_set:
      case Function::print:
        report_or_print(function, settings, *files, env, console);
    }
    end_run(0);
  } catch (const RunEnd& end) {
    // Console text that could not be written makes a failed run, whatever
    // the run did otherwise.
    console_flush(console);
    return console.write_failed ? 1 : end.status;
  }
}
