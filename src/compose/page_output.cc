#include "compose/page_output.h"

#include <endian.h>

#include <bit>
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

// page_number with at least three digits, leading zeros.
void write_page_number(PrinterStream& printer, int64_t number) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  const std::size_t length = static_cast<std::size_t>(result.ptr - digits);
  if (length < 3) printer_write(printer, "000", 3 - length);
  printer_write(printer, digits, length);
}

// Copies the cell line that starts at cell to out and returns the end of
// the line in out. All words bytes go (the NUL and what follows it too,
// within the row's slack and out's room) and the end is found on the way:
// the same work for every cell line of the page, and no branch on where its
// NUL falls. The NUL is always within the words.
char* copy_cell_line(char* out, const char* cell, int words) {
  constexpr uint64_t ones = 0x0101010101010101;
  constexpr uint64_t top_bits = 0x8080808080808080;
  int length = 0;
  int before_nul = 1;  // 1 until a word with a NUL has been seen
  for (int i = 0; i < words; ++i) {
    uint64_t word;
    std::memcpy(&word, cell + 8 * i, sizeof word);
    std::memcpy(out + 8 * i, &word, sizeof word);
    // Marks the NUL bytes; only bytes after a word's first NUL can be marked
    // wrongly, so its lowest mark is that NUL. Without a mark the word's
    // eight bytes all count.
    const uint64_t value = le64toh(word);
    const uint64_t nuls = (value - ones) & ~value & top_bits;
    length += before_nul * (std::countr_zero(nuls) / 8);
    before_nul &= nuls == 0;
  }
  return out + length;
}

// The printed lines of a page are gathered here and go out in writes of
// some KB; the room kept free always holds one more line and the words
// copy_cell_line stores past its end.
struct PageText {
  PrinterStream& printer;
  char* out = bytes;
  char bytes[16 * 1024];

  explicit PageText(PrinterStream& stream) : printer(stream) {}
  char* line_start() {
    if (static_cast<std::size_t>(bytes + sizeof bytes - out) < printed_line_capacity + 8) flush();
    return out;
  }
  void flush() {
    printer_write(printer, bytes, static_cast<std::size_t>(out - bytes));
    out = bytes;
  }
};

void write_title(Composer& composer) {
  PrinterStream& printer = composer.printer;
  printer_write(printer, composer.title_prefix);  // page title format padding and "PAGE "
  write_page_number(printer, composer.cursor.page_number);
  printer_put(printer, '\r');  // back to the left margin for the heading
  ++composer.cursor.page_number;
  if (composer.settings.header_mode == 0) {
    // "  %s  %s\n": path and date at the left end of the title line
    printer_write(printer, "  ");
    printer_write(printer, composer.current_path);
    printer_write(printer, "  ");
    printer_write(printer, composer.current_date_text);
    printer_put(printer, '\n');
  } else {
    printer_put(printer, '\n');
  }
}

void write_separators(PrinterStream& printer, int count) {
  for (int i = 0; i < count; ++i) printer_write(printer, column_separator);
  printer_put(printer, '\n');
}

// Three lines under a tier: separators, the "─" rule across the grid,
// separators.
void write_tier_rule(const Composer& composer) {
  const PrintSettings& settings = composer.settings;
  PrinterStream& printer = composer.printer;
  write_separators(printer, settings.columns - 1);
  const int bars = (settings.line_width + 1) * settings.columns;
  for (int i = 0; i < bars; ++i) printer_write(printer, horizontal_bar, 2);
  printer_put(printer, '\n');
  write_separators(printer, settings.columns - 1);
}

}  // namespace

void emit_page(Composer& composer) {
  PageCursor& cursor = composer.cursor;
  if (cursor.page_dirty == 0) return;
  cursor.page_dirty = 0;
  const PrintSettings& settings = composer.settings;
  PrinterStream& printer = composer.printer;

  printer_put(printer, '\n');
  if (settings.print_title == 1) {
    write_title(composer);
  } else {
    printer_put(printer, '\n');
  }
  printer_put(printer, '\n');

  const int cell_stride = 2 * settings.line_width + 1;
  const int cell_words = (cell_stride + 7) / 8;
  PageText text(printer);
  for (int tier = 0; tier < settings.tiers; ++tier) {
    if (tier > 0) {
      text.flush();
      write_tier_rule(composer);
    }
    for (int line = 0; line < settings.lines_per_tier; ++line) {
      const char* row = composer.image.rows[tier * settings.lines_per_tier + line].get();
      char* out = text.line_start();
      // Cell lines go out as they stand; nothing fills up a short one.
      std::memcpy(out, first_column_lead_in.data(), first_column_lead_in.size());
      out = copy_cell_line(out + first_column_lead_in.size(), row, cell_words);
      for (int column = 1; column < settings.columns; ++column) {
        std::memcpy(out, column_separator.data(), column_separator.size());
        out = copy_cell_line(out + column_separator.size(), row + column * cell_stride, cell_words);
      }
      *out++ = '\n';
      text.out = out;
    }
  }
  text.flush();

  cursor.tier_index = 0;
  cursor.column_index = 0;
  cursor.line_index = 0;
  cursor.byte_pos = 0;
  printer_put(printer, '\x0c');  // form feed: the page is out
}
