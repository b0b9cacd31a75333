/*
 * Checks the storage behind a page: allocating and releasing its 300 rows of 600 bytes, and the
 * test that a layout fits into them. Allocation takes a limit on the number of rows, which lets a
 * test make it fail without running out of memory.
 */
#include "compose/page_image.h"

#include <gtest/gtest.h>

#include <set>

namespace {

PrintSettings layout(int16_t columns, int16_t tiers, int16_t line_width, int16_t lines_per_tier) {
  PrintSettings settings;
  settings.columns = columns;
  settings.tiers = tiers;
  settings.line_width = line_width;
  settings.lines_per_tier = lines_per_tier;
  return settings;
}

struct AllocationCase {
  const char* name;
  // Rows that may be allocated; -1 sets no limit.
  int limit;
  bool succeeds;
};
constexpr AllocationCase allocation_cases[] = {
    {"no_limit", -1, true},
    {"exactly_enough", 300, true},
    {"one_row_short", 299, false},
    {"no_row_at_all", 0, false},
};

TEST(AllocatePageImage, LimitMakesTheAllocationFail) {
  for (const AllocationCase& c : allocation_cases) {
    SCOPED_TRACE(c.name);
    PageImage image;
    EXPECT_EQ(allocate_page_image(image, c.limit), c.succeeds);
    // A set, as two rows sharing memory would leave fewer than 300 addresses.
    std::set<char*> distinct;
    for (auto& row : image.rows) {
      if (c.succeeds) {
        ASSERT_NE(row.get(), nullptr);
        row[page_image_row_bytes - 1] = 'x';  // each row holds its 600 bytes
        distinct.insert(row.get());
      } else {
        EXPECT_EQ(row.get(), nullptr);  // a failed allocation leaves no rows
      }
    }
    if (c.succeeds) {
      EXPECT_EQ(distinct.size(), 300u);
    }
    // Called after a failure too, when the image has no rows to release.
    release_page_image(image);
    for (auto& row : image.rows) EXPECT_EQ(row.get(), nullptr);
  }
}

struct FitCase {
  const char* name;
  PrintSettings settings;
  bool fits;
};

TEST(LayoutFitsPageImage, BoundsOfRowsAndRowBytes) {
  // A row needs columns * (2 * line_width + 1) bytes: 10 * 59 = 590 fits into 600, 10 * 61 = 610
  // does not. Tiers stack up in rows: 5 * 60 = 300 just fits, 5 * 61 = 305 does not.
  const FitCase cases[] = {
      {"ten_columns_of_59_bytes", layout(10, 1, 29, 10), true},
      {"ten_columns_of_61_bytes", layout(10, 1, 30, 10), false},
      {"one_column_of_599_bytes", layout(1, 1, 299, 1), true},
      {"one_column_of_601_bytes", layout(1, 1, 300, 1), false},
      {"five_tiers_of_60_lines", layout(1, 5, 10, 60), true},
      {"five_tiers_of_61_lines", layout(1, 5, 10, 61), false},
      {"zero_line_width", layout(1, 1, 0, 10), false},
      {"zero_lines_per_tier", layout(1, 1, 10, 0), false},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layout_fits_page_image(c.settings), c.fits);
  }
}

}  // namespace
