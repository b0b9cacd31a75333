// Drawing the page model with cairo: a multi-page PDF, each page at its
// real paper size, or one PNG image of a page. The model decides where
// every cell lies; this file only decides how a cell looks.
#pragma once

#include <cairo.h>

#include <cstdio>
#include <string>

#include "font_loader.h"
#include "page_model.h"

struct RenderOptions {
  bool plain_box = false;  // draw "│" and "─" as the font's glyphs, not as joined rules
  bool copies = false;     // repeat every page as often as its copies setting says
};

// The document date written into every PDF, so that the same stream gives
// the same bytes.
constexpr const char* fixed_document_date = "2000-01-01T00:00:00Z";

// Cairo and libpng running out of memory is thrown as std::bad_alloc, as
// for any allocation.

// Writes the pages as one PDF to out (which stays open). Returns false with
// a message in error when cairo or the write fails.
bool render_pdf(const PageModel& model, LoadedFont& font, const RenderOptions& options,
                std::FILE* out, std::string& error);

// One page as an RGB image at dpi pixels per inch on white; the caller
// destroys the surface. Null when cairo cannot make an image that large.
cairo_surface_t* render_page_image(const Page& page, LoadedFont& font, const RenderOptions& options,
                                   double dpi);

// An image of render_page_image written as PNG to out (and flushed).
bool write_page_png(cairo_surface_t* image, std::FILE* out, std::string& error);

// The characters of a page that are drawn as the substitute mark because
// the font has no glyph for them (the printer's own substitutes, and the
// rules drawn as rules, do not count).
long characters_without_glyph(const Page& page, LoadedFont& font, const RenderOptions& options);

// How many sheets one page of the model gives.
int sheets_of(const Page& page, const RenderOptions& options);
