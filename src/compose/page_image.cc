#include "compose/page_image.h"

#include <new>
#include <utility>

#include "compose/page_output.h"
#include "layout/control_sequences.h"

bool allocate_page_image(PageImage& image, int row_allocation_limit) {
  image.cell_lengths.reset(
      new (std::nothrow) uint16_t[page_image_rows * page_image_max_columns]());
  if (!image.cell_lengths) return false;
  for (int row = 0; row < page_image_rows; ++row) {
    if (row_allocation_limit >= 0 && row >= row_allocation_limit) {
      release_page_image(image);
      return false;
    }
    image.rows[row].reset(new (std::nothrow) char[page_image_row_bytes + page_image_row_slack]());
    if (!image.rows[row]) {
      release_page_image(image);
      return false;
    }
  }
  return true;
}

void release_page_image(PageImage& image) {
  for (auto& row : image.rows) row.reset();
  image.cell_lengths.reset();
}

bool layout_fits_page_image(const PrintSettings& settings) {
  return settings.line_width >= 1 && settings.lines_per_tier >= 1 && settings.columns >= 1 &&
         settings.tiers >= 1 && settings.tiers * settings.lines_per_tier <= page_image_rows &&
         settings.columns * (2 * settings.line_width + 1) <= page_image_row_bytes;
}

Composer make_composer(const PrintSettings& settings, PageImage& image, PrinterStream& printer,
                       std::string_view title_format) {
  Composer composer{settings, image, printer, PageCursor{}, page_title_prefix(title_format, settings),
                    {},       {},    {},      {},           true};
  reset_cursor(composer);
  return composer;
}

void reset_cursor(Composer& composer) {
  PageCursor& cursor = composer.cursor;
  cursor.page_dirty = 0;
  cursor.byte_pos = 0;
  cursor.line_index = 0;
  cursor.column_index = 0;
  cursor.tier_index = 0;
  locate_cell(composer);
}

void advance_column(Composer& composer) {
  PageCursor& cursor = composer.cursor;
  const PrintSettings& settings = composer.settings;
  if (++cursor.column_index == settings.columns) {
    cursor.column_index = 0;
    if (++cursor.tier_index == settings.tiers) {
      emit_page(composer);
      cursor.tier_index = 0;
    }
  }
}

namespace {

void clear_cell(Composer& composer, int tier, int line, int column) {
  const PrintSettings& settings = composer.settings;
  const int row = tier * settings.lines_per_tier + line;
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
    const int first_column = tier == cursor.tier_index ? cursor.column_index + 1 : 0;
    for (int column = first_column; column < settings.columns; ++column) {
      for (int line = 0; line < settings.lines_per_tier; ++line) {
        clear_cell(composer, tier, line, column);
      }
    }
  }
  emit_page(composer);
  reset_cursor(composer);
}
