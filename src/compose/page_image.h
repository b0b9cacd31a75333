// The page image of one page, the cursor that composes it and the context
// of a composition (Composer). Owns putting bytes and moving the cursor; the
// page output (page_output.h) prints a finished page and the source printing
// (source_printing.h) turns files into these operations.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "layout/print_settings.h"
#include "platform/printer_device.h"
#include "platform/text_reader.h"

inline constexpr int page_image_rows = 300;
inline constexpr int page_image_row_bytes = 600;
// Bytes allocated after each row: the page output reads cell lines in
// blocks of up to this many bytes, past the last one's NUL.
inline constexpr int page_image_row_slack = 64;

// How far past the end of the cursor's cell line the composition may store
// in one go (whole words rather than exact lengths). What follows the write
// position in its row is the cell lines of the later columns on the same
// line of the tier, not yet written on this page, and then the row's slack;
// whatever is stored there is written over or emptied before the page is
// printed.
inline constexpr int cell_overrun_bytes = 32;
static_assert(page_image_row_slack >= cell_overrun_bytes);

// The most columns a row can hold: each cell line takes at least three
// bytes (two and its NUL).
inline constexpr int page_image_max_columns = page_image_row_bytes / 3;

// One row per cell line of a tier: row t * lines_per_tier + l holds line l
// of tier t for every column, the cell line of column c starting at byte
// c * (2 * line_width + 1). Cell lines are NUL-terminated. The rows are never
// cleared as a whole: every cell line is written or emptied before its page
// is printed.
struct PageImage {
  std::array<std::unique_ptr<char[]>, page_image_rows> rows;
  // The length of each cell line, up to its NUL, set wherever the NUL is:
  // cell_lengths[row * page_image_max_columns + c] for column c, so that
  // the page output need not look for the NULs.
  std::unique_ptr<uint16_t[]> cell_lengths;
};

// Allocates the cell lengths, then the rows one by one from row 0, each a
// separate block of page_image_row_bytes (and the slack), their contents
// zero. At most row_allocation_limit rows can be allocated (negative: no
// limit), so a test can make the allocation fail. Returns false when
// something cannot be allocated; the image then holds nothing.
bool allocate_page_image(PageImage& image, int row_allocation_limit);
void release_page_image(PageImage& image);

// True when the layout fits the image: line_width and lines_per_tier at
// least 1, tiers * lines_per_tier rows and columns * (2 * line_width + 1)
// bytes per row. The composition operations rely on it.
bool layout_fits_page_image(const PrintSettings& settings);

// Between operations: write_position is the start of the cell line at
// (tier_index, line_index, column_index) plus byte_pos, and every cell line
// before it in the order of advance (down a column, then the next column,
// then the next tier) has been written or emptied on this page.
struct PageCursor {
  int16_t page_dirty = 0;  // 1 once a byte was put on the current page
  int16_t byte_pos = 0;    // bytes in the cell line, below 2 * line_width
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
  PageCursor cursor;
  // The title's text before the number: the spaces of the page title
  // format's field width, then "PAGE ".
  std::string title_prefix;
  std::string_view current_path;       // as typed: the console shows it
  // The path as the paper shows it (in a UTF-8 locale a UTF-8 path converted
  // to code page 932); empty: current_path, as it stands.
  std::string_view paper_path;
  std::string_view current_date_text;  // YY-MM-DD HH:MM
  TextReadOptions read_options;
  bool at_line_start = true;
};

// The path for the page heading and the file banner.
inline std::string_view path_on_paper(const Composer& composer) {
  return composer.paper_path.empty() ? composer.current_path : composer.paper_path;
}

// Sets up a composition on an allocated image. title_format is the page
// title format "%<w>sPAGE %03d\r"; what the title shows before the number is
// taken from it once here (page_title_prefix: |w| spaces and "PAGE ", a
// format of another shape the width the layout gives). The cursor starts at
// the top of an empty page with page_number 1.
Composer make_composer(const PrintSettings& settings, PageImage& image, PrinterStream& printer,
                       std::string_view title_format);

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
  cursor.page_dirty = 1;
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
    cursor.page_dirty = 1;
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
    cursor.page_dirty = 1;
    cursor.write_position += length;
    cursor.byte_pos = static_cast<int16_t>(cursor.byte_pos + length);
    count -= length;
    if (cursor.byte_pos == cell_bytes) next_line(composer);
  }
}
