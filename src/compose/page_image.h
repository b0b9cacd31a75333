// The page image: the cell lines of one page in memory, 300 rows of 600
// bytes and the length of each cell line. Owns the storage and its bounds;
// the composer (composer.h) fills it and the page output (page_output.h)
// prints it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "layout/print_settings.h"
#include "text/over_store.h"

inline constexpr int page_image_rows = 300;
inline constexpr int page_image_row_bytes = 600;

// The most columns a row can hold: each cell line takes at least three
// bytes (two and its NUL).
inline constexpr int page_image_max_columns = page_image_row_bytes / 3;

// One row per cell line of a tier: row t * lines_per_tier + l holds line l
// of tier t for every column, the cell line of column c starting at byte
// c * (2 * line_width + 1). Cell lines are NUL-terminated. The rows are never
// cleared as a whole: every cell line is written or emptied before its page
// is printed. Each row has page_image_row_slack bytes after its 600
// (text/over_store.h).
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
