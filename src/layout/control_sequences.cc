#include "layout/control_sequences.h"

#include "text/format_bytes.h"

namespace {

struct FontClassEntry {
  int16_t std_char_pitch;
  const char* sequence;
};

// Font class, chosen by the standard pitch; the bytes after FS "&" carry
// 70, 90, 105 and 120 in the notation of the pitch code.
constexpr FontClassEntry font_class_entries[] = {
    {40, "\x1c& 'p"},
    {50, "\x1c& )p"},
    {60, "\x1c&! u"},
    {72, "\x1c&!\"p"},
};

struct MagnificationEntry {
  int16_t magnification;
  const char* sequence;
};

// Magnification; the bytes after FS "'" carry 50, 100 and 200.
constexpr MagnificationEntry magnification_entries[] = {
    {1, "\x1c'%p"},
    {2, "\x1c'! p"},
    {4, "\x1c'\" p"},
};

std::string font_class_sequence(int16_t std_char_pitch) {
  for (const FontClassEntry& entry : font_class_entries) {
    if (entry.std_char_pitch == std_char_pitch) return entry.sequence;
  }
  return {};
}

std::string magnification_sequence(int16_t magnification) {
  for (const MagnificationEntry& entry : magnification_entries) {
    if (entry.magnification == magnification) return entry.sequence;
  }
  return {};
}

}  // namespace

std::string pitch_code(int16_t value) {
  return {static_cast<char>(0x20 + value / 10), static_cast<char>(0x70 + value % 10)};
}

std::string tab_stop_sequence(const PrintSettings& settings, const PageGeometry& geometry) {
  if (settings.columns <= 1) return {};
  std::string out = "\x1b[";  // ESC [ <dots>;<dots>... N: stops at the column starts
  for (int16_t i = 1; i < settings.columns; ++i) {
    if (i > 1) out += ';';
    out += std::to_string(static_cast<int16_t>(i * geometry.column_width));
  }
  out += " N";
  return out;
}

PageTitleFormat page_title_format(const PrintSettings& settings) {
  const int16_t across = static_cast<int16_t>((settings.line_width + 1) * settings.columns);
  return PageTitleFormat{static_cast<int16_t>(across * 2 - 8)};
}

std::string page_title_prefix(PageTitleFormat format) {
  const int width = format.field_width;
  return std::string(static_cast<std::size_t>(width < 0 ? -width : width), ' ') + "PAGE ";
}

std::vector<std::string> setup_sequences(const PrintSettings& settings,
                                         const PageGeometry& geometry) {
  std::vector<std::string> list;
  list.reserve(setup_sequence_count);
  // Each entry as docs/printer-stream.md names it; "fixed" entries are sent
  // as they stand and change nothing the pages show.
  list.push_back("\x11");        // 0  DC1: selects the printer
  list.push_back("\x1c]");       // 1  FS ]: fixed
  list.push_back("\x1bQ400!A");  // 2  ESC Q 400 !A: positions in dots of 1/400 inch
  // 3  ESC Q k;s;source;orientation !@: paper select, from the paper's select_format
  const PaperSpec& paper = paper_spec(settings.paper_size);
  list.push_back(format_bytes(paper.select_format, static_cast<int>(settings.paper_source),
                              static_cast<int>(settings.orientation)));
  // 4  ESC Q left;top;right;bottom !H: the print area in dots from the origin
  list.push_back(format_bytes("\x1bQ%d;%d;%d;%d!H", geometry.left_offset, geometry.top_offset,
                              geometry.area_width, geometry.area_height));
  list.push_back("\x1bQ0 d");    // 5  ESC Q 0 d: fixed
  list.push_back("\x1bQ1 t");    // 6  ESC Q 1 t: fixed
  list.push_back("\x1bQ0 x");    // 7  ESC Q 0 x: fixed
  list.push_back("\x1c(\x60q");  // 8  FS ( ` q: fixed
  // 9  FS & n: font class, by the standard pitch (70, 90, 105 or 120)
  list.push_back(font_class_sequence(geometry.std_char_pitch));
  // 10  FS ' n: magnification (50, 100 or 200 percent)
  list.push_back(magnification_sequence(geometry.magnification));
  // 11  FS $ n: full-width character pitch, pitch units, in the pitch code
  list.push_back("\x1c$" + pitch_code(geometry.char_pitch));
  // 12  FS % n: line pitch, dots, in the pitch code
  list.push_back("\x1c%" + pitch_code(geometry.line_pitch));
  // 13  ESC [ line;half G: spacing, the line pitch and half the character
  //     pitch (a blank before G)
  list.push_back(format_bytes("\x1b[%d;%d G", geometry.line_pitch, geometry.char_pitch / 2));
  // 14  ESC Q n !D: copies of every page
  list.push_back(format_bytes("\x1bQ%d!D", settings.copies));
  // 15  ESC [ t1;...;tk N: tab stops at the column starts; empty for one column
  list.push_back(tab_stop_sequence(settings, geometry));
  // 16  "　" CR LF, FS " ` p: a full-width space and a line end wake the
  //     printer, and the print position goes back to the top of the area
  list.push_back("\x81\x40\r\n\x1c\"\x60p");
  return list;
}
