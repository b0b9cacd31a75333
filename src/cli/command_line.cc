#include "cli/command_line.h"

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

// Options that store a number read from their value.
struct ValueOption {
  char letter;
  int16_t low;
  int16_t high;
  int16_t PrintSettings::*field;
};
constexpr ValueOption value_options[] = {
    {'C', 1, 999, &PrintSettings::copies},     {'R', 1, 10, &PrintSettings::columns},
    {'L', 1, 5, &PrintSettings::tiers},        {'Y', 0, 300, &PrintSettings::lines_per_tier},
    {'I', 35, 240, &PrintSettings::char_size}, {'T', 1, 99, &PrintSettings::tab_size},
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

// -F: each sub-letter clears one break flag; both cases are accepted as they stand.
void read_break_letters(Console& console, std::string_view letters, PrintSettings& settings) {
  for (const char letter : letters) {
    if (letter == 'A' || letter == 'a') {
      settings.break_on_asm_marker = false;
    } else if (letter == 'C' || letter == 'c') {
      settings.break_on_c_marker = false;
    } else if (letter == 'F' || letter == 'f') {
      settings.break_on_form_feed = false;
    } else {
      bad_option(console);
    }
  }
}

// -A4T, -B5L, -PY...: option letter, a size digit for A and B, one orientation
// letter, and nothing after it. rest is what follows the option letter.
void read_paper_option(Console& console, char letter, std::string_view rest,
                       PrintSettings& settings) {
  PaperSize paper_size = PaperSize::postcard;
  if (letter != 'P') {
    if (rest.empty() || (rest[0] != '4' && rest[0] != '5')) bad_option(console);
    const bool size_5 = rest[0] == '5';
    if (letter == 'A') {
      paper_size = size_5 ? PaperSize::a5 : PaperSize::a4;
    } else {
      paper_size = size_5 ? PaperSize::b5 : PaperSize::b4;
    }
    rest.remove_prefix(1);
  }
  if (rest.size() != 1) bad_option(console);
  const char orientation = fold_case(rest[0]);
  if (orientation == 'T' || orientation == 'P') {
    settings.orientation = Orientation::portrait;
  } else if (orientation == 'Y' || orientation == 'L') {
    settings.orientation = Orientation::landscape;
  } else {
    bad_option(console);
  }
  settings.paper_size = paper_size;
}

void read_option(Console& console, std::string_view option, PrintSettings& settings) {
  if (option.size() < 2) bad_option(console);
  const char letter = fold_case(option[1]);
  const std::string_view value = option.substr(2);
  for (const ValueOption& v : value_options) {
    if (v.letter == letter) {
      settings.*v.field = parse_number(console, value, v.low, v.high);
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
      settings.sort_order = static_cast<SortOrder>(parse_number(console, value, 0, max_sort_order));
      return;
    case 'H':
      settings.header_mode =
          static_cast<HeaderMode>(parse_number(console, value, 0, max_header_mode));
      return;
    case 'X':
      settings.line_width =
          static_cast<int16_t>((parse_number(console, value, 0, max_line_width_option) + 1) / 2);
      return;
    case 'G':
      select_preset(settings, parse_number(console, value, 0, max_preset));
      return;
    case 'F':
      read_break_letters(console, value, settings);
      return;
    case 'A':
    case 'B':
    case 'P':
      read_paper_option(console, letter, value, settings);
      return;
    default:
      bad_option(console);
  }
}

}  // namespace

char fold_case(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32) : byte;
}

int16_t parse_number(Console& console, std::string_view text, int16_t low, int16_t high) {
  if (text.empty()) return low;
  // The value stops growing once it is past every 16-bit bound, so a long
  // digit string is still rejected by the range test.
  constexpr int32_t past_any_bound = 100000;
  int32_t value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') bad_option(console);
    value = value * 10 + (digit - '0');
    if (value > past_any_bound) value = past_any_bound;
  }
  if (value < low || value > high) bad_option(console);
  return static_cast<int16_t>(value);
}

Function read_function_word(Console& console, std::string_view word, PrintSettings& settings) {
  if (word.empty()) bad_option(console);
  const std::string_view rest = word.substr(1);
  switch (fold_case(word[0])) {
    case 'C':
    case 'M':
    case 'P': {
      select_preset(settings, parse_number(console, rest, 0, max_preset));
      const char letter = fold_case(word[0]);
      return letter == 'C'   ? Function::report
             : letter == 'M' ? Function::mode_set
                             : Function::print;
    }
    case 'L':
      if (!rest.empty()) bad_option(console);
      return Function::preset_list;
    case 'O':
      return Function::options_screen;
    case 'U':
      return Function::history_screen;
    default:
      bad_option(console);
  }
}

void read_pattern(Console& console, std::string_view pattern, FileList& files) {
  if (add_file_pattern(files, pattern) == PatternResult::failed) {
    fatal_error_with_arg(console, no_match_before, pattern, no_match_after);
  }
}

void read_argument(Console& console, std::string_view argument, PrintSettings& settings,
                   FileList& files) {
  if (!argument.empty() && argument[0] == '-') {
    read_option(console, argument, settings);
  } else {
    read_pattern(console, argument, files);
  }
}

// Only the twelve sizes the layout knows.
void check_char_size(Console& console, const PrintSettings& settings) {
  if (find_char_size_class(settings.char_size) == nullptr) bad_option(console);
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
  for (size_t i = 1; i < args.size(); ++i) {
    if (options_ended) {
      read_pattern(console, args[i], files);
    } else if (args[i] == options_end_marker) {
      options_ended = true;
    } else {
      read_argument(console, args[i], settings, files);
    }
  }
  check_char_size(console, settings);
  return function;
}

int32_t chars_per_page(const PrintSettings& settings) {
  // Each factor wraps at 16 bits as the report's arithmetic does.
  const int16_t columns_wide = static_cast<int16_t>(settings.columns * settings.line_width);
  const int16_t across = static_cast<int16_t>(columns_wide * 2);
  const int16_t down = static_cast<int16_t>(settings.lines_per_tier * settings.tiers);
  return static_cast<int32_t>(across) * static_cast<int32_t>(down);
}
