// A page's ink as a grey PNG file in memory, written a band of rows at a
// time while the page is drawn: 4-bit grey (16 levels, white paper 15,
// full ink 0), or 1 bit a pixel (ink from half coverage up is black, as a
// bilevel page printer puts it on paper).
#pragma once

#include <cstddef>
#include <string>

#include "row_deflater.h"

enum class PngPixels { grey16, bilevel };

// Ink from this coverage (0 to 255) up is a black dot on a bilevel page.
constexpr unsigned bilevel_threshold = 128;

class PngEncoder {
 public:
  // Begins the file in out (emptied first). Running out of memory, the
  // only way a PNG written to memory can fail, throws std::bad_alloc here
  // and in the calls below. The encoder works in room.
  PngEncoder(std::string& out, int width, int height, PngPixels pixels, DeflateRoom& room);
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // Rows of ink, 0 for white up to 255 for full ink, stride bytes apart.
  void add_rows(const unsigned char* ink, int stride, int rows);
  // Ends the file.
  void finish();

 private:
  std::string& out_;
  int width_;
  PngPixels pixels_;
  std::size_t image_data_;  // where the IDAT chunk starts in out_
  RowDeflater deflater_;
};
