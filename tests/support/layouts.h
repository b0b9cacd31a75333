// The layouts the command line admits, for the sweeps that check the page
// arithmetic, the set-up list and the emulator over all of them.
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

}  // namespace test
