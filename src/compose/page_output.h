// The page output: a composed page as the bytes the page printer receives,
// title, rows with their column separators, the rule between tiers and the
// form feed. Column positions come from the printer's tab stops, which the
// set-up list places at the left edge of every column but the first.
// Whether a page goes out, and which number it bears, is the composer's.
#pragma once

#include <cstdint>
#include <string_view>

#include "compose/page_image.h"
#include "layout/print_settings.h"
#include "platform/printer_device.h"

// What the title line of a page shows (with print_title).
struct PageTitle {
  std::string_view prefix;     // page_title_prefix: |w| spaces, then "PAGE "
  int64_t page_number = 1;     // at least three digits, leading zeros
  std::string_view path;       // header mode 0: the path on paper
  std::string_view date_text;  // header mode 0: YY-MM-DD HH:MM
};

// Writes the page: a line feed; the title line, or a line feed without
// print_title; a line feed; then for every tier (after the rule between
// tiers) its rows, each cell line as it stands after "  " or TAB "│";
// then the form feed. Every cell line of the layout must be valid.
void emit_page(const PageImage& image, const PrintSettings& settings, const PageTitle& title,
               PrinterStream& printer);
