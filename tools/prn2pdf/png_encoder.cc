#include "png_encoder.h"

#include <cstdint>
#include <cstring>
#include <new>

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

void flush_nothing(png_structp) {}

// libpng reports errors by longjmp: each of these functions sets the jump
// itself and holds no C++ object that a jump could skip.
bool start_png(png_structp png, png_infop info, void* out, png_rw_ptr append, int width,
               int height) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, out, append, flush_nothing);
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

void PngEncoder::append(png_structp png, png_bytep data, png_size_t length) {
  auto* buffer = static_cast<Buffer*>(png_get_io_ptr(png));
  try {
    buffer->bytes->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    buffer->out_of_memory = true;
    png_error(png, "out of memory");
  }
}

PngEncoder::PngEncoder(std::string& out, int width, int height) : out_{&out}, width_(width) {
  out.clear();
  row_.assign(2 * static_cast<std::size_t>(width), 255);
  writer_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (writer_ == nullptr) throw std::bad_alloc();
  info_ = png_create_info_struct(writer_);
  if (info_ == nullptr || !start_png(writer_, info_, &out_, append, width, height)) {
    png_destroy_write_struct(&writer_, &info_);
    throw std::bad_alloc();
  }
}

PngEncoder::~PngEncoder() {
  if (writer_ != nullptr) png_destroy_write_struct(&writer_, &info_);
}

void PngEncoder::add_rows(const unsigned char* ink, int stride, int rows) {
  if (!write_png_rows(writer_, ink, stride, rows, width_, row_.data(), row_.data() + width_)) {
    throw std::bad_alloc();
  }
}

void PngEncoder::finish() {
  if (!end_png(writer_)) throw std::bad_alloc();
}
