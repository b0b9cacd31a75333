// The PDF: written page by page with cairo, each page at its real paper
// size, with the glyphs as text.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

#include "font_loader.h"
#include "output_file.h"
#include "page_model.h"
#include "page_shapes.h"

// The document date written into every PDF, so that the same stream gives
// the same bytes.
constexpr const char* fixed_document_date = "2000-01-01T00:00:00Z";

// Where the PDF's bytes go, and whether a write failed.
struct PdfTarget {
  OutputFile* file;
  bool failed = false;
};

// A PDF written to out (which stays open; the reason a write failed is
// its to give) as the pages come: nothing of a page is kept once it is
// drawn. The document begins with the first page.
class PdfDocument {
 public:
  PdfDocument(OutputFile& out, const LoadedFont& font, const RenderOptions& options);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Draws the page, once for each of its sheets. False once a write failed.
  bool add(const Page& page);
  // Ends the document (nothing at all is written without a page). Returns
  // false when a write failed, or with cairo's message in error.
  bool finish(std::string& error);

 private:
  PdfTarget target_;
  const LoadedFont& font_;
  RenderOptions options_;
  cairo_surface_t* surface_ = nullptr;
  std::unique_ptr<PageShapes> shapes_;
};
