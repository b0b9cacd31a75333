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

// The bytes of a row of pixels.
std::size_t row_bytes(int width, PngPixels pixels) {
  const auto w = static_cast<std::size_t>(width);
  return pixels == PngPixels::grey16 ? (w + 1) / 2 : (w + 7) / 8;
}

// Two pixels of ink (0 to 255 each, the left one in the low byte) as one
// byte of 4-bit grey, the left pixel in the high half: each 15 - ink x 15
// / 255 rounded, the level nearest to the grey of the 8-bit ink.
struct GreyPairs {
  unsigned char of_pair[256 * 256];
  GreyPairs() {
    unsigned char level[256];
    for (unsigned ink = 0; ink < 256; ++ink) {
      level[ink] = static_cast<unsigned char>(15 - (ink * 15 + 127) / 255);
    }
    for (unsigned pair = 0; pair < 256 * 256; ++pair) {
      of_pair[pair] = static_cast<unsigned char>(level[pair & 0xFF] << 4 | level[pair >> 8]);
    }
  }
};
const GreyPairs grey_pairs;

// Eight pixels of ink (the left one in the low byte) as one byte of 1-bit
// pixels, the left one in the highest bit: white (1) below the threshold,
// which is the high bit of each ink byte.
static_assert(bilevel_threshold == 128);
png_byte bilevel_byte(uint64_t ink) {
  const uint64_t black = (ink & 0x8080808080808080ULL) >> 7;  // a 1 in each black byte
  return static_cast<png_byte>(~((black * 0x8040201008040201ULL) >> 56));
}

// A row of ink as pixels, two to a byte or eight; a last byte's pixels
// past the width white.
void pack_row(const unsigned char* ink, int width, PngPixels pixels, png_byte* row) {
  int x = 0;
  if (pixels == PngPixels::grey16) {
    for (; x + 1 < width; x += 2) row[x / 2] = grey_pairs.of_pair[ink[x] | ink[x + 1] << 8];
    if (x < width) row[x / 2] = grey_pairs.of_pair[ink[x]];  // the right one white
    return;
  }
  for (; x + 8 <= width; x += 8) {
    uint64_t word;
    std::memcpy(&word, ink + x, 8);
    row[x / 8] = bilevel_byte(word);
  }
  if (x < width) {
    uint64_t word = 0;
    std::memcpy(&word, ink + x, static_cast<std::size_t>(width - x));
    row[x / 8] = bilevel_byte(word);
  }
}

// libpng reports errors by longjmp: each of these functions sets the jump
// itself and holds no C++ object that a jump could skip.
bool start_png(png_structp png, png_infop info, void* out, png_rw_ptr append, int width, int height,
               PngPixels pixels) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, out, append, flush_nothing);
  png_set_compression_level(png, png_compression_level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, png_row_filter);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               pixels == PngPixels::grey16 ? 4 : 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  return true;
}

// Rows of ink into the PNG; row and white hold a row of pixels each (white:
// every pixel white). Most rows of a page hold no ink: those go out as the
// row of white.
bool write_png_rows(png_structp png, const unsigned char* data, int stride, int rows, int width,
                    PngPixels pixels, png_byte* row, const png_byte* white) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  for (int y = 0; y < rows; ++y) {
    const unsigned char* ink = data + static_cast<std::ptrdiff_t>(y) * stride;
    if (ink[0] == 0 && std::memcmp(ink, ink + 1, static_cast<std::size_t>(width) - 1) == 0) {
      png_write_row(png, white);
      continue;
    }
    pack_row(ink, width, pixels, row);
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

PngEncoder::PngEncoder(std::string& out, int width, int height, PngPixels pixels)
    : out_{&out}, width_(width), pixels_(pixels) {
  out.clear();
  row_.assign(2 * row_bytes(width, pixels), 0xFF);
  writer_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (writer_ == nullptr) throw std::bad_alloc();
  info_ = png_create_info_struct(writer_);
  if (info_ == nullptr || !start_png(writer_, info_, &out_, append, width, height, pixels)) {
    png_destroy_write_struct(&writer_, &info_);
    throw std::bad_alloc();
  }
}

PngEncoder::~PngEncoder() {
  if (writer_ != nullptr) png_destroy_write_struct(&writer_, &info_);
}

void PngEncoder::add_rows(const unsigned char* ink, int stride, int rows) {
  const std::size_t bytes = row_bytes(width_, pixels_);
  if (!write_png_rows(writer_, ink, stride, rows, width_, pixels_, row_.data(),
                      row_.data() + bytes)) {
    throw std::bad_alloc();
  }
}

void PngEncoder::finish() {
  if (!end_png(writer_)) throw std::bad_alloc();
}
