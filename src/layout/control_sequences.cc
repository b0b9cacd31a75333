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

int16_t page_title_width(const PrintSettings& settings) {
  return static_cast<int16_t>(static_cast<int16_t>((settings.line_width + 1) * settings.columns) *
                                  2 -
                              8);
}

std::string page_title_format(const PrintSettings& settings) {
  return format_bytes("%%%dsPAGE %%03d\r", page_title_width(settings));
}

bool title_field_width(std::string_view format, int& width) {
  constexpr std::string_view tail = "sPAGE %03d\r";
  if (format.size() < 2 || format[0] != '%') return false;
  std::size_t i = 1;
  const bool negative = format[i] == '-';
  if (negative) ++i;
  const std::size_t digits_start = i;
  int value = 0;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    if (value > 100000) return false;
    value = value * 10 + (format[i] - '0');
    ++i;
  }
  if (i == digits_start || format.substr(i) != tail) return false;
  width = negative ? -value : value;
  return true;
}

namespace {

std::string title_padding(int width) {
  return std::string(static_cast<std::size_t>(width < 0 ? -width : width), ' ');
}

}  // namespace

std::string page_title_prefix(std::string_view title_format, const PrintSettings& settings) {
  int width = 0;
  if (!title_field_width(title_format, width)) width = page_title_width(settings);
  return title_padding(width) + "PAGE ";
}

std::string format_page_title(std::string_view title_format, int32_t page_number) {
  int width = 0;  // and so for a format of another shape
  title_field_width(title_format, width);
  return title_padding(width) + format_bytes("PAGE %03d\r", page_number);
}

std::vector<std::string> setup_sequences(const PrintSettings& settings,
                                         const PageGeometry& geometry) {
  std::vector<std::string> list;
  list.reserve(setup_sequence_count);
  // 0 to 2: fixed.
  list.push_back("\x11");
  list.push_back("\x1c]");
  list.push_back("\x1bQ400!A");
  // 3: paper select, with paper_source and orientation.
  const PaperSpec& paper = paper_table[settings.paper_size];
  list.push_back(format_bytes(paper.select_format, settings.paper_source, settings.orientation));
  // 4: print area.
  list.push_back(format_bytes("\x1bQ%d;%d;%d;%d!H", geometry.left_offset, geometry.top_offset,
                              geometry.area_width, geometry.area_height));
  // 5 to 8: fixed.
  list.push_back("\x1bQ0 d");
  list.push_back("\x1bQ1 t");
  list.push_back("\x1bQ0 x");
  list.push_back("\x1c(\x60q");
  // 9: font class; 10: magnification.
  list.push_back(font_class_sequence(geometry.std_char_pitch));
  list.push_back(magnification_sequence(geometry.magnification));
  // 11: character pitch; 12: line pitch (FS, a percent sign, the code).
  list.push_back("\x1c$" + pitch_code(geometry.char_pitch));
  list.push_back("\x1c%" + pitch_code(geometry.line_pitch));
  // 13: spacing, line pitch then half the character pitch; a blank before G.
  list.push_back(format_bytes("\x1b[%d;%d G", geometry.line_pitch, geometry.char_pitch / 2));
  // 14: copies.
  list.push_back(format_bytes("\x1bQ%d!D", settings.copies));
  // 15: tab stops, empty for one column.
  list.push_back(tab_stop_sequence(settings, geometry));
  // 16, fixed: 全角スペース, CR, LF, FS, '"', '`', 'p'.
  list.push_back("\x81\x40\r\n\x1c\"\x60p");
  return list;
}
