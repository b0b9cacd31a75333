/*
 * Draws each page onto one cairo PDF surface that the first page creates, while cairo passes the
 * finished bytes to the output file through a callback. The callback records a failed write in the
 * shared target, which add and finish read to stop or to report it. Pages must all be added before
 * finish, since finishing writes the end of the document and releases the surface.
 */
#include "pdf_document.h"

#include <cairo-pdf.h>

namespace {

// One page of the PDF; cr is scaled to dots, with the sheet's top left
// corner at its origin.
void draw_pdf_page(cairo_t* cr, const Page& page, cairo_font_face_t* face,
                   const PageShapes& shapes) {
  cairo_translate(cr, page.origin_x, page.origin_y);
  cairo_set_source_rgb(cr, 0, 0, 0);
  draw_rules_and_substitutes(cr, shapes);
  cairo_set_font_face(cr, face);
  cairo_font_options_t* font_options = cairo_font_options_create();
  cairo_font_options_set_hint_style(font_options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(font_options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, font_options);
  cairo_font_options_destroy(font_options);
  // One glyph call per character size: one per page for the program's own
  // output, which keeps a single size. Cairo takes the text the glyphs
  // stand for from the font's character map, for the PDF's text layer.
  for (const auto& [size, run] : shapes.glyphs) {
    // PageShapes::clear keeps the sizes of earlier pages with empty runs, so a size here may have
    // nothing to draw.
    if (run.empty()) continue;
    // The context is already scaled to dots, so the em is too: size 90 is 9 points, 50 dots.
    cairo_set_font_size(cr, em_in_dots(size));
    cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size()));
  }
}

// Cairo measures PDF surfaces in points: 400 dots give 72.
double sheet_points(double dots) { return dots * points_per_dot; }

cairo_status_t write_to_target(void* closure, const unsigned char* data, unsigned int length) {
  auto* target = static_cast<PdfTarget*>(closure);
  if (!target->file->write(data, length)) {
    target->failed = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

PdfDocument::PdfDocument(OutputFile& out, const LoadedFont& font, const RenderOptions& options)
    : target_{&out}, font_(font), options_(options), shapes_(std::make_unique<PageShapes>()) {}

PdfDocument::~PdfDocument() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

bool PdfDocument::add(const Page& page) {
  const double width = sheet_points(page.sheet_width);
  const double height = sheet_points(page.sheet_height);
  if (surface_ == nullptr) {
    // Cairo keeps the address of target_ for later writes, so this object must stay where it is
    // while the surface lives.
    surface_ = cairo_pdf_surface_create_for_stream(write_to_target, &target_, width, height);
    throw_if_out_of_memory(cairo_surface_status(surface_));
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATE_DATE, fixed_document_date);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_MOD_DATE, fixed_document_date);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "prn2pdf");
  }
  shape_page(page, font_, options_, *shapes_);
  for (int copy = 0; copy < sheets_of(page, options_) && !target_.failed; ++copy) {
    // The size applies to the sheet about to be drawn, so it is set before any drawing on it.
    cairo_pdf_surface_set_size(surface_, width, height);
    cairo_t* cr = cairo_create(surface_);
    cairo_scale(cr, points_per_dot, points_per_dot);
    draw_pdf_page(cr, page, font_.cairo_face(), *shapes_);
    cairo_show_page(cr);
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    throw_if_out_of_memory(status);
  }
  return !target_.failed;
}

bool PdfDocument::finish(std::string& error) {
  if (surface_ == nullptr) return true;
  cairo_surface_finish(surface_);
  // The status is read after finishing, which can still write, and before the surface is released.
  const cairo_status_t status = cairo_surface_status(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  throw_if_out_of_memory(status);
  if (target_.failed) return false;
  if (status != CAIRO_STATUS_SUCCESS) {
    error = cairo_status_to_string(status);
    return false;
  }
  return true;
}
