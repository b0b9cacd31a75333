#include "layout/page_geometry.h"

namespace {

// The arithmetic is 16-bit signed with truncating division; every
// intermediate result is cut back to that width where the layout keeps it.
int16_t i16(int value) { return static_cast<int16_t>(value); }

}  // namespace

const CharSizeClass* find_char_size_class(int16_t char_size) {
  for (const CharSizeClass& row : char_size_classes) {
    if (row.char_size == char_size) return &row;
  }
  return nullptr;
}

PageGeometry compute_layout(PrintSettings& settings) {
  PageGeometry g;

  // Print area, from the paper as it stands.
  const PaperSpec& paper = paper_spec(settings.paper_size);
  if (settings.orientation == Orientation::landscape) {
    g.area_width = i16(paper.height - 80);
    g.area_height = i16(paper.width - 80);
    g.left_offset = 80;
    g.top_offset = 330;
  } else {
    g.area_width = i16(paper.width - 80);
    g.area_height = i16(paper.height - 80);
    g.left_offset = 300;
    g.top_offset = 80;
  }

  // Class and magnification. The command line admits only the twelve sizes;
  // anything else is laid out as 10.5 points rather than divided by zero.
  const CharSizeClass* size_class = find_char_size_class(settings.char_size);
  if (size_class == nullptr) size_class = find_char_size_class(105);
  g.char_pitch = size_class->std_char_pitch;
  g.magnification = size_class->magnification;
  g.line_pitch = i16(g.magnification * size_class->std_char_pitch / 2);
  g.std_char_pitch = g.char_pitch;
  g.std_line_pitch = g.line_pitch;

  g.column_width = i16((g.area_width - g.left_offset) / settings.columns);
  g.tier_height = i16((g.area_height - g.top_offset) / settings.tiers);

  // Characters per line. A derived width divides by the standard full-width
  // advance in dots (the line pitch here), not by the pitch in pitch units.
  // A given width fits the pitch to the column: at most twice the standard.
  if (settings.line_width == 0) {
    settings.line_width = i16(g.column_width / g.line_pitch - 1);
  } else {
    int16_t q = i16(g.column_width / (settings.line_width + 1));
    q = i16(2 * q / g.magnification);
    if (g.char_pitch > q) g.char_spacing_too_narrow = true;
    g.char_pitch = 2 * g.char_pitch > q ? q : i16(2 * g.char_pitch);
  }

  // Lines per tier, the same way; three line heights of the tier stay free.
  if (settings.lines_per_tier == 0) {
    settings.lines_per_tier = i16(g.tier_height / g.line_pitch - 3);
  } else {
    const int16_t q = i16(g.tier_height / (settings.lines_per_tier + 3));
    if (g.line_pitch > q) g.line_spacing_too_narrow = true;
    g.line_pitch = 2 * g.line_pitch > q ? q : i16(2 * g.line_pitch);
  }

  // The printer takes even character pitches only. Rounding down keeps a
  // fitted line inside its column; rounding up would push an odd fitted
  // pitch past the column edge and the next column's tab stop.
  g.char_pitch = i16(g.char_pitch & ~1);

  // The line pitch is capped at 134 dots, below the 144 of 24 points:
  // with size 240 and a derived lines_per_tier the pitch is 134 against a
  // standard of 144. This is intended.
  if (g.line_pitch > 134) g.line_pitch = 134;

  return g;
}
