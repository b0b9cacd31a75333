#include "cairo_render.h"

#include <cairo-pdf.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <map>
#include <new>
#include <tuple>
#include <vector>

namespace {

constexpr double points_per_dot = 72.0 / 400;

// The stroke of a rule and of the substitute mark, as a share of the em.
constexpr double rule_weight = 0.06;

double em_in_dots(int size) { return size / 10.0 / points_per_dot; }

// The rules of a page: the left edge, the top and the size of each
// rectangle, in dots from the printer's origin.
struct Rule {
  double x;
  double y;
  double width;
  double height;
};

}  // namespace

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

namespace {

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

// Rectangles of one line that touch or overlap become one: a column
// separator down a tier, a tier rule across the page. along is 'x' for
// rules that run across (same y and height), 'y' for rules that run down.
void join_rules(std::vector<Rule>& rules, bool across) {
  constexpr double touch = 1e-6;
  const auto key = [across](const Rule& r) {
    return across ? std::make_tuple(r.y, r.height, r.x) : std::make_tuple(r.x, r.width, r.y);
  };
  std::sort(rules.begin(), rules.end(),
            [&](const Rule& a, const Rule& b) { return key(a) < key(b); });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (kept > 0) {
      Rule& last = rules[kept - 1];
      const Rule& next = rules[i];
      if (across && last.y == next.y && last.height == next.height &&
          next.x <= last.x + last.width + touch) {
        last.width = std::max(last.width, next.x + next.width - last.x);
        continue;
      }
      if (!across && last.x == next.x && last.width == next.width &&
          next.y <= last.y + last.height + touch) {
        last.height = std::max(last.height, next.y + next.height - last.y);
        continue;
      }
    }
    rules[kept++] = rules[i];
  }
  rules.resize(kept);
}

// Where everything of the page goes.
void shape_page(const Page& page, const LoadedFont& font, const RenderOptions& options,
                PageShapes& shapes) {
  shapes.clear();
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
      shapes.vertical_rules.push_back({centre - weight / 2, top, weight, bottom - top});
      continue;
    }
    if (!options.plain_box && c.code == horizontal_rule) {
      shapes.horizontal_rules.push_back({c.x, c.y + (c.height - weight) / 2, c.width, weight});
      continue;
    }
    const GlyphInfo glyph = c.code == substitute_char ? GlyphInfo{} : font.glyph(c.code);
    if (glyph.index == 0) {
      shapes.substitutes.push_back(&c);
      continue;
    }
    const double em = em_in_dots(c.size);
    const double x = c.x + (c.width - glyph.advance * em) / 2;
    const double baseline =
        c.y + (c.height - (font.ascent() + font.descent()) * em) / 2 + font.ascent() * em;
    shapes.glyphs[c.size].push_back({glyph.index, x, baseline});
  }
  join_rules(shapes.vertical_rules, false);
  join_rules(shapes.horizontal_rules, true);
}

// The substitute mark: an open box in the middle of the cell.
void draw_substitute(cairo_t* cr, const PlacedChar& c) {
  const double em = em_in_dots(c.size);
  const double weight = std::max(1.0, em * rule_weight);
  const double box_width = c.width * 0.7;
  const double box_height = std::min(c.height, em) * 0.7;
  cairo_set_line_width(cr, weight);
  cairo_rectangle(cr, c.x + (c.width - box_width + weight) / 2,
                  c.y + (c.height - box_height + weight) / 2, box_width - weight,
                  box_height - weight);
  cairo_stroke(cr);
}

// The rules and the substitute marks, with cr in dots from the printer's
// origin.
void draw_rules_and_substitutes(cairo_t* cr, const PageShapes& shapes) {
  // Every rule of the page in one path, so they join without seams.
  for (const std::vector<Rule>* rules : {&shapes.vertical_rules, &shapes.horizontal_rules}) {
    for (const Rule& r : *rules) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  cairo_fill(cr);
  for (const PlacedChar* c : shapes.substitutes) draw_substitute(cr, *c);
}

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
    if (run.empty()) continue;
    cairo_set_font_size(cr, em_in_dots(size));
    cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size()));
  }
}

double sheet_points(double dots) { return dots * points_per_dot; }

void throw_if_out_of_memory(cairo_status_t status) {
  if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
}

}  // namespace

long characters_without_glyph(const Page& page, const LoadedFont& font,
                              const RenderOptions& options) {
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

PdfDocument::PdfDocument(std::FILE* out, const LoadedFont& font, const RenderOptions& options)
    : target_{out}, font_(font), options_(options), shapes_(std::make_unique<PageShapes>()) {}

PdfDocument::~PdfDocument() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

namespace {

cairo_status_t write_to_target(void* closure, const unsigned char* data, unsigned int length) {
  auto* target = static_cast<PdfTarget*>(closure);
  if (length != 0 && std::fwrite(data, 1, length, target->file) != length) {
    target->failed = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool PdfDocument::add(const Page& page) {
  const double width = sheet_points(page.sheet_width);
  const double height = sheet_points(page.sheet_height);
  if (surface_ == nullptr) {
    surface_ = cairo_pdf_surface_create_for_stream(write_to_target, &target_, width, height);
    throw_if_out_of_memory(cairo_surface_status(surface_));
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATE_DATE, fixed_document_date);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_MOD_DATE, fixed_document_date);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "prn2pdf");
  }
  shape_page(page, font_, options_, *shapes_);
  for (int copy = 0; copy < sheets_of(page, options_) && !target_.failed; ++copy) {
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
  const cairo_status_t status = cairo_surface_status(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  throw_if_out_of_memory(status);
  if (target_.failed || std::fflush(target_.file) != 0 || std::ferror(target_.file)) {
    error = "write failed";
    return false;
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    error = cairo_status_to_string(status);
    return false;
  }
  return true;
}

namespace {

uint64_t glyph_key(unsigned index, int size) { return static_cast<uint64_t>(size) << 32 | index; }

}  // namespace

GlyphImages::GlyphImages(const LoadedFont& font, double dpi) : font_(font), dpi_(dpi) {}

GlyphImages::~GlyphImages() {
  if (face_ != nullptr) FT_Done_Face(face_);
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

bool GlyphImages::open(std::string& error) {
  return font_.open_freetype_face(library_, face_, error);
}

const GlyphImages::Image& GlyphImages::get(unsigned index, int size) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::unique_ptr<Image>& slot = images_[glyph_key(index, size)];
  if (slot != nullptr) return *slot;
  slot = std::make_unique<Image>();
  Image& made = *slot;
  if (face_size_ != size) {
    // At 72 pixels per inch a point is a pixel: the em in pixels, in 1/64.
    const double em_pixels = em_in_dots(size) * dpi_ / 400;
    if (FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(em_pixels * 64)), 72, 72) !=
        0) {
      return made;
    }
    face_size_ = size;
  }
  if (FT_Load_Glyph(face_, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    return made;
  }
  const FT_Bitmap& rendered = face_->glyph->bitmap;
  if (rendered.pixel_mode != FT_PIXEL_MODE_GRAY) return made;
  made.left = face_->glyph->bitmap_left;
  made.top = face_->glyph->bitmap_top;
  made.width = static_cast<int>(rendered.width);
  made.rows = static_cast<int>(rendered.rows);
  made.coverage.resize(static_cast<std::size_t>(made.width) * made.rows);
  for (int row = 0; row < made.rows; ++row) {
    std::memcpy(made.coverage.data() + static_cast<std::size_t>(row) * made.width,
                rendered.buffer + static_cast<std::ptrdiff_t>(row) * rendered.pitch,
                static_cast<std::size_t>(made.width));
  }
  return made;
}

PageRaster::PageRaster(const LoadedFont& font, GlyphImages& glyphs, const RenderOptions& options,
                       double dpi)
    : font_(font),
      glyphs_(glyphs),
      options_(options),
      dpi_(dpi),
      shapes_(std::make_unique<PageShapes>()) {}

PageRaster::~PageRaster() {
  if (band_ != nullptr) cairo_surface_destroy(band_);
}

const GlyphImages::Image& PageRaster::image(unsigned index, int size) {
  const GlyphImages::Image*& known = images_[glyph_key(index, size)];
  if (known == nullptr) known = &glyphs_.get(index, size);
  return *known;
}

bool PageRaster::begin(const Page& page) {
  const double scale = dpi_ / 400;
  const int width = static_cast<int>(std::lround(page.sheet_width * scale));
  const int height = static_cast<int>(std::lround(page.sheet_height * scale));
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return false;
  if (band_ == nullptr || width != width_) {
    if (band_ != nullptr) cairo_surface_destroy(band_);
    // Alpha only: the ink on the paper, which the PNG turns into grey.
    band_ = cairo_image_surface_create(CAIRO_FORMAT_A8, width, band_rows);
    const cairo_status_t created = cairo_surface_status(band_);
    if (created != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(band_);
      band_ = nullptr;
      throw_if_out_of_memory(created);
      return false;
    }
  }
  width_ = width;
  height_ = height;
  page_ = &page;
  shape_page(page, font_, options_, *shapes_);
  // Where each glyph's image goes on the page, in whole pixels, from the top.
  placed_.clear();
  tallest_ = 0;
  for (const auto& [size, run] : shapes_->glyphs) {
    for (const cairo_glyph_t& glyph : run) {
      const GlyphImages::Image& b = image(static_cast<unsigned>(glyph.index), size);
      if (b.rows == 0) continue;
      const long origin_x = std::lround((glyph.x + page.origin_x) * scale);
      const long origin_y = std::lround((glyph.y + page.origin_y) * scale);
      placed_.push_back({origin_x + b.left, origin_y - b.top, &b});
      tallest_ = std::max(tallest_, b.rows);
    }
  }
  std::sort(placed_.begin(), placed_.end(),
            [](const Placed& a, const Placed& b) { return a.y < b.y; });
  return true;
}

void PageRaster::draw_band(int top, int rows) {
  const double scale = dpi_ / 400;
  cairo_surface_flush(band_);
  unsigned char* data = cairo_image_surface_get_data(band_);
  const int stride = cairo_image_surface_get_stride(band_);
  std::memset(data, 0, static_cast<std::size_t>(stride) * rows);
  cairo_surface_mark_dirty(band_);

  // The rules and marks that reach into the band, by cairo, with the band's
  // top as its row 0. A margin of two pixels keeps the soft edges.
  const auto reaches = [&](double y, double height, double margin) {
    const double from = (y + page_->origin_y) * scale - margin;
    const double to = (y + height + page_->origin_y) * scale + margin;
    return to >= top - 2 && from <= top + rows + 2;
  };
  cairo_t* cr = cairo_create(band_);
  cairo_translate(cr, 0, -top);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, page_->origin_x, page_->origin_y);
  for (const std::vector<Rule>* rules : {&shapes_->vertical_rules, &shapes_->horizontal_rules}) {
    for (const Rule& r : *rules) {
      if (reaches(r.y, r.height, 0)) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
  }
  cairo_fill(cr);
  for (const PlacedChar* c : shapes_->substitutes) {
    if (!reaches(c->y, c->height, em_in_dots(c->size) * scale)) continue;
    draw_substitute(cr, *c);
  }
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  throw_if_out_of_memory(drawn);
  cairo_surface_flush(band_);

  // Each glyph goes over what is there: ink a on ink b gives
  // a + b (255 - a) / 255, the same whichever comes first.
  while (first_placed_ < placed_.size() && placed_[first_placed_].y + tallest_ <= top) {
    ++first_placed_;
  }
  for (std::size_t i = first_placed_; i < placed_.size() && placed_[i].y < top + rows; ++i) {
    const Placed& p = placed_[i];
    const GlyphImages::Image& b = *p.image;
    const long first_column = std::max(0L, -p.x);
    const long last_column = std::min<long>(b.width, width_ - p.x);
    const long first_row = std::max(0L, top - p.y);
    const long last_row = std::min<long>(b.rows, top + rows - p.y);
    for (long row = first_row; row < last_row; ++row) {
      const unsigned char* from = b.coverage.data() + row * b.width;
      unsigned char* to = data + (p.y + row - top) * stride + p.x;
      for (long column = first_column; column < last_column; ++column) {
        const unsigned a = from[column];
        const unsigned under = to[column];
        to[column] = static_cast<unsigned char>(a + (under * (255 - a) + 127) / 255);
      }
    }
  }
}

bool PageRaster::draw(const Page& page) {
  if (!begin(page)) return false;
  image_.assign(static_cast<std::size_t>(width_) * height_, 0);
  first_placed_ = 0;
  for (int top = 0; top < height_; top += band_rows) {
    const int rows = std::min(band_rows, height_ - top);
    draw_band(top, rows);
    const unsigned char* data = cairo_image_surface_get_data(band_);
    const int stride = cairo_image_surface_get_stride(band_);
    for (int row = 0; row < rows; ++row) {
      std::memcpy(image_.data() + static_cast<std::size_t>(top + row) * width_,
                  data + static_cast<std::ptrdiff_t>(row) * stride,
                  static_cast<std::size_t>(width_));
    }
  }
  return true;
}

int PageRaster::ink(int x, int y) const { return image_[static_cast<std::size_t>(y) * width_ + x]; }

namespace {

// The PNG's compression: deflate level and row filter, chosen on the
// program's own pages, a line drawing: long runs of white, short dark ones.
// Deflate takes three quarters of the time a page takes, drawing a tenth.
// Measured on listing pages at 100, 150 and 400 dpi: level 1 without a row
// filter is the fastest (a quarter faster than level 3 with the Up filter)
// and as small as it; level 2 or 3 saves 3 to 6 % for 4 to 20 % more time,
// level 6 saves 20 % for three times the time; the Up and Sub filters and
// the run-length strategy only cost time or bytes here.
constexpr int png_compression_level = 1;
constexpr int png_row_filter = PNG_FILTER_NONE;

struct PngBuffer {
  std::string* bytes;
  bool out_of_memory = false;
};

void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* buffer = static_cast<PngBuffer*>(png_get_io_ptr(png));
  try {
    buffer->bytes->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    buffer->out_of_memory = true;
    png_error(png, "out of memory");
  }
}

void flush_nothing(png_structp) {}

// The ink as an 8-bit grey PNG (white paper 255, full ink 0), written
// while the page is drawn band by band. libpng reports errors by longjmp:
// each of these functions sets the jump itself and holds no C++ object that
// a jump could skip; the buffers belong to the caller.
bool start_png(png_structp png, png_infop info, PngBuffer& out, int width, int height) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, &out, append_png_bytes, flush_nothing);
  png_set_compression_level(png, png_compression_level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, png_row_filter);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  return true;
}

// Rows of ink into the PNG; row and white hold a row each (white: 255s).
// Most rows of a page hold no ink: those go out as the row of white. Grey
// is the ink's complement, 255 - ink, which is ~ink in eight bits.
bool write_png_rows(png_structp png, const unsigned char* data, int stride, int rows, int width,
                    png_byte* row, const png_byte* white) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  for (int y = 0; y < rows; ++y) {
    const unsigned char* ink = data + static_cast<std::ptrdiff_t>(y) * stride;
    if (ink[0] == 0 && std::memcmp(ink, ink + 1, static_cast<std::size_t>(width) - 1) == 0) {
      png_write_row(png, white);
      continue;
    }
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      uint64_t word;
      std::memcpy(&word, ink + x, 8);
      word = ~word;
      std::memcpy(row + x, &word, 8);
    }
    for (; x < width; ++x) row[x] = static_cast<png_byte>(~ink[x]);
    png_write_row(png, row);
  }
  return true;
}

bool end_png(png_structp png) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool PageRaster::draw_png(const Page& page, std::string& png) {
  if (!begin(page)) return false;
  png.clear();
  row_.assign(2 * static_cast<std::size_t>(width_), 255);  // a row, and one of white
  PngBuffer out{&png};
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (writer == nullptr) throw std::bad_alloc();
  png_infop info = png_create_info_struct(writer);
  // Nothing but memory can fail in a PNG written to memory.
  bool ok = info != nullptr && start_png(writer, info, out, width_, height_);
  first_placed_ = 0;
  for (int top = 0; ok && top < height_; top += band_rows) {
    const int rows = std::min(band_rows, height_ - top);
    draw_band(top, rows);
    ok = write_png_rows(writer, cairo_image_surface_get_data(band_),
                        cairo_image_surface_get_stride(band_), rows, width_, row_.data(),
                        row_.data() + width_);
  }
  ok = ok && end_png(writer);
  png_destroy_write_struct(&writer, &info);
  if (!ok) throw std::bad_alloc();
  return true;
}
