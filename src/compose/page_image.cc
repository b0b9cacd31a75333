/*
 * Gets and gives back the page's storage with failures reported by return value, not exceptions,
 * and tests a layout against its fixed bounds.
 */
#include "compose/page_image.h"

#include <new>

bool allocate_page_image(PageImage& image, int row_allocation_limit) {
  image.cell_lengths.reset(
      new (std::nothrow) uint16_t[page_image_rows * page_image_max_columns]());
  if (!image.cell_lengths) return false;
  for (int row = 0; row < page_image_rows; ++row) {
    // A limit of 0 fails at row 0, with the cell lengths already allocated; 300 or more never
    // stops the loop.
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

// Resetting an empty pointer does nothing, so a partly allocated image can be released too.
void release_page_image(PageImage& image) {
  for (auto& row : image.rows) row.reset();
  image.cell_lengths.reset();
}

bool layout_fits_page_image(const PrintSettings& settings) {
  // With line_width 40 a column takes 81 bytes: 7 columns need 567 and fit, 8 need 648 and do not.
  return settings.line_width >= 1 && settings.lines_per_tier >= 1 && settings.columns >= 1 &&
         settings.tiers >= 1 && settings.tiers * settings.lines_per_tier <= page_image_rows &&
         settings.columns * (2 * settings.line_width + 1) <= page_image_row_bytes;
}
