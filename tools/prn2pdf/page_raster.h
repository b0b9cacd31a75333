// The pages as images: drawn at a resolution in bands of rows, the rules
// and marks by cairo, the glyphs from FreeType's images of them, for the
// PNG pages.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "font_loader.h"
#include "page_model.h"
#include "page_shapes.h"
#include "png_encoder.h"

// The glyphs of one resolution as images of their coverage, each rendered
// once with a FreeType face of their own and kept for every thread that
// draws pages (a face is not to be shared by threads that use it at once:
// it is used under a lock, and only for a glyph met the first time).
class GlyphImages {
 public:
  struct Image {  // from the glyph's origin on the baseline
    int left = 0;
    int top = 0;  // rows above the baseline
    int width = 0;
    int rows = 0;
    std::vector<unsigned char> coverage;
  };

  GlyphImages(const LoadedFont& font, double dpi);
  ~GlyphImages();
  GlyphImages(const GlyphImages&) = delete;
  GlyphImages& operator=(const GlyphImages&) = delete;

  // Opens the face. False with a message.
  bool open(std::string& error);
  // The glyph with this index at a character size (tenths of a point); an
  // empty image when FreeType cannot render it. Safe from any thread; the
  // image stays as long as this object.
  const Image& get(unsigned index, int size);

 private:
  const LoadedFont& font_;
  double dpi_;
  std::mutex mutex_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  int face_size_ = 0;  // the character size the face is set to
  std::unordered_map<uint64_t, std::unique_ptr<Image>> images_;  // by size and index
};

// Draws pages at dpi pixels per inch as 8-bit images of their ink (for PNG files of
// 16 greys or 1 bit a pixel, png_encoder.h), one at a time
// in bands on a surface it keeps for the next page: one for each thread
// that draws. The rules and marks are drawn by cairo; the glyphs it
// puts on the page itself, from their images (cairo puts glyphs on an
// image under one lock for the whole process, which would draw the pages
// of all threads one after another). Glyphs stand on whole pixels, as
// cairo places them on an image.
class PageRaster {
 public:
  PageRaster(const LoadedFont& font, GlyphImages& glyphs, const RenderOptions& options, double dpi);
  ~PageRaster();
  PageRaster(const PageRaster&) = delete;
  PageRaster& operator=(const PageRaster&) = delete;

  // Draws the page on white paper into png, a PNG file's bytes; false when
  // no image can be that large.
  bool draw_png(const Page& page, std::string& png);
  // Draws the page as draw_png does, into an image kept for ink().
  bool draw(const Page& page);

  int width() const { return width_; }
  int height() const { return height_; }
  // 0 for white paper up to 255 for full ink, after draw().
  int ink(int x, int y) const;

 private:
  // The page is drawn and written in bands of this many rows, which stay
  // in the processor's cache (an A4 page at 400 dpi would take 15 MB).
  static constexpr int band_rows = 64;
  struct Placed {  // a glyph's image, its top left pixel on the page
    long x;
    long y;
    const GlyphImages::Image* image;
  };
  bool begin(const Page& page);
  void draw_band(int top, int rows);
  const GlyphImages::Image& image(unsigned index, int size);

  const LoadedFont& font_;
  GlyphImages& glyphs_;
  RenderOptions options_;
  double dpi_;
  cairo_surface_t* band_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  // The images this thread has used, without the lock.
  std::unordered_map<uint64_t, const GlyphImages::Image*> images_;
  std::unique_ptr<PageShapes> shapes_;
  const Page* page_ = nullptr;        // the page being drawn
  std::vector<Placed> placed_;        // its glyphs, by their top row
  int tallest_ = 0;                   // rows of its tallest glyph image
  std::size_t first_placed_ = 0;      // the first glyph that can reach the band
  std::vector<unsigned char> image_;  // draw(): the whole page
  DeflateRoom deflate_room_;          // draw_png(): its compression's
};
