// The control sequences: what each ESC and FS sequence does to the
// printer's state.
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "printer.h"

namespace {

using Numbers = std::vector<std::optional<long>>;

// ESC sequences. Each handler returns false for parameters it cannot take,
// and the sequence then counts as unknown and changes nothing.

bool accept_esc(Printer&, const Numbers&) { return true; }

// ESC Q n !A: positions count in 1/n inch.
bool set_unit(Printer& printer, const Numbers& numbers) {
  if (numbers.size() != 1 || !numbers[0] || *numbers[0] < 1 || *numbers[0] > 100000) return false;
  printer.state.unit = static_cast<int>(*numbers[0]);
  return true;
}

// ESC Q k;s;src;o !@: the paper (k 0 A, 1 B, 4 postcard; s 4 or 5), the
// paper source (not modelled) and the orientation. A paper selection also
// makes its whole printable extent the print area until !H narrows it.
bool select_paper(Printer& printer, const Numbers& numbers) {
  if (numbers.size() != 4) return false;
  const long series = numbers[0].value_or(-1);
  const long size = numbers[1].value_or(-1);
  const long orientation = numbers[3].value_or(0);
  Paper paper;
  if (series == 0 && size == 4) {
    paper = Paper::a4;
  } else if (series == 0 && size == 5) {
    paper = Paper::a5;
  } else if (series == 1 && size == 4) {
    paper = Paper::b4;
  } else if (series == 1 && size == 5) {
    paper = Paper::b5;
  } else if (series == 4 && !numbers[1]) {
    paper = Paper::postcard;
  } else {
    return false;
  }
  if (orientation != 0 && orientation != 1) return false;
  PrinterState& state = printer.state;
  state.paper = paper;
  state.landscape = orientation == 1;
  const SheetSpec& sheet = paper_specs[static_cast<int>(paper)];
  state.area = {0, 0,
                static_cast<double>(state.landscape ? sheet.extent_height : sheet.extent_width),
                static_cast<double>(state.landscape ? sheet.extent_width : sheet.extent_height)};
  home(state);
  follow_state(printer);
  return true;
}

// ESC Q l;t;r;b !H: text runs across from l to r and down from t to b.
bool set_print_area(Printer& printer, const Numbers& numbers) {
  if (numbers.size() != 4) return false;
  for (const auto& number : numbers) {
    if (!number) return false;
  }
  PrinterState& state = printer.state;
  const PrintArea area{to_dots(state, *numbers[0]), to_dots(state, *numbers[1]),
                       to_dots(state, *numbers[2]), to_dots(state, *numbers[3])};
  if (area.left >= area.right || area.top >= area.bottom) return false;
  state.area = area;
  home(state);
  follow_state(printer);
  return true;
}

// ESC Q n !D: n copies of every page.
bool set_copies(Printer& printer, const Numbers& numbers) {
  if (numbers.size() != 1 || !numbers[0] || *numbers[0] < 1 || *numbers[0] > 999) return false;
  printer.state.copies = static_cast<int>(*numbers[0]);
  follow_state(printer);
  return true;
}

// ESC [ a;b G: line pitch a dots, half-width pitch b pitch units.
bool set_spacing(Printer& printer, const Numbers& numbers) {
  if (numbers.size() != 2 || !numbers[0] || !numbers[1] || *numbers[0] > 9999 ||
      *numbers[1] > 9999) {
    return false;
  }
  printer.state.line_pitch = to_dots(printer.state, *numbers[0]);
  printer.state.char_pitch = 2.0 * static_cast<double>(*numbers[1]);
  return true;
}

// ESC [ t1;...;tk N: tab stops right of the print area's left edge; they
// replace the stops set before. Those beyond tab_stop_limit but the first
// are dropped.
bool set_tab_stops(Printer& printer, const Numbers& numbers) {
  std::vector<double> stops;
  for (const auto& number : numbers) {
    if (number) stops.push_back(to_dots(printer.state, *number));
  }
  std::sort(stops.begin(), stops.end());
  stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
  const auto beyond = std::lower_bound(stops.begin(), stops.end(), tab_stop_limit);
  if (stops.end() - beyond > 1) {
    stops.erase(beyond + 1, stops.end());
    ++printer.counters.cut_tab_stop_lists;
  }
  printer.state.tab_stops = std::move(stops);
  return true;
}

using EscHandler = bool (*)(Printer&, const Numbers&);
struct EscCommand {
  unsigned char introducer;
  std::string_view intermediates;
  unsigned char final_byte;
  EscHandler apply;
};
constexpr EscCommand esc_commands[] = {
    {'Q', "!", 'A', set_unit},        // ESC Q n !A        unit of 1/n inch
    {'Q', "!", '@', select_paper},    // ESC Q k;s;src;o !@ paper and orientation
    {'Q', "!", 'H', set_print_area},  // ESC Q l;t;r;b !H  print area
    {'Q', "!", 'D', set_copies},      // ESC Q n !D        copies
    {'Q', " ", 'd', accept_esc},      // ESC Q 0 d         (no effect on the page)
    {'Q', " ", 't', accept_esc},      // ESC Q 1 t         (no effect on the page)
    {'Q', " ", 'x', accept_esc},      // ESC Q 0 x         (no effect on the page)
    {'[', " ", 'G', set_spacing},     // ESC [ a;b G       line and half-width pitch
    {'[', " ", 'N', set_tab_stops},   // ESC [ t1;...;tk N horizontal tab stops
};

// FS sequences, with their number in the digit code.

bool accept_fs(Printer&, std::string_view) { return true; }

// FS & n: font class n, the character size in tenths of a point at 100 %.
bool set_font_class(Printer& printer, std::string_view parameters) {
  const auto n = decode_digit_number(parameters);
  if (!n || (*n != 70 && *n != 90 && *n != 105 && *n != 120)) return false;
  printer.state.font_class = static_cast<int>(*n);
  return true;
}

// FS ' n: magnification n percent.
bool set_magnification(Printer& printer, std::string_view parameters) {
  const auto n = decode_digit_number(parameters);
  if (!n || (*n != 50 && *n != 100 && *n != 200)) return false;
  printer.state.magnification = static_cast<int>(*n);
  return true;
}

// FS $ n: full-width pitch n pitch units.
bool set_char_pitch(Printer& printer, std::string_view parameters) {
  const auto n = decode_digit_number(parameters);
  if (!n || *n > 9999) return false;
  printer.state.char_pitch = static_cast<double>(*n);
  return true;
}

// FS " n: the print position goes to n dots below the top of the print
// area, at its left edge. The set-up list ends with it (as 0x60 0x70), after
// the blank line that wakes the printer, so the first page starts at the
// top as every later page does. The program writes a grave accent (0x60)
// before the number; it is not a digit.
bool set_vertical_position(Printer& printer, std::string_view parameters) {
  if (parameters.size() > 1 && static_cast<unsigned char>(parameters[0]) == 0x60) {
    parameters.remove_prefix(1);
  }
  const auto n = decode_digit_number(parameters);
  if (!n) return false;
  PrinterState& state = printer.state;
  state.x = state.area.left;
  state.y = state.area.top + to_dots(state, *n);
  return true;
}

// FS % n: line pitch n dots.
bool set_line_pitch(Printer& printer, std::string_view parameters) {
  const auto n = decode_digit_number(parameters);
  if (!n || *n > 9999) return false;
  printer.state.line_pitch = to_dots(printer.state, *n);
  return true;
}

using FsHandler = bool (*)(Printer&, std::string_view);
struct FsCommand {
  unsigned char command;
  FsHandler apply;
};
constexpr FsCommand fs_commands[] = {
    {']', accept_fs},              // FS ]     (no effect on the page)
    {'(', accept_fs},              // FS ( ... (no effect on the page)
    {'"', set_vertical_position},  // FS " n   vertical position
    {'&', set_font_class},         // FS & n   font class
    {'\'', set_magnification},     // FS ' n   magnification
    {'$', set_char_pitch},         // FS $ n   full-width pitch
    {'%', set_line_pitch},         // FS % n   line pitch
};

}  // namespace

bool apply_esc(Printer& printer, const StreamItem& item) {
  Numbers numbers;
  if (!split_parameters(item.parameters, numbers)) return false;
  for (const EscCommand& command : esc_commands) {
    if (command.introducer == item.introducer && command.intermediates == item.intermediates &&
        command.final_byte == item.final_byte) {
      return command.apply(printer, numbers);
    }
  }
  return false;
}

bool apply_fs(Printer& printer, const StreamItem& item) {
  for (const FsCommand& command : fs_commands) {
    if (command.command == item.introducer) return command.apply(printer, item.parameters);
  }
  return false;
}
