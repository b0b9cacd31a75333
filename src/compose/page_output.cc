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
// room kept in PageText allows for the bytes stored past the line's end.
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

// The bytes of a page are gathered here and go out in writes of some KB,
// the title's too; the room kept free always holds one more printed line
// and the words copy_cell_line stores past its end.
struct PageText {
  PrinterStream& printer;
  char* out = bytes;
  char bytes[16 * 1024];

  explicit PageText(PrinterStream& stream) : printer(stream) {}
  char* line_start() {
    if (static_cast<std::size_t>(bytes + sizeof bytes - out) <
        printed_line_capacity + cell_lead_bytes) {
      flush();
    }
    return out;
  }
  void put(char byte) {
    line_start();
    *out++ = byte;
  }
  // Text of any length (a path may be longer than any line).
  void write(std::string_view text) {
    if (text.size() > printed_line_capacity) {
      flush();
      printer_write(printer, text);
      return;
    }
    std::memcpy(line_start(), text.data(), text.size());
    out += text.size();
  }
  void flush() {
    printer_write(printer, bytes, static_cast<std::size_t>(out - bytes));
    out = bytes;
  }
};

// page_number with at least three digits, leading zeros.
void write_page_number(PageText& text, int64_t number) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  const std::size_t length = static_cast<std::size_t>(result.ptr - digits);
  if (length < 3) text.write(std::string_view("000", 3 - length));
  text.write(std::string_view(digits, length));
}

void write_title(const PrintSettings& settings, const PageTitle& title, PageText& text) {
  text.write(title.prefix);  // the title format's spaces and "PAGE "
  write_page_number(text, title.page_number);
  text.put('\r');  // back to the left margin for the heading
  if (settings.header_mode == HeaderMode::per_page) {
    // "  %s  %s\n": path and date at the left end of the title line
    text.write("  ");
    text.write(title.path);
    text.write("  ");
    text.write(title.date_text);
    text.put('\n');
  } else {
    text.put('\n');
  }
}

// The column separators of a printed line with no cell lines, and its LF.
void write_separators(PageText& text, int count) {
  char* out = text.line_start();
  for (int i = 0; i < count; ++i) {
    std::memcpy(out, column_separator.data(), column_separator.size());
    out += column_separator.size();
  }
  *out++ = '\n';
  text.out = out;
}

// Three lines under a tier: separators, the "─" rule across the grid,
// separators; gathered with the rows, not written bar by bar. (The rule,
// 2 * (line_width + 1) * columns bytes, is no longer than a printed line
// can be.)
void write_tier_rule(const PrintSettings& settings, PageText& text) {
  write_separators(text, settings.columns - 1);
  char* out = text.line_start();
  const int bars = (settings.line_width + 1) * settings.columns;
  for (int i = 0; i < bars; ++i) {
    std::memcpy(out, horizontal_bar, 2);
    out += 2;
  }
  *out++ = '\n';
  text.out = out;
  write_separators(text, settings.columns - 1);
}

// The tiers of the page, each after the first under a tier rule.
template <int lead_bytes>
void write_rows(const PageImage& image, const PrintSettings& settings, PageText& text) {
  // (Held here: the stores into the text could be into the settings as far
  // as the compiler knows.)
  const int columns = settings.columns;
  const int lines_per_tier = settings.lines_per_tier;
  const int cell_stride = 2 * settings.line_width + 1;
  for (int tier = 0; tier < settings.tiers; ++tier) {
    if (tier > 0) write_tier_rule(settings, text);
    for (int line = 0; line < lines_per_tier; ++line) {
      const int row_index = tier * lines_per_tier + line;
      const char* row = image.rows[row_index].get();
      const uint16_t* lengths = image.cell_lengths.get() + row_index * page_image_max_columns;
      char* out = text.line_start();
      // Cell lines go out as they stand; nothing fills up a short one.
      std::memcpy(out, first_column_lead_in.data(), first_column_lead_in.size());
      out = copy_cell_line<lead_bytes>(out + first_column_lead_in.size(), row, lengths[0]);
      for (int column = 1; column < columns; ++column) {
        std::memcpy(out, column_separator.data(), column_separator.size());
        out = copy_cell_line<lead_bytes>(out + column_separator.size(), row + column * cell_stride,
                                         lengths[column]);
      }
      *out++ = '\n';
      text.out = out;
    }
  }
}

}  // namespace

void emit_page(const PageImage& image, const PrintSettings& settings, const PageTitle& title,
               PrinterStream& printer) {
  PageText text(printer);
  text.put('\n');
  if (settings.print_title) {
    write_title(settings, title, text);
  } else {
    text.put('\n');
  }
  text.put('\n');
  // Blocks as wide as the layout's cell lines need.
  const int cell_bytes = 2 * settings.line_width;
  if (cell_bytes <= 16) {
    write_rows<16>(image, settings, text);
  } else if (cell_bytes <= 32) {
    write_rows<32>(image, settings, text);
  } else if (cell_bytes <= 48) {
    write_rows<48>(image, settings, text);
  } else {
    write_rows<cell_lead_bytes>(image, settings, text);
  }
  text.put('\x0c');  // form feed: the page is out
  text.flush();
}
