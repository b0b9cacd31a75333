// The composer: the cursor that places bytes into the page image cell by
// cell, and the operations that put bytes and move it (put_char,
// next_line, column_break, finish_output, ...). When the cursor leaves the
// last cell of a page, the page goes to the page output (page_output.h).
// Turning files into these operations is the source printing's.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "compose/page_image.h"
#include "layout/control_sequences.h"
#include "layout/print_settings.h"
#include "platform/printer_device.h"

// Between operations: write_position is the start of the cell line at
// (tier_index, line_index, column_index) plus byte_pos, and every cell line
// before it in the order of advance (down a column, then the next column,
// then the next tier) has been written or emptied on this page.
struct PageCursor {
  bool page_dirty = false;  // a byte was put on the current page
  int16_t byte_pos = 0;     // bytes in the cell line, below 2 * line_width
  int16_t line_index = 0;
  int16_t column_index = 0;
  int16_t tier_index = 0;
  int64_t page_number = 1;  // next page title's number; wide so it never wraps
  char* write_position = nullptr;
  uint16_t* cell_length = nullptr;  // the length slot of the cursor's cell line
};

// What the composition of a print run reads and writes. The settings do not
// change during the run.
struct Composer {
  const PrintSettings& settings;
  PageImage& image;
  PrinterStream& printer;
  std::string title_prefix;  // page_title_prefix of the run's title format
  PageCursor cursor;
  // What the page heading shows in header mode 0: the path on paper and the
  // date of the file being printed. print_file sets them for its file.
  std::string_view heading_path;
  std::string_view heading_date;
};

// Sets up a composition on an allocated image whose layout fits it
// (layout_fits_page_image). The cursor starts at the top of an empty page
// with page_number 1.
Composer make_composer(const PrintSettings& settings, PageImage& image, PrinterStream& printer,
                       PageTitleFormat title_format);

// Puts the cursor at the top of an empty page; page_number stays.
void reset_cursor(Composer& composer);

// Sets write_position to the start of the cursor's cell line (byte_pos is
// not added), and cell_length to its length slot.
inline void locate_cell(Composer& composer) {
  PageCursor& cursor = composer.cursor;
  const PrintSettings& settings = composer.settings;
  const int row = cursor.tier_index * settings.lines_per_tier + cursor.line_index;
  cursor.write_position =
      composer.image.rows[row].get() + cursor.column_index * (2 * settings.line_width + 1);
  cursor.cell_length =
      composer.image.cell_lengths.get() + row * page_image_max_columns + cursor.column_index;
}

// Ends the cursor's cell line at the write position: its NUL and its length.
inline void end_cell_line(PageCursor& cursor) {
  *cursor.write_position = '\0';
  *cursor.cell_length = static_cast<uint16_t>(cursor.byte_pos);
}

// Empties the cell line at the cursor.
inline void clear_cell_line(Composer& composer) {
  locate_cell(composer);
  *composer.cursor.write_position = '\0';
  *composer.cursor.cell_length = 0;
}

// Sends the page (emit_page) when something was put on it, and does nothing
// at all otherwise. Afterwards page_dirty is false and, for a page that was
// sent, the cursor counters are 0 (write_position is left to the caller)
// and a titled page has raised page_number.
void send_page(Composer& composer);

// Moves to the next column, or to the next tier after the last column, or
// sends the page after the last tier; line_index, byte_pos and
// write_position are left to the caller.
void advance_column(Composer& composer);

// Ends the cell line and moves one line on; past the last cell the page is
// sent. (Inline: it runs for every cell line.)
inline void next_line(Composer& composer) {
  PageCursor& cursor = composer.cursor;
  end_cell_line(cursor);
  if (++cursor.line_index == composer.settings.lines_per_tier) {
    cursor.line_index = 0;
    advance_column(composer);
  }
  cursor.byte_pos = 0;
  locate_cell(composer);
}
// Ends the column: empties its later lines and moves to the top of the next.
void column_break(Composer& composer);
// Empties everything after the cursor, sends the page if anything was put on
// it, and puts the cursor at the top of an empty page.
void finish_output(Composer& composer);

// Puts one byte. A cell line that fills is ended at once, without a test
// for break markers.
inline void put_char(Composer& composer, char byte) {
  PageCursor& cursor = composer.cursor;
  cursor.page_dirty = true;
  *cursor.write_position++ = byte;
  if (++cursor.byte_pos == 2 * composer.settings.line_width) next_line(composer);
}

// Puts the bytes as put_char would one by one, but as much as the cell line
// has room for at a time.
inline void put_string(Composer& composer, std::string_view text) {
  PageCursor& cursor = composer.cursor;
  const int cell_bytes = 2 * composer.settings.line_width;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left != 0) {
    const std::size_t room = static_cast<std::size_t>(cell_bytes - cursor.byte_pos);
    const std::size_t length = left < room ? left : room;
    std::memcpy(cursor.write_position, p, length);
    cursor.page_dirty = true;
    cursor.write_position += length;
    cursor.byte_pos = static_cast<int16_t>(cursor.byte_pos + length);
    p += length;
    left -= length;
    if (cursor.byte_pos == cell_bytes) next_line(composer);
  }
}

// Puts count blanks, as put_char(' ') count times would.
inline void put_blanks(Composer& composer, int count) {
  PageCursor& cursor = composer.cursor;
  const int cell_bytes = 2 * composer.settings.line_width;
  while (count > 0) {
    const int room = cell_bytes - cursor.byte_pos;
    const int length = count < room ? count : room;
    std::memset(cursor.write_position, ' ', static_cast<std::size_t>(length));
    cursor.page_dirty = true;
    cursor.write_position += length;
    cursor.byte_pos = static_cast<int16_t>(cursor.byte_pos + length);
    count -= length;
    if (cursor.byte_pos == cell_bytes) next_line(composer);
  }
}
