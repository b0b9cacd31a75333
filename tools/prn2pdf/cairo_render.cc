#include "cairo_render.h"

#include <cairo-pdf.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <map>
#include <new>
#include <vector>

namespace {

constexpr double points_per_dot = 72.0 / 400;

// The stroke of a rule and of the substitute mark, as a share of the em.
constexpr double rule_weight = 0.06;

double em_in_dots(int size) { return size / 10.0 / points_per_dot; }

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The glyphs of one character size, with the text they stand for.
struct GlyphRun {
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  std::string text;
};

// The "─" cells of a page by the top and by the bottom of the line they
// stand on, each line's cells in the order of x: where a "│" meets a rule
// above or below it.
using RuleLines = std::map<double, std::vector<const PlacedChar*>>;
struct HorizontalRules {
  RuleLines by_top;
  RuleLines by_bottom;
};

HorizontalRules horizontal_rules_of(const Page& page) {
  HorizontalRules rules;
  for (const PlacedChar& c : page.chars) {
    if (c.code != horizontal_rule) continue;
    rules.by_top[c.y].push_back(&c);
    rules.by_bottom[c.y + c.height].push_back(&c);
  }
  for (RuleLines* lines : {&rules.by_top, &rules.by_bottom}) {
    for (auto& [edge, line] : *lines) {
      std::sort(line.begin(), line.end(),
                [](const PlacedChar* a, const PlacedChar* b) { return a->x < b->x; });
    }
  }
  return rules;
}

// The "─" cell of the line with the given edge that holds x, or null.
const PlacedChar* rule_across(const RuleLines& lines, double edge, double x) {
  const auto line = lines.find(edge);
  if (line == lines.end()) return nullptr;
  const auto after = std::upper_bound(line->second.begin(), line->second.end(), x,
                                      [](double at, const PlacedChar* c) { return at < c->x; });
  if (after == line->second.begin()) return nullptr;
  const PlacedChar* c = *(after - 1);
  return x <= c->x + c->width ? c : nullptr;
}

double rule_weight_of(const PlacedChar& c) {
  return std::max(1.0, em_in_dots(c.size) * rule_weight);
}

// Draws one page in dots from the printer's origin; cr is scaled to dots
// and translated to the sheet's top left corner.
void draw_page(cairo_t* cr, const Page& page, LoadedFont& font, const RenderOptions& options) {
  cairo_save(cr);
  cairo_translate(cr, page.origin_x, page.origin_y);
  cairo_set_source_rgb(cr, 0, 0, 0);

  // One glyph call per character size: one per page for the program's own
  // output, which keeps a single size.
  std::map<int, GlyphRun> runs;
  std::vector<const PlacedChar*> substitutes;
  const HorizontalRules rules = options.plain_box ? HorizontalRules{} : horizontal_rules_of(page);
  for (const PlacedChar& c : page.chars) {
    const double weight = rule_weight_of(c);
    if (!options.plain_box && c.code == vertical_rule) {
      // A "│" next to a line of "─" (the column separators above and below
      // a tier rule) reaches into the middle of that rule, so the two join.
      const double centre = c.x + c.width / 2;
      double top = c.y;
      double bottom = c.y + c.height;
      if (const PlacedChar* above = rule_across(rules.by_bottom, c.y, centre)) {
        top = above->y + above->height / 2;
      }
      if (const PlacedChar* below = rule_across(rules.by_top, c.y + c.height, centre)) {
        bottom = below->y + below->height / 2;
      }
      cairo_rectangle(cr, centre - weight / 2, top, weight, bottom - top);
      continue;
    }
    if (!options.plain_box && c.code == horizontal_rule) {
      cairo_rectangle(cr, c.x, c.y + (c.height - weight) / 2, c.width, weight);
      continue;
    }
    const GlyphInfo glyph = c.code == substitute_char ? GlyphInfo{} : font.glyph(c.code);
    if (glyph.index == 0) {
      substitutes.push_back(&c);
      continue;
    }
    const double em = em_in_dots(c.size);
    GlyphRun& run = runs[c.size];
    const double x = c.x + (c.width - glyph.advance * em) / 2;
    const double baseline =
        c.y + (c.height - (font.ascent() + font.descent()) * em) / 2 + font.ascent() * em;
    run.glyphs.push_back({glyph.index, x, baseline});
    const std::size_t before = run.text.size();
    append_utf8(run.text, c.code);
    run.clusters.push_back({static_cast<int>(run.text.size() - before), 1});
  }
  cairo_fill(cr);  // every rule of the page in one path, so they join without seams

  // The substitute mark: an open box in the middle of the cell.
  for (const PlacedChar* c : substitutes) {
    const double em = em_in_dots(c->size);
    const double weight = std::max(1.0, em * rule_weight);
    const double box_width = c->width * 0.7;
    const double box_height = std::min(c->height, em) * 0.7;
    cairo_set_line_width(cr, weight);
    cairo_rectangle(cr, c->x + (c->width - box_width + weight) / 2,
                    c->y + (c->height - box_height + weight) / 2, box_width - weight,
                    box_height - weight);
    cairo_stroke(cr);
  }

  cairo_set_font_face(cr, font.cairo_face());
  cairo_font_options_t* font_options = cairo_font_options_create();
  cairo_font_options_set_hint_style(font_options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(font_options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, font_options);
  cairo_font_options_destroy(font_options);
  for (const auto& [size, run] : runs) {
    cairo_set_font_size(cr, em_in_dots(size));
    cairo_show_text_glyphs(cr, run.text.data(), static_cast<int>(run.text.size()),
                           run.glyphs.data(), static_cast<int>(run.glyphs.size()),
                           run.clusters.data(), static_cast<int>(run.clusters.size()),
                           static_cast<cairo_text_cluster_flags_t>(0));
  }
  cairo_restore(cr);
}

double sheet_points(double dots) { return dots * points_per_dot; }

struct WriteTarget {
  std::FILE* file;
  bool failed = false;
};

cairo_status_t write_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* target = static_cast<WriteTarget*>(closure);
  if (length != 0 && std::fwrite(data, 1, length, target->file) != length) {
    target->failed = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

long characters_without_glyph(const Page& page, LoadedFont& font, const RenderOptions& options) {
  long count = 0;
  for (const PlacedChar& c : page.chars) {
    if (c.code == substitute_char) continue;
    if (!options.plain_box && (c.code == vertical_rule || c.code == horizontal_rule)) continue;
    if (font.glyph(c.code).index == 0) ++count;
  }
  return count;
}

int sheets_of(const Page& page, const RenderOptions& options) {
  return options.copies ? page.copies : 1;
}

bool render_pdf(const PageModel& model, LoadedFont& font, const RenderOptions& options,
                std::FILE* out, std::string& error) {
  WriteTarget target{out};
  const double first_width = model.pages.empty() ? 595 : sheet_points(model.pages[0].sheet_width);
  const double first_height = model.pages.empty() ? 842 : sheet_points(model.pages[0].sheet_height);
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(write_bytes, &target, first_width, first_height);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, fixed_document_date);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_MOD_DATE, fixed_document_date);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "prn2pdf");
  for (const Page& page : model.pages) {
    for (int copy = 0; copy < sheets_of(page, options); ++copy) {
      cairo_pdf_surface_set_size(surface, sheet_points(page.sheet_width),
                                 sheet_points(page.sheet_height));
      cairo_t* cr = cairo_create(surface);
      cairo_scale(cr, points_per_dot, points_per_dot);
      draw_page(cr, page, font, options);
      cairo_show_page(cr);
      cairo_destroy(cr);
    }
  }
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
  if (target.failed || std::fflush(out) != 0 || std::ferror(out)) {
    error = "write failed";
    return false;
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    error = cairo_status_to_string(status);
    return false;
  }
  return true;
}

cairo_surface_t* render_page_image(const Page& page, LoadedFont& font, const RenderOptions& options,
                                   double dpi) {
  const double scale = dpi / 400;
  const int width = static_cast<int>(std::lround(page.sheet_width * scale));
  const int height = static_cast<int>(std::lround(page.sheet_height * scale));
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  const cairo_status_t created = cairo_surface_status(surface);
  if (created != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    if (created == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    return nullptr;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  draw_page(cr, page, font, options);
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  if (drawn == CAIRO_STATUS_NO_MEMORY) {
    cairo_surface_destroy(surface);
    throw std::bad_alloc();
  }
  cairo_surface_flush(surface);
  return surface;
}

namespace {

// The page as an 8-bit grey PNG: black text on white needs no colour, and
// a third of the bytes to compress is most of the time a page takes.
// libpng reports errors by longjmp, so this function holds no C++ object
// that a jump could skip: the row buffer belongs to the caller.
bool write_grey_png_rows(const unsigned char* data, int width, int height, int stride,
                         png_byte* row, std::FILE* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) throw std::bad_alloc();  // before the jump is set: nothing to skip
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_compression_level(png, 3);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const auto* pixels =
        reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[x];
      row[x] = static_cast<png_byte>(
          ((p >> 16 & 0xFF) * 77 + (p >> 8 & 0xFF) * 150 + (p & 0xFF) * 29) >> 8);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool write_grey_png(cairo_surface_t* surface, std::FILE* out) {
  const int width = cairo_image_surface_get_width(surface);
  std::vector<png_byte> row(static_cast<std::size_t>(width));
  return write_grey_png_rows(cairo_image_surface_get_data(surface), width,
                             cairo_image_surface_get_height(surface),
                             cairo_image_surface_get_stride(surface), row.data(), out);
}

}  // namespace

bool write_page_png(cairo_surface_t* image, std::FILE* out, std::string& error) {
  if (!write_grey_png(image, out) || std::fflush(out) != 0 || std::ferror(out)) {
    error = "write failed";
    return false;
  }
  return true;
}
