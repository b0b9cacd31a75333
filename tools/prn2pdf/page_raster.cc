/*
 * Turns one page at a time into pixels, either as a PNG or as an image kept in memory. A page is
 * first shaped and its glyph images are placed on whole pixels, sorted by top row; then bands of
 * rows are drawn from top to bottom on one reused surface, and each is handed on before the next
 * overwrites it. Glyph images come from a store shared by threads under a lock, and each raster
 * remembers the ones it has met. The bands must run downwards, because the search for glyphs only
 * moves forward.
 */
#include "page_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The size fills the upper 32 bits and the index the lower, so size 105 with index 7 gives 105 *
// 2^32 + 7 and no two pairs collide.
uint64_t glyph_key(unsigned index, int size) { return static_cast<uint64_t>(size) << 32 | index; }

}  // namespace

GlyphImages::GlyphImages(const LoadedFont& font, double dpi) : font_(font), dpi_(dpi) {}

GlyphImages::~GlyphImages() {
  // The face goes before the library, which would free the face itself and leave this pointer
  // dangling.
  if (face_ != nullptr) FT_Done_Face(face_);
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

bool GlyphImages::open(std::string& error) {
  return font_.open_freetype_face(library_, face_, error);
}

const GlyphImages::Image& GlyphImages::get(unsigned index, int size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The map holds pointers, so an image keeps its address when the map grows; PageRaster::image
  // relies on that after the lock is released.
  std::unique_ptr<Image>& slot = images_[glyph_key(index, size)];
  if (slot != nullptr) return *slot;
  // The slot is filled before rendering, so a glyph that fails stays as an empty image and is not
  // tried again.
  slot = std::make_unique<Image>();
  Image& made = *slot;
  if (face_size_ != size) {
    // At 72 pixels per inch a point is a pixel: the em in pixels, in 1/64.
    const double em_pixels = em_in_dots(size) * dpi_ / 400;
    if (FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(em_pixels * 64)), 72, 72) !=
        0) {
      return made;
    }
    // Noted only after success, so that a failed size is set anew for the next glyph.
    face_size_ = size;
  }
  if (FT_Load_Glyph(face_, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    return made;
  }
  const FT_Bitmap& rendered = face_->glyph->bitmap;
  // The copy below takes one byte a pixel, which holds for this mode alone.
  if (rendered.pixel_mode != FT_PIXEL_MODE_GRAY) return made;
  made.left = face_->glyph->bitmap_left;
  made.top = face_->glyph->bitmap_top;
  made.width = static_cast<int>(rendered.width);
  made.rows = static_cast<int>(rendered.rows);
  made.coverage.resize(static_cast<std::size_t>(made.width) * made.rows);
  for (int row = 0; row < made.rows; ++row) {
    // Rows are packed to the width here, while FreeType's lie pitch bytes apart; draw_band steps
    // by the width.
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

// The page must outlive the drawing: page_ and the substitutes in shapes_ point into it.
bool PageRaster::begin(const Page& page) {
  const double scale = dpi_ / 400;
  const int width = static_cast<int>(std::lround(page.sheet_width * scale));
  const int height = static_cast<int>(std::lround(page.sheet_height * scale));
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return false;
  // Every band has the same number of rows, so only a new width needs a new surface.
  if (band_ == nullptr || width != width_) {
    if (band_ != nullptr) cairo_surface_destroy(band_);
    // Alpha only: the ink on the paper, which the PNG turns into grey.
    band_ = cairo_image_surface_create(CAIRO_FORMAT_A8, width, band_rows);
    const cairo_status_t created = cairo_surface_status(band_);
    if (created != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(band_);
      // Cleared before the call that may throw, or the destructor would destroy the surface twice.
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
      // Rows count downwards but top counts up from the baseline: a baseline at 200.4 rounds to
      // 200, and a top of 30 puts the first row at 170.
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
  // A last band shorter than the surface clears only its own rows; the callers read no others.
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
  // Cairo applies the last transform first: a point in dots is moved by the origin, scaled to
  // pixels, then shifted up by top.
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
  // The status is read before the context goes, and acted on after, so a throw leaks nothing.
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
    // A glyph at row 120 with 40 rows gives its rows 0 to 7 to the band at 64 and 8 to 39 to the
    // band at 128.
    const long first_row = std::max(0L, top - p.y);
    const long last_row = std::min<long>(b.rows, top + rows - p.y);
    for (long row = first_row; row < last_row; ++row) {
      const unsigned char* from = b.coverage.data() + row * b.width;
      unsigned char* to = data + (p.y + row - top) * stride + p.x;
      for (long column = first_column; column < last_column; ++column) {
        const unsigned a = from[column];
        const unsigned under = to[column];
        // Adding 127 rounds to the nearest: 128 on 128 gives 128 + 64 = 192, and the sum cannot
        // pass 255.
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

// Takes x below width() and y below height() unchecked, for the page last given to draw().
int PageRaster::ink(int x, int y) const { return image_[static_cast<std::size_t>(y) * width_ + x]; }

bool PageRaster::draw_png(const Page& page, std::string& png) {
  if (!begin(page)) return false;
  // Created after begin(), which sets the width and height it needs; when begin() fails, png is
  // left alone.
  PngEncoder encoder(png, width_, height_, options_.mono ? PngPixels::bilevel : PngPixels::grey16,
                     deflate_room_);
  first_placed_ = 0;
  for (int top = 0; top < height_; top += band_rows) {
    const int rows = std::min(band_rows, height_ - top);
    draw_band(top, rows);
    encoder.add_rows(cairo_image_surface_get_data(band_), cairo_image_surface_get_stride(band_),
                     rows);
  }
  encoder.finish();
  return true;
}
