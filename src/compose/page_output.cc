#include "compose/page_output.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

// Shift-JIS "─"
constexpr char horizontal_bar[] = "\x84\x9f";

constexpr std::string_view first_column_lead_in = "  ";
// Tab to the column's tab stop, then Shift-JIS "│"
constexpr std::string_view column_separator = "\t\x84\xa0";

// The longest printed line of a layout that fits the page image: with c
// columns, the lead-in and c - 1 separators take 3c - 1 bytes, the cell
// lines at most page_image_row_bytes - c (each has its NUL in the row), the
// LF one more: page_image_row_bytes + 2c, and c is at most a third of the row.
constexpr std::size_t printed_line_capacity = page_image_row_bytes + 2 * (page_image_row_bytes / 3);

// Copies the length bytes of the cell line at cell to out, in whole blocks
// (text/over_store.h: the first cell_lead_bytes whatever the length, so the
// loop after them rarely runs), and returns the end of the line in out. The
// room asked of the stream (line_room) allows for the bytes stored past the
// line's end.
// With lead_bytes below cell_lead_bytes (for a layout whose cell lines are
// no longer), one copy of that many bytes.
template <int lead_bytes>
inline char* copy_cell_line(char* out, const char* cell, int length) {
  static_assert(lead_bytes <= cell_lead_bytes);
  std::memcpy(out, cell, lead_bytes);
  if constexpr (lead_bytes == cell_lead_bytes) {
    for (int i = cell_lead_bytes; i < length; i += cell_block_bytes) {
      std::memcpy(out + i, cell + i, cell_block_bytes);
    }
  }
  return out + length;
}

// Room in the printer's block for one more printed line and the words
// copy_cell_line stores past its end.
constexpr std::size_t line_room = printed_line_capacity + cell_lead_bytes;
static_assert(line_room <= printer_min_block);

inline char* line_start(PrinterStream& printer) { return printer_room(printer, line_room); }

// page_number with at least three digits, leading zeros.
void write_page_number(PrinterStream& printer, int64_t number) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  const std::size_t length = static_cast<std::size_t>(result.ptr - digits);
  if (length < 3) printer_write(printer, std::string_view("000", 3 - length));
  printer_write(printer, std::string_view(digits, length));
}

void write_title(const PrintSettings& settings, const PageTitle& title, PrinterStream& printer) {
  printer_write(printer, title.prefix);  // the title format's spaces and "PAGE "
  write_page_number(printer, title.page_number);
  printer_put(printer, '\r');  // back to the left margin for the heading
  if (settings.header_mode == HeaderMode::per_page) {
    // "  %s  %s\n": path and date at the left end of the title line
    printer_write(printer, "  ");
    printer_write(printer, title.path);
    printer_write(printer, "  ");
    printer_write(printer, title.date_text);
    printer_put(printer, '\n');
  } else {
    printer_put(printer, '\n');
  }
}

// The column separators of a printed line with no cell lines, and its LF.
void write_separators(PrinterStream& printer, int count) {
  char* out = line_start(printer);
  for (int i = 0; i < count; ++i) {
    std::memcpy(out, column_separator.data(), column_separator.size());
    out += column_separator.size();
  }
  *out++ = '\n';
  printer.out = out;
}

// Three lines under a tier: separators, the "─" rule across the grid,
// separators; gathered with the rows, not written bar by bar. (The rule,
// 2 * (line_width + 1) * columns bytes, is no longer than a printed line
// can be.)
void write_tier_rule(const PrintSettings& settings, PrinterStream& printer) {
  write_separators(printer, settings.columns - 1);
  char* out = line_start(printer);
  const int bars = (settings.line_width + 1) * settings.columns;
  for (int i = 0; i < bars; ++i) {
    std::memcpy(out, horizontal_bar, 2);
    out += 2;
  }
  *out++ = '\n';
  printer.out = out;
  write_separators(printer, settings.columns - 1);
}

// The tiers of the page, each after the first under a tier rule.
template <int lead_bytes>
void write_rows(const PageImage& image, const PrintSettings& settings, PrinterStream& printer) {
  // (Held here: the stores into the block could be into the settings as far
  // as the compiler knows.)
  const int columns = settings.columns;
  const int lines_per_tier = settings.lines_per_tier;
  const int cell_stride = 2 * settings.line_width + 1;
  for (int tier = 0; tier < settings.tiers; ++tier) {
    if (tier > 0) write_tier_rule(settings, printer);
    for (int line = 0; line < lines_per_tier; ++line) {
      const int row_index = tier * lines_per_tier + line;
      const char* row = image.rows[row_index].get();
      const uint16_t* lengths = image.cell_lengths.get() + row_index * page_image_max_columns;
      char* out = line_start(printer);
      // Cell lines go out as they stand; nothing fills up a short one.
      std::memcpy(out, first_column_lead_in.data(), first_column_lead_in.size());
      out = copy_cell_line<lead_bytes>(out + first_column_lead_in.size(), row, lengths[0]);
      for (int column = 1; column < columns; ++column) {
        std::memcpy(out, column_separator.data(), column_separator.size());
        out = copy_cell_line<lead_bytes>(out + column_separator.size(), row + column * cell_stride,
                                         lengths[column]);
      }
      *out++ = '\n';
      printer.out = out;
    }
  }
}

}  // namespace

void emit_page(const PageImage& image, const PrintSettings& settings, const PageTitle& title,
               PrinterStream& printer) {
  printer_put(printer, '\n');
  if (settings.print_title) {
    write_title(settings, title, printer);
  } else {
    printer_put(printer, '\n');
  }
  printer_put(printer, '\n');
  // Blocks as wide as the layout's cell lines need.
  const int cell_bytes = 2 * settings.line_width;
  if (cell_bytes <= 16) {
    write_rows<16>(image, settings, printer);
  } else if (cell_bytes <= 32) {
    write_rows<32>(image, settings, printer);
  } else if (cell_bytes <= 48) {
    write_rows<48>(image, settings, printer);
  } else {
    write_rows<cell_lead_bytes>(image, settings, printer);
  }
  printer_put(printer, '\x0c');  // form feed: the page is out
}
