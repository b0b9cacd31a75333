#include "cli/formprnt_main.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "cli/command_line.h"
#include "cli/fatal_error.h"
#include "cli/screens.h"
#include "files/file_list.h"
#include "layout/control_sequences.h"
#include "layout/page_geometry.h"
#include "layout/print_settings.h"
#include "layout/run_messages.h"
#include "run/print_run.h"

namespace {
// "定型印刷ツール for FORMPRNT  V02L01\n" and the line break of the line write.
constexpr std::string_view title_line =
    "\x92\xe8\x8c^\x88\xf3\x8d\xfc\x83"
    "c\x81[\x83\x8b for FORMPRNT  V02L01\n\n";

// M and P from the command line to the print run.
int print_with_layout(Function function, PrintSettings& settings, FileList& files,
                      const Environment& env, Console& console) {
  const PageGeometry geometry = compute_layout(settings);
  const std::vector<std::string> setup = setup_sequences(settings, geometry);
  const PageTitleFormat title_format = page_title_format(settings);
  PrintJob job{settings, geometry, setup, title_format, files};
  return print_run(function, job, env, console);
}

// The run after the title line; an abort while reading the command line
// comes out as a RunEnd.
int run_command(const std::vector<std::string>& all_args, const Environment& given_env,
                Console& console) {
  const RunRequest request = read_run_request(console, all_args);
  if (request.info == RunRequest::Info::help) return show_help(console);
  if (request.info == RunRequest::Info::version) return 0;  // the title line carries it
  Environment env = given_env;
  if (!request.printer.empty()) env.printer_path = request.printer;
  const std::vector<std::string>& args = request.args;
  if (args.empty()) return show_usage_screen(console);
  PrintSettings settings;
  // 256 entries of three strings: kept off the stack.
  auto files = std::make_unique<FileList>();
  files->utf8_paths = env.utf8_locale;
  const Function function = read_command_line(console, args, settings, *files);
  switch (function) {
    case Function::preset_list:
      return print_preset_list(console, settings);
    case Function::options_screen:
      return show_options_screen(console);
    case Function::history_screen:
      return show_history_screen(console);
    case Function::report: {
      const PageGeometry geometry = compute_layout(settings);
      return print_settings_report(console, settings, geometry, chars_per_page(settings),
                                   files->files.count);
    }
    case Function::mode_set:
    case Function::print:
      return print_with_layout(function, settings, *files, env, console);
  }
  return 0;
}
}  // namespace

int formprnt_main(const std::vector<std::string>& args, const Environment& env, Console& console) {
  console_text(console, title_line);
  int status = 0;
  try {
    status = run_command(args, env, console);
  } catch (const RunEnd& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    // Wherever it ran out (the file list, the printer, the reader), the
    // objects of the run are gone by now, their files closed.
    report_memory_overflow(console);
    status = 1;
  }
  // Console text that could not be written makes a failed run, whatever
  // the run did otherwise.
  console_flush(console);
  if (!console.write_failed) return status;
  std::string reason = "cannot write to standard output";
  if (console.write_error != 0) reason.append(": ").append(std::strerror(console.write_error));
  console_reason(console, reason);
  return 1;
}
