// The page printer's model: the printer state that the control sequences
// set, and the pages it prints with every character placed on them. It is
// built from the byte stream alone and knows nothing of fonts or drawing
// (page_shapes.h says how it is drawn). The stream is read and printed one
// sheet at a time: the printer state carries over, and a sheet is handed on
// as soon as it is ejected, so nothing grows with the number of pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cp932_table.h"

// A paper as the printer knows it, in the portrait sense.
struct SheetSpec {
  const char* name;
  int width_mm;
  int height_mm;
  int extent_width;   // printable extent across, dots
  int extent_height;  // printable extent down, dots
};

// The sheets and extents are deliberately the printer's own, not formprnt's
// paper_table (src/layout/page_geometry.h): sharing it could hide an error.
enum class Paper { a4, a5, b4, b5, postcard };
extern const SheetSpec paper_specs[5];

// Lengths in dots of 1/400 inch from the printer's origin, the top left
// corner of the printable extent.
struct PrintArea {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// Code points that stand for no character of their own.
constexpr char32_t substitute_char = 0;       // the printer's substitute mark
constexpr char32_t vertical_rule = 0x2502;    // "│"
constexpr char32_t horizontal_rule = 0x2500;  // "─"

struct PlacedChar {
  double x = 0;       // left edge of the cell, dots
  double y = 0;       // top of the line, dots
  double width = 0;   // cell width: the full-width or half-width pitch, dots
  double height = 0;  // the line pitch at the time, dots
  int size = 0;       // character size in tenths of a point (class x magnification)
  char32_t code = 0;  // Unicode, or substitute_char
};

struct Page {
  long number = 0;  // counting from 1 in the stream
  Paper paper = Paper::a4;
  bool landscape = false;
  double sheet_width = 0;  // the whole sheet as it lies, dots
  double sheet_height = 0;
  double origin_x = 0;  // where the printer's origin lies on the sheet, dots
  double origin_y = 0;
  PrintArea area;
  int copies = 1;
  std::vector<PlacedChar> chars;  // blanks advance but are not kept
};

// What the printer met in the whole stream.
struct StreamCounters {
  long pages = 0;
  long outside_area = 0;         // characters at or beyond the right edge, not drawn
  long automatic_page_ends = 0;  // lines whose bottom would pass the bottom edge
  long unknown_sequences = 0;    // sequences and bytes the printer does not know
  long overprinted = 0;          // characters on an equal one at the same spot, kept once
                                 // (of the pages whose characters were kept)
  long cut_tab_stop_lists = 0;   // tab stop lists with stops beyond tab_stop_limit dropped
};

// Tab stops lie at most this far right of the print area's left edge, in
// dots: the long side of the largest sheet (B4, 364 mm). Of the stops a
// list sets at or beyond it only the first is kept: a tab to it leaves
// the sheet, and one to a later stop could only leave it further.
constexpr double tab_stop_limit = 364 * 400 / 25.4;

// Where the sheets go as they are ejected.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // Whether the characters of the page with this number are wanted; a page
  // that is not is printed all the same (the state and the counters follow
  // it) but its characters are not kept.
  virtual bool wants(long number) = 0;
  // The ejected page; the sink may keep it (move from it).
  virtual void take(Page& page) = 0;
};

// Reads the stream by read(buffer, size), which returns the bytes it put
// into buffer and 0 at the end (a read error is the reader's to note), and
// prints it, page by page into sink. Memory holds one page and the longest
// single control sequence, whatever the length of the stream.
using StreamRead = std::function<std::size_t(char* buffer, std::size_t size)>;
StreamCounters print_stream(const StreamRead& read, const Cp932Table& table, PageSink& sink);

// The whole stream at once, every page kept: for tests and small streams.
struct PageModel {
  std::vector<Page> pages;
  StreamCounters counters;
};

// What the control sequences have set. The defaults are the printer's own
// until a set-up list arrives: A4 portrait, the whole printable extent as
// print area, 10.5 points at 100 %, 60-dot pitches, no tab stops, 1 copy.
struct PrinterState {
  int unit = 400;  // positions count in 1/unit inch
  Paper paper = Paper::a4;
  bool landscape = false;
  PrintArea area{0, 0, 3228, 4598};
  int font_class = 105;           // tenths of a point at 100 %
  int magnification = 100;        // percent
  double char_pitch = 60;         // full-width pitch, pitch units of magnification / 100 dots
  double line_pitch = 60;         // dots
  std::vector<double> tab_stops;  // dots right of the print area's left edge, ascending
  int copies = 1;
  double x = 0;  // print position, dots
  double y = 0;
};

PageModel build_page_model(std::string_view stream, const Cp932Table& table);

// The sheet of a paper in dots as it lies, and the printer's origin on it.
void sheet_geometry(Paper paper, bool landscape, Page& page);
