#include "cli/command_line.h"

#include <string>

#include "cli/fatal_error.h"
#include "layout/page_geometry.h"

namespace {

// "該当するファイルが無い (" and ")": the pattern goes between them as typed.
constexpr std::string_view no_match_before =
    "\x8aY\x93\x96\x82\xb7\x82\xe9\x83t\x83@\x83"
    "C\x83\x8b\x82\xaa\x96\xb3\x82\xa2 (";
constexpr std::string_view no_match_after = ")";

// The argument that ends the options.
constexpr std::string_view options_end_marker = "--";

// Options that store a number read from their value; what names the values
// in a reason ("'-R11': columns are 1 to 10").
struct ValueOption {
  char letter;
  int16_t low;
  int16_t high;
  int16_t PrintSettings::*field;
  std::string_view what;
};
constexpr ValueOption value_options[] = {
    {'C', 1, 999, &PrintSettings::copies, "copies"},
    {'R', 1, 10, &PrintSettings::columns, "columns"},
    {'L', 1, 5, &PrintSettings::tiers, "tiers"},
    {'Y', 0, 300, &PrintSettings::lines_per_tier, "lines per tier"},
    {'I', 35, 240, &PrintSettings::char_size, "character sizes"},
    {'T', 1, 99, &PrintSettings::tab_size, "tab sizes"},
};

// Options that store a code read from their value: the digit is the code.
constexpr int16_t max_sort_order = static_cast<int16_t>(SortOrder::by_extension);
constexpr int16_t max_header_mode = static_cast<int16_t>(HeaderMode::per_column);

// Options that set or clear a flag and ignore whatever follows their letter.
struct FlagOption {
  char letter;
  bool PrintSettings::*field;
  bool value;
};
constexpr FlagOption flag_options[] = {
    {'E', &PrintSettings::run_setup, false},
    {'N', &PrintSettings::line_numbers, true},
    {'Z', &PrintSettings::caret_controls, false},
    {'U', &PrintSettings::print_title, false},
};

// Options that choose the paper source and ignore whatever follows their letter.
struct SourceOption {
  char letter;
  PaperSource source;
};
constexpr SourceOption source_options[] = {
    {'1', PaperSource::hopper_1},
    {'2', PaperSource::hopper_2},
    {'M', PaperSource::manual_feed},
};

// -X counts half-width characters; line_width holds full-width units, so an
// odd count is raised to the next even one: (n + 1) / 2.
constexpr int16_t max_line_width_option = 600;
constexpr int16_t max_preset = 9;

constexpr std::string_view presets_what = "presets";

// "'ARG': rule", the reason of a bad option.
std::string broken_rule(std::string_view argument, std::string_view rule) {
  std::string reason = "'";
  reason.append(argument).append("': ").append(rule);
  return reason;
}

[[noreturn]] void unknown_function(Console& console, std::string_view word) {
  bad_option(console, std::string("unknown function '")
                          .append(word)
                          .append("': the functions are P, M and C with a preset 0 to 9, "
                                  "L, O and U"));
}

[[noreturn]] void invalid_option(Console& console, std::string_view argument) {
  bad_option(console, std::string("invalid option '").append(argument).append("'"));
}

// -F: each sub-letter clears one break flag; both cases are accepted as they stand.
void read_break_letters(Console& console, std::string_view option, std::string_view letters,
                        PrintSettings& settings) {
  for (const char letter : letters) {
    if (letter == 'A' || letter == 'a') {
      settings.break_on_asm_marker = false;
    } else if (letter == 'C' || letter == 'c') {
      settings.break_on_c_marker = false;
    } else if (letter == 'F' || letter == 'f') {
      settings.break_on_form_feed = false;
    } else {
      bad_option(console, broken_rule(option, "-F takes the letters A, C and F"));
    }
  }
}

// -A4T, -B5L, -PY...: option letter, a size digit for A and B, one orientation
// letter, and nothing after it. rest is what follows the option letter.
void read_paper_option(Console& console, std::string_view option, char letter,
                       std::string_view rest, PrintSettings& settings) {
  const auto bad_paper = [&console, option]() {
    bad_option(console, broken_rule(option,
                                    "paper is -A4, -A5, -B4, -B5 or -P, then T or P (portrait) "
                                    "or Y or L (landscape)"));
  };
  PaperSize paper_size = PaperSize::postcard;
  if (letter != 'P') {
    if (rest.empty() || (rest[0] != '4' && rest[0] != '5')) bad_paper();
    const bool size_5 = rest[0] == '5';
    if (letter == 'A') {
      paper_size = size_5 ? PaperSize::a5 : PaperSize::a4;
    } else {
      paper_size = size_5 ? PaperSize::b5 : PaperSize::b4;
    }
    rest.remove_prefix(1);
  }
  if (rest.size() != 1) bad_paper();
  const char orientation = fold_case(rest[0]);
  if (orientation == 'T' || orientation == 'P') {
    settings.orientation = Orientation::portrait;
  } else if (orientation == 'Y' || orientation == 'L') {
    settings.orientation = Orientation::landscape;
  } else {
    bad_paper();
  }
  settings.paper_size = paper_size;
}

void read_option(Console& console, std::string_view option, PrintSettings& settings,
                 std::string& size_argument) {
  if (option.size() < 2) invalid_option(console, option);
  const char letter = fold_case(option[1]);
  const std::string_view value = option.substr(2);
  for (const ValueOption& v : value_options) {
    if (v.letter == letter) {
      settings.*v.field = parse_number(console, value, v.low, v.high, option, v.what);
      if (letter == 'I') size_argument = option;
      return;
    }
  }
  for (const FlagOption& f : flag_options) {
    if (f.letter == letter) {
      settings.*f.field = f.value;
      return;
    }
  }
  for (const SourceOption& o : source_options) {
    if (o.letter == letter) {
      settings.paper_source = o.source;
      return;
    }
  }
  switch (letter) {
    case 'S':
      settings.sort_order = static_cast<SortOrder>(
          parse_number(console, value, 0, max_sort_order, option, "sort orders"));
      return;
    case 'H':
      settings.header_mode = static_cast<HeaderMode>(
          parse_number(console, value, 0, max_header_mode, option, "header modes"));
      return;
    case 'X':
      settings.line_width = static_cast<int16_t>(
          (parse_number(console, value, 0, max_line_width_option, option,
                        "half-width characters per line") +
           1) /
          2);
      return;
    case 'G':
      select_preset(settings, parse_number(console, value, 0, max_preset, option, presets_what));
      return;
    case 'F':
      read_break_letters(console, option, value, settings);
      return;
    case 'A':
    case 'B':
    case 'P':
      read_paper_option(console, option, letter, value, settings);
      return;
    default:
      invalid_option(console, option);
  }
}

// "--printer DEST" or "--printer=DEST" at args[i]: false when it is
// neither. Otherwise i stands on its last argument, and printer is DEST, or
// reason says what is wrong with it.
constexpr std::string_view printer_option = "--printer";
bool read_printer_option(const std::vector<std::string>& args, std::size_t& i,
                         std::string& printer, std::string& reason) {
  const std::string_view argument = args[i];
  if (argument == printer_option) {
    if (i + 1 >= args.size()) {
      reason = "'--printer' needs a printer after it";
      return true;
    }
    printer = args[++i];
  } else if (argument.substr(0, printer_option.size() + 1) == "--printer=") {
    printer = argument.substr(printer_option.size() + 1);
  } else {
    return false;
  }
  if (printer.empty()) reason = broken_rule(args[i], "the printer name is empty");
  return true;
}

}  // namespace

char fold_case(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32) : byte;
}

int16_t parse_number(Console& console, std::string_view text, int16_t low, int16_t high,
                     std::string_view argument, std::string_view what) {
  if (text.empty()) return low;
  const auto out_of_rule = [&]() {
    bad_option(console, broken_rule(argument.empty() ? text : argument,
                                    std::string(what)
                                        .append(" are ")
                                        .append(std::to_string(low))
                                        .append(" to ")
                                        .append(std::to_string(high))));
  };
  // The value stops growing once it is past every 16-bit bound, so a long
  // digit string is still rejected by the range test.
  constexpr int32_t past_any_bound = 100000;
  int32_t value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') out_of_rule();
    value = value * 10 + (digit - '0');
    if (value > past_any_bound) value = past_any_bound;
  }
  if (value < low || value > high) out_of_rule();
  return static_cast<int16_t>(value);
}

Function read_function_word(Console& console, std::string_view word, PrintSettings& settings) {
  if (word.empty()) unknown_function(console, word);
  const std::string_view rest = word.substr(1);
  switch (fold_case(word[0])) {
    case 'C':
    case 'M':
    case 'P': {
      select_preset(settings, parse_number(console, rest, 0, max_preset, word, presets_what));
      const char letter = fold_case(word[0]);
      return letter == 'C'   ? Function::report
             : letter == 'M' ? Function::mode_set
                             : Function::print;
    }
    case 'L':
      if (!rest.empty()) bad_option(console, broken_rule(word, "L takes nothing after it"));
      return Function::preset_list;
    case 'O':
      return Function::options_screen;
    case 'U':
      return Function::history_screen;
    default:
      unknown_function(console, word);
  }
}

// The argument that stands for standard input.
constexpr std::string_view standard_input_argument = "-";

void read_pattern(Console& console, std::string_view pattern, FileList& files) {
  const PatternResult result = pattern == standard_input_argument
                                   ? add_standard_input(files)
                                   : add_file_pattern(files, pattern);
  switch (result) {
    case PatternResult::added:
      return;
    case PatternResult::failed:
      fatal_error_with_arg(console, no_match_before, pattern, no_match_after,
                           no_match_reason(files, pattern));
  }
}

void read_argument(Console& console, std::string_view argument, PrintSettings& settings,
                   FileList& files, std::string& size_argument) {
  if (!argument.empty() && argument[0] == '-' && argument != standard_input_argument) {
    read_option(console, argument, settings, size_argument);
  } else {
    read_pattern(console, argument, files);
  }
}

// Only the twelve sizes the layout knows.
void check_char_size(Console& console, const PrintSettings& settings,
                     std::string_view size_argument) {
  if (find_char_size_class(settings.char_size) != nullptr) return;
  const std::string argument =
      size_argument.empty() ? "-I" + std::to_string(settings.char_size) : std::string(size_argument);
  bad_option(console, broken_rule(argument,
                                  "character sizes are 35, 45, 50, 60, 70, 90, 105, 120, 140, "
                                  "180, 210 and 240"));
}

RunRequest read_run_request(Console& console, const std::vector<std::string>& args) {
  RunRequest request;
  std::string printer_reason;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string printer;
    std::string reason;
    if (args[i] == options_end_marker) {
      request.args.insert(request.args.end(), args.begin() + static_cast<std::ptrdiff_t>(i),
                          args.end());
      break;
    }
    if (args[i] == "--help" || args[i] == "--version") {
      // The first of them decides.
      if (request.info == RunRequest::Info::none) {
        request.info = args[i] == "--help" ? RunRequest::Info::help : RunRequest::Info::version;
      }
    } else if (read_printer_option(args, i, printer, reason)) {
      if (reason.empty()) {
        request.printer = printer;
      } else if (printer_reason.empty()) {
        printer_reason = reason;
      }
    } else {
      request.args.push_back(args[i]);
    }
  }
  // A bad --printer is a bad command line unless help or the version is asked for.
  if (!printer_reason.empty() && request.info == RunRequest::Info::none) {
    bad_option(console, printer_reason);
  }
  return request;
}

Function read_command_line(Console& console, const std::vector<std::string>& args,
                           PrintSettings& settings, FileList& files) {
  const Function function = read_function_word(console, args.at(0), settings);
  if (function != Function::report && function != Function::mode_set &&
      function != Function::print) {
    return function;  // nothing after L, O or U is read
  }
  reset_file_list(files);
  // A shell expands * into names such as -C999: after "--" every argument
  // is a pattern, whatever it begins with.
  bool options_ended = false;
  std::string size_argument;  // the last -I, for the size test
  for (size_t i = 1; i < args.size(); ++i) {
    if (options_ended) {
      read_pattern(console, args[i], files);
    } else if (args[i] == options_end_marker) {
      options_ended = true;
    } else {
      read_argument(console, args[i], settings, files, size_argument);
    }
  }
  check_char_size(console, settings, size_argument);
  return function;
}

int32_t chars_per_page(const PrintSettings& settings) {
  // Each factor wraps at 16 bits as the report's arithmetic does.
  const int16_t columns_wide = static_cast<int16_t>(settings.columns * settings.line_width);
  const int16_t across = static_cast<int16_t>(columns_wide * 2);
  const int16_t down = static_cast<int16_t>(settings.lines_per_tier * settings.tiers);
  return static_cast<int32_t>(across) * static_cast<int32_t>(down);
}
