// Where everything of a page goes when it is drawn: the rules ("│" and
// "─" cells joined into rectangles), the substitute marks and the glyphs,
// in dots from the printer's origin. The model decides where every cell
// lies; this decides how a cell looks, for the PDF and the raster alike.
#pragma once

#include <cairo.h>

#include <map>
#include <new>
#include <vector>

#include "font_loader.h"
#include "page_model.h"

struct RenderOptions {
  bool plain_box = false;  // draw "│" and "─" as the font's glyphs, not as joined rules
  bool copies = false;     // repeat every page as often as its copies setting says
  bool mono = false;       // PNG pages of 1 bit a pixel, not 16 levels of grey
};

constexpr double points_per_dot = 72.0 / 400;

// The em of a character size (tenths of a point) in dots.
inline double em_in_dots(int size) { return size / 10.0 / points_per_dot; }

// Cairo and libpng running out of memory is thrown as std::bad_alloc, as
// for any allocation.
inline void throw_if_out_of_memory(cairo_status_t status) {
  if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
}

// A rectangle: the left edge, the top and the size, in dots from the
// printer's origin.
struct Rule {
  double x;
  double y;
  double width;
  double height;
};

// What a page is drawn of: the rules ("│" and "─" cells, one rectangle for
// each run of cells that touch), the substitute marks, and the glyphs by
// character size (x and y the glyph's origin on its baseline, in dots).
struct PageShapes {
  std::vector<Rule> vertical_rules;
  std::vector<Rule> horizontal_rules;
  std::vector<const PlacedChar*> substitutes;
  std::map<int, std::vector<cairo_glyph_t>> glyphs;

  void clear() {
    vertical_rules.clear();
    horizontal_rules.clear();
    substitutes.clear();
    for (auto& [size, run] : glyphs) run.clear();
  }
};

// Where everything of the page goes.
void shape_page(const Page& page, const LoadedFont& font, const RenderOptions& options,
                PageShapes& shapes);

// The substitute mark: an open box in the middle of the cell.
void draw_substitute(cairo_t* cr, const PlacedChar& c);
// The rules and the substitute marks, with cr in dots from the printer's
// origin.
void draw_rules_and_substitutes(cairo_t* cr, const PageShapes& shapes);

// The characters of a page that are drawn as the substitute mark because
// the font has no glyph for them (the printer's own substitutes, and the
// rules drawn as rules, do not count).
long characters_without_glyph(const Page& page, const LoadedFont& font,
                              const RenderOptions& options);

// How many sheets one page of the model gives.
int sheets_of(const Page& page, const RenderOptions& options);
