// The printer as the page model drives it: its state, the sheet being
// printed and the counters, with the few operations that the text and the
// control sequences share. Only page_model.cc and printer_commands.cc
// see it.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "cp932_table.h"
#include "page_model.h"
#include "stream_parser.h"

struct Printer {
  const Cp932Table& table;
  PageSink& sink;
  PrinterState state;
  Page page;                 // the sheet being printed; its settings follow the state until
                             // something visible lands on it
  bool page_marked = false;  // something visible is on the sheet
  bool keep_chars = true;    // the sink wants the sheet's characters
  StreamCounters counters;
  // Where the kept characters of the sheet reach: the lowest line, and on
  // it the rightmost cell. A cell beyond them is new on the sheet; one that
  // is not may fall on an equal one, and the sheet is then looked over for
  // those (drop_overprints) when it is ejected, and whenever its
  // characters double.
  double frontier_y = -1e300;
  double frontier_x = -1e300;
  bool may_overprint = false;
  std::size_t look_over_at = 0;
};

// Drops every kept character that is equal to one before it (the same cell
// at the same spot, the same code and size), keeping the order.
void drop_overprints(Printer& printer);

// Called wherever the paper, the area or the copies change, and for each new
// sheet: an empty sheet is then always up to date.
void follow_state(Printer& printer);

inline void home(PrinterState& state) {
  state.x = state.area.left;
  state.y = state.area.top;
}

inline double to_dots(const PrinterState& state, long value) {
  return static_cast<double>(value) * 400 / state.unit;
}

inline double full_pitch_dots(const PrinterState& state) {
  return state.char_pitch * state.magnification / 100;
}

// An ESC or FS sequence: false when the printer does not know it (it then
// changes nothing).
bool apply_esc(Printer& printer, const StreamItem& item);
bool apply_fs(Printer& printer, const StreamItem& item);
