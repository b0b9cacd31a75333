// The layouts the command line admits, for the sweeps that check the page
// arithmetic, the set-up list and the emulator over all of them: the paper,
// orientation and character size, and across them the width or the height.
#pragma once

#include <cstdint>

#include "layout/page_geometry.h"
#include "layout/print_settings.h"

namespace test {

// Every paper (0 to 4), both orientations and the twelve character sizes, in
// that nesting: visit gets base with those three set, every other field as
// base has it, and sets the dimension it sweeps itself.
template <typename Visit>
void for_each_layout(const PrintSettings& base, Visit&& visit) {
  for (int16_t paper = 0; paper <= 4; ++paper) {
    for (int16_t orientation = 0; orientation <= 1; ++orientation) {
      for (const CharSizeClass& size : char_size_classes) {
        PrintSettings settings = base;
        settings.paper_size = static_cast<PaperSize>(paper);
        settings.orientation = static_cast<Orientation>(orientation);
        settings.char_size = size.char_size;
        visit(settings);
      }
    }
  }
}

template <typename Visit>
void for_each_layout(Visit&& visit) {
  for_each_layout(PrintSettings{}, visit);
}

// What decides where characters land across: every number of columns (1 to
// 10) with every count of full-width characters per line (0, derived, to
// 300), on layout. visit may change its settings (compute_layout fills a
// derived count).
template <typename Visit>
void for_each_width(const PrintSettings& layout, Visit&& visit) {
  for (int16_t columns = 1; columns <= 10; ++columns) {
    for (int16_t width = 0; width <= 300; ++width) {
      PrintSettings settings = layout;
      settings.columns = columns;
      settings.line_width = width;
      visit(settings);
    }
  }
}

// What decides where lines land down: every number of tiers (1 to 5) with
// every count of lines per tier (0, derived, to 300), on layout.
template <typename Visit>
void for_each_height(const PrintSettings& layout, Visit&& visit) {
  for (int16_t tiers = 1; tiers <= 5; ++tiers) {
    for (int16_t lines = 0; lines <= 300; ++lines) {
      PrintSettings settings = layout;
      settings.tiers = tiers;
      settings.lines_per_tier = lines;
      visit(settings);
    }
  }
}

}  // namespace test
