#include "run/print_run.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compose/composer.h"
#include "compose/page_image.h"
#include "compose/source_printing.h"
#include "layout/run_messages.h"
#include "platform/command_interpreter.h"
#include "platform/printer_device.h"
#include "platform/text_reader.h"

namespace {

// "SETUP LST M1 PF D2": the system's printer set-up command, fixed arguments.
constexpr char setup_command[] = "SETUP LST M1 PF D2";

// "【警告】:列段数は指定できません\n"
constexpr std::string_view columns_warning =
    "\x81y\x8cx\x8d\x90\x81z:\x97\xf1\x92i\x90\x94\x82\xcd\x8ew\x92\xe8\x82\xc5\x82\xab\x82\xdc\x82"
    "\xb9\x82\xf1\n";
// "【警告】:印刷するファイルがありません\n"
constexpr std::string_view no_files_warning =
    "\x81y\x8cx\x8d\x90\x81z:\x88\xf3\x8d\xfc\x82\xb7\x82\xe9\x83t\x83@\x83"
    "C\x83\x8b\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";
// "プリンタ制御方式を初期化します.\n"
constexpr std::string_view setup_announcement =
    "\x83v\x83\x8a\x83\x93\x83^\x90\xa7\x8c\xe4\x95\xfb\x8e\xae\x82\xf0\x8f\x89\x8a\xfa\x89\xbb\x82"
    "\xb5\x82\xdc\x82\xb7.\n";
// "プリンタ印刷モード設定\n"
constexpr std::string_view mode_announcement =
    "\x83v\x83\x8a\x83\x93\x83^\x88\xf3\x8d\xfc\x83\x82\x81[\x83h\x90\xdd\x92\xe8\n";
// "%d個のファイルを印刷します\n", after the number
constexpr std::string_view file_count_suffix =
    "\x8c\xc2\x82\xcc\x83t\x83@\x83"
    "C\x83\x8b\x82\xf0\x88\xf3\x8d\xfc\x82\xb5\x82\xdc\x82\xb7\n";
// "プリンタを開けない (%s)"
constexpr std::string_view printer_open_failure = "\x83v\x83\x8a\x83\x93\x83^\x82\xf0\x8aJ\x82\xaf\x82\xc8\x82\xa2 (";
// "全てのファイルの印刷が終了しました\n"
constexpr std::string_view final_message =
    "\x91S\x82\xc4\x82\xcc\x83t\x83@\x83"
    "C\x83\x8b\x82\xcc\x88\xf3\x8d\xfc\x82\xaa\x8fI\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";
constexpr std::string_view printer_error = "printer error\n";

// The reasons on standard error of the runs that stop before the printer.
constexpr std::string_view char_spacing_reason =
    "the characters are closer than the printer's standard pitch; use fewer characters per "
    "line (-X), fewer columns (-R) or a smaller character size (-I)";
constexpr std::string_view line_spacing_reason =
    "the lines are closer than the printer's standard pitch; use fewer lines per tier (-Y), "
    "fewer tiers (-L) or a smaller character size (-I)";
constexpr std::string_view no_room_reason =
    "the cells leave no room for a character or a line; use fewer columns (-R) or tiers (-L), "
    "or a smaller character size (-I)";

// False, with the fatal message on the console and its reason, when the
// device cannot be opened.
bool open_or_report(PrinterStream& printer, PrinterDevice& device, Console& console) {
  if (open_printer(printer, device)) return true;
  print_fatal_message(console, printer_open_failure, device.path, ")");
  console_reason(console, device.open_failure.empty() ? "cannot open the printer " + device.path
                                                      : device.open_failure);
  return false;
}

// "printer error" on the console, and why on standard error.
void report_printer_error(Console& console, const PrinterDevice& device,
                          const std::string& failure) {
  console_text(console, printer_error);
  console_reason(console, device.path + ": printer error: " +
                              (failure.empty() ? std::string("write failed") : failure));
}

// The files of the sorted list as the composition takes them: each path as
// the console and the paper show it, the name to open, the date.
std::vector<SourceFile> source_files(const FileList& files, bool utf8_locale) {
  TextReadOptions read_options;
  read_options.convert_utf8 = utf8_locale;
  read_options.watch_utf8 = !utf8_locale;
  std::vector<SourceFile> sources;
  sources.reserve(static_cast<std::size_t>(files.files.count));
  bool input_read = false;  // standard input is read once; a later "-" finds its end
  for (int file_index = 0; file_index < files.files.count; ++file_index) {
    std::string path = build_path(files, file_index);
    std::string paper_path = path_for_paper(path, utf8_locale);
    sources.push_back({build_open_path(files, file_index), std::move(path), std::move(paper_path),
                       format_file_date(files.files, file_index), read_options});
    if (files.files.entries[file_index].standard_input) {
      sources.back().standard_input = true;
      sources.back().input_at_end = input_read;
      input_read = true;
    }
  }
  return sources;
}

// The warnings of the settings and the file list; the run's status when one
// of them ends the run before anything is printed.
std::optional<int> status_of_refused_settings(Function function, const PrintJob& job,
                                              Console& console) {
  const PrintSettings& settings = job.settings;
  if (job.geometry.char_spacing_too_narrow) {
    console_text(console, char_spacing_warning);
    console_reason(console, char_spacing_reason);
    return 1;
  }
  if (job.geometry.line_spacing_too_narrow) {
    console_text(console, line_spacing_warning);
    console_reason(console, line_spacing_reason);
    return 1;
  }
  if (function == Function::mode_set && (settings.columns != 1 || settings.tiers != 1)) {
    console_text(console, columns_warning);
  }
  if (function == Function::print && job.files.files.count == 0) {
    console_text(console, no_files_warning);
    return 0;
  }
  // Cells too small for a single character or line: nothing can be composed.
  // (Every other layout that passed the spacing checks fits the page image.)
  if (function == Function::print && !layout_fits_page_image(settings)) {
    console_text(console, no_room_warning);
    console_reason(console, no_room_reason);
    return 1;
  }
  return std::nullopt;
}

// The system's set-up command, announced first on the console.
void run_setup_command(const Environment& env, Console& console) {
  console_text(console, setup_announcement);
  console_text(console, setup_command);
  console_text(console, "\n");
  // The command writes to the same console; what we wrote must come first.
  console_flush(console);
  run_command_interpreter(env.command_interpreter, setup_command, env.search_path);
}

// The printout's title, and for P the files the printer must not be: they
// are known by now, and the printer's first open would cut such a file short
// before its turn came.
void describe_printout(PrinterDevice& device, Function function, const PrintJob& job) {
  const int count = job.files.files.count;
  device.job_title = printout_title(function == Function::print,
                                    count > 0 ? build_path(job.files, 0) : std::string(), count);
  if (function == Function::print) {
    for (int file_index = 0; file_index < count; ++file_index) {
      if (job.files.files.entries[file_index].standard_input) {
        device.protected_descriptors.push_back(0);
      } else {
        device.protected_paths.push_back(build_open_path(job.files, file_index));
      }
    }
  }
}

// The set-up list on an open of its own, closed before it returns so that
// its bytes are out before the pages' open. False, with the fatal message on
// the console, when the printer cannot be opened; why a write failed, in
// failure, when one did.
bool send_setup_list(const std::vector<std::string>& setup, PrinterDevice& device,
                     Console& console, bool& write_failed, std::string& failure) {
  PrinterStream stream;
  if (!open_or_report(stream, device, console)) return false;
  for (const std::string& entry : setup) printer_write(stream, entry);
  if (!flush_printer(stream)) {
    write_failed = true;
    failure = stream.failure;
  }
  return true;
}

}  // namespace

int print_run(Function function, PrintJob& job, const Environment& env, Console& console) {
  const PrintSettings& settings = job.settings;
  FileTable& table = job.files.files;

  print_summary_line(console, settings);
  if (const std::optional<int> status = status_of_refused_settings(function, job, console)) {
    return *status;
  }
  if (settings.run_setup) run_setup_command(env, console);
  console_text(console, mode_announcement);

  PrinterDevice device(env.printer_path);
  describe_printout(device, function, job);
  bool write_failed = false;
  std::string failure;  // why the first failed write failed
  if (!send_setup_list(job.setup, device, console, write_failed, failure)) return 1;
  // A printout the printer refused is a failed run; the messages stay.
  if (function == Function::mode_set) {
    if (!finish_printout(device, failure)) write_failed = true;
    if (write_failed) report_printer_error(console, device, failure);
    return write_failed ? 1 : 0;
  }

  if (settings.sort_order == SortOrder::by_name) {
    sort_by_name(table);
  } else if (settings.sort_order == SortOrder::by_extension) {
    sort_by_extension(table);
  }
  console_raw(console, std::to_string(table.count));
  console_text(console, file_count_suffix);

  PageImage image;
  if (!allocate_page_image(image, env.row_allocation_limit)) {
    report_memory_overflow(console);
    return 1;
  }

  PrinterStream printer;
  if (!open_or_report(printer, device, console)) return 1;
  const std::vector<SourceFile> sources = source_files(job.files, env.utf8_locale);
  Composer composer = make_composer(settings, image, printer, job.title_format);
  const bool every_file_whole = print_files(composer, console, sources);
  finish_output(composer);

  if (!flush_printer(printer) && !write_failed) {
    write_failed = true;
    failure = printer.failure;
  }
  if (!finish_printout(device, failure)) write_failed = true;
  if (write_failed) report_printer_error(console, device, failure);
  console_text(console, final_message);
  return every_file_whole && !write_failed ? 0 : 1;
}
