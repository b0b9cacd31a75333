#include "compose/page_output.h"

#include <charconv>
#include <cstring>

namespace {

// Shift-JIS "─"
constexpr char horizontal_bar[] = "\x84\x9f";

constexpr std::string_view first_column_lead_in = "  ";
// Tab to the column's tab stop, then Shift-JIS "│"
constexpr std::string_view column_separator = "\t\x84\xa0";

// page_number with at least three digits, leading zeros.
void write_page_number(PrinterStream& printer, int64_t number) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  const std::size_t length = static_cast<std::size_t>(result.ptr - digits);
  if (length < 3) printer_write(printer, "000", 3 - length);
  printer_write(printer, digits, length);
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
    printer_write(printer, path_on_paper(composer));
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
      for (int column = 0; column < settings.columns; ++column) {
        printer_write(printer, column == 0 ? first_column_lead_in : column_separator);
        // Cell lines go out as they stand; nothing fills up a short one.
        const char* cell = row + column * cell_stride;
        printer_write(printer, cell, std::strlen(cell));
      }
      printer_put(printer, '\n');
    }
  }

  cursor.tier_index = 0;
  cursor.column_index = 0;
  cursor.line_index = 0;
  cursor.byte_pos = 0;
  printer_put(printer, '\x0c');  // form feed: the page is out
}
