/*
 * Fills the page image down each column, across the columns, then tier by tier, and sends the page
 * after the last tier. The image is reused from page to page, so a column or page that ends early
 * has its remaining cell lines emptied before it is sent. The counters choose the cell, but the
 * write pointers follow only when locate_cell runs, so reset_cursor and column_break call it last.
 */
#include "compose/composer.h"

#include "compose/page_output.h"

// The composer keeps references to settings, image and printer, so all three must outlive it.
Composer make_composer(const PrintSettings& settings, PageImage& image, PrinterStream& printer,
                       PageTitleFormat title_format) {
  Composer composer{
      settings, image, printer, page_title_prefix(title_format), PageCursor{}, {}, {}};
  reset_cursor(composer);
  return composer;
}

void reset_cursor(Composer& composer) {
  PageCursor& cursor = composer.cursor;
  cursor.page_dirty = false;
  cursor.byte_pos = 0;
  cursor.line_index = 0;
  cursor.column_index = 0;
  cursor.tier_index = 0;
  locate_cell(composer);
}

void send_page(Composer& composer) {
  PageCursor& cursor = composer.cursor;
  if (!cursor.page_dirty) return;
  cursor.page_dirty = false;
  const PageTitle title{composer.title_prefix, cursor.page_number, composer.heading_path,
                        composer.heading_date};
  emit_page(composer.image, composer.settings, title, composer.printer);
  if (composer.settings.print_title) ++cursor.page_number;
  cursor.tier_index = 0;
  cursor.column_index = 0;
  cursor.line_index = 0;
  cursor.byte_pos = 0;
}

void advance_column(Composer& composer) {
  PageCursor& cursor = composer.cursor;
  const PrintSettings& settings = composer.settings;
  if (++cursor.column_index == settings.columns) {
    cursor.column_index = 0;
    if (++cursor.tier_index == settings.tiers) {
      send_page(composer);
      // When no byte was put, send_page returns early and leaves tier_index equal to tiers, past
      // the last row.
      cursor.tier_index = 0;
    }
  }
}

namespace {

void clear_cell(Composer& composer, int tier, int line, int column) {
  const PrintSettings& settings = composer.settings;
  const int row = tier * settings.lines_per_tier + line;
  // A cell is 2 * line_width bytes plus a NUL: with line_width 40, column 1 starts at byte 81.
  composer.image.rows[row][column * (2 * settings.line_width + 1)] = '\0';
  composer.image.cell_lengths[row * page_image_max_columns + column] = 0;
}

void clear_rest_of_column(Composer& composer) {
  const PageCursor& cursor = composer.cursor;
  for (int line = cursor.line_index + 1; line < composer.settings.lines_per_tier; ++line) {
    clear_cell(composer, cursor.tier_index, line, cursor.column_index);
  }
}

}  // namespace

void column_break(Composer& composer) {
  PageCursor& cursor = composer.cursor;
  // Must precede advance_column, while the write position and length slot still belong to the old
  // column.
  end_cell_line(cursor);
  clear_rest_of_column(composer);
  advance_column(composer);
  cursor.line_index = 0;
  cursor.byte_pos = 0;
  locate_cell(composer);
}

void finish_output(Composer& composer) {
  PageCursor& cursor = composer.cursor;
  const PrintSettings& settings = composer.settings;
  end_cell_line(cursor);
  clear_rest_of_column(composer);
  for (int tier = cursor.tier_index; tier < settings.tiers; ++tier) {
    // With 2 columns and 2 tiers, a cursor in tier 0, column 0 empties column 1 there, then
    // columns 0 and 1 of tier 1.
    const int first_column = tier == cursor.tier_index ? cursor.column_index + 1 : 0;
    for (int column = first_column; column < settings.columns; ++column) {
      for (int line = 0; line < settings.lines_per_tier; ++line) {
        clear_cell(composer, tier, line, column);
      }
    }
  }
  send_page(composer);
  reset_cursor(composer);
}
