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

// Copies the NUL-terminated cell line at cell to out, eight bytes at a time
// (up to seven bytes past its NUL, within the row's slack and out's), and
// returns the end of the copied line.
char* copy_cell_line(char* out, const char* cell) {
  constexpr uint64_t ones = 0x0101010101010101;
  constexpr uint64_t top_bits = 0x8080808080808080;
  for (;;) {
    uint64_t word;
    std::memcpy(&word, cell, sizeof word);
    std::memcpy(out, &word, sizeof word);
    // Marks the NUL bytes; only bytes after the first NUL can be marked
    // wrongly, so the lowest mark is the NUL.
    const uint64_t nuls = (le64toh(word) - ones) & ~le64toh(word) & top_bits;
    if (nuls != 0) return out + std::countr_zero(nuls) / 8;
    cell += sizeof word;
    out += sizeof word;
  }
}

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
  for (int tier = 0; tier < settings.tiers; ++tier) {
    if (tier > 0) write_tier_rule(composer);
    for (int line = 0; line < settings.lines_per_tier; ++line) {
      const char* row = composer.image.rows[tier * settings.lines_per_tier + line].get();
      // The printed line is gathered first and goes out in one write.
      char text[printed_line_capacity + sizeof(uint64_t)];
      char* out = text;
      for (int column = 0; column < settings.columns; ++column) {
        const std::string_view lead_in = column == 0 ? first_column_lead_in : column_separator;
        std::memcpy(out, lead_in.data(), lead_in.size());
        out += lead_in.size();
        // Cell lines go out as they stand; nothing fills up a short one.
        out = copy_cell_line(out, row + column * cell_stride);
      }
      *out++ = '\n';
      printer_write(printer, text, static_cast<std::size_t>(out - text));
    }
  }

  cursor.tier_index = 0;
  cursor.column_index = 0;
  cursor.line_index = 0;
  cursor.byte_pos = 0;
  printer_put(printer, '\x0c');  // form feed: the page is out
}
