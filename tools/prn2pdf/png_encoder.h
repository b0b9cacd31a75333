// A page's ink as a grey PNG file in memory, written a band of rows at a
// time while the page is drawn: 4-bit grey (16 levels, white paper 15,
// full ink 0), or 1 bit a pixel (ink from half coverage up is black, as a
// bilevel page printer puts it on paper).
#pragma once

#include <png.h>

#include <string>
#include <vector>

enum class PngPixels { grey16, bilevel };

// Ink from this coverage (0 to 255) up is a black dot on a bilevel page.
constexpr unsigned bilevel_threshold = 128;

class PngEncoder {
 public:
  // Begins the file in out (emptied first). Running out of memory, the
  // only way a PNG written to memory can fail, throws std::bad_alloc here
  // and in the calls below.
  PngEncoder(std::string& out, int width, int height, PngPixels pixels);
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // Rows of ink, 0 for white up to 255 for full ink, stride bytes apart.
  void add_rows(const unsigned char* ink, int stride, int rows);
  // Ends the file.
  void finish();

 private:
  struct Buffer {
    std::string* bytes;
    bool out_of_memory = false;
  };
  static void append(png_structp png, png_bytep data, png_size_t length);

  Buffer out_;
  int width_;
  PngPixels pixels_;
  png_structp writer_ = nullptr;
  png_infop info_ = nullptr;
  std::vector<png_byte> row_;  // a row, then one of white
};
