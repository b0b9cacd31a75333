#include "png_encoder.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

#if defined(__SSE2__)
// Sixteen pixels of ink as eight bytes of 4-bit grey, as grey_pairs does:
// (ink x 15 + 127) / 255 is (x + 1 + (x >> 8)) >> 8 for x up to 65534.
void pack_sixteen(__m128i ink, unsigned char* row) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i fifteen = _mm_set1_epi16(15);
  const __m128i half = _mm_set1_epi16(127);
  const __m128i one = _mm_set1_epi16(1);
  const auto levels = [&](__m128i wide) {
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(wide, fifteen), half);
    const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    const __m128i level = _mm_sub_epi16(fifteen, q);
    // A pair of 16-bit levels, the left one low, as one byte in 32 bits.
    return _mm_and_si128(_mm_or_si128(_mm_slli_epi32(level, 4), _mm_srli_epi32(level, 16)),
                         _mm_set1_epi32(0xFF));
  };
  const __m128i pairs =
      _mm_packs_epi32(levels(_mm_unpacklo_epi8(ink, zero)), levels(_mm_unpackhi_epi8(ink, zero)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(pairs, zero));
}
#endif

// Eight pixels of ink (the left one in the low byte) as one byte of 1-bit
// pixels, the left one in the highest bit: white (1) below the threshold,
// which is the high bit of each ink byte.
static_assert(bilevel_threshold == 128);
unsigned char bilevel_byte(uint64_t ink) {
  const uint64_t black = (ink & 0x8080808080808080ULL) >> 7;  // a 1 in each black byte
  return static_cast<unsigned char>(~((black * 0x8040201008040201ULL) >> 56));
}

// A row of ink as pixels, two to a byte or eight; a last byte's pixels
// past the width white.
void pack_row(const unsigned char* ink, int width, PngPixels pixels, unsigned char* row) {
  int x = 0;
  if (pixels == PngPixels::grey16) {
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16) {
      const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink + x));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, _mm_setzero_si128())) == 0xFFFF) {
        std::memset(row + x / 2, 0xFF, 8);  // white paper
      } else {
        pack_sixteen(sixteen, row + x / 2);
      }
    }
#endif
    // Eight pixels of white paper at a time, where they are.
    for (; x + 8 <= width; x += 8) {
      uint64_t word;
      std::memcpy(&word, ink + x, 8);
      if (word == 0) {
        std::memset(row + x / 2, 0xFF, 4);
        continue;
      }
      for (int k = x; k < x + 8; k += 2) row[k / 2] = grey_pairs.of_pair[ink[k] | ink[k + 1] << 8];
    }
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

// The file's bytes up to its image data, and the start of the chunk of
// it (its length and CRC filled in at the end): the signature, and the
// header chunk of a grey image, 4 or 1 bits a pixel, not interlaced.
std::size_t start_file(std::string& out, int width, int height, PngPixels pixels) {
  out.assign("\x89PNG\r\n\x1a\n", 8);
  const auto put32 = [&](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
  };
  put32(13);
  const std::size_t header = out.size();
  out += "IHDR";
  put32(static_cast<uint32_t>(width));
  put32(static_cast<uint32_t>(height));
  out.push_back(pixels == PngPixels::grey16 ? 4 : 1);
  out.append(4, '\0');  // grey; deflate, the standard row filters, no interlace
  put32(
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data() + header), 4 + 13)));
  const std::size_t image_data = out.size();
  put32(0);
  out += "IDAT";
  return image_data;
}

void set32(std::string& out, std::size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>(value >> (24 - 8 * k));
}

}  // namespace

PngEncoder::PngEncoder(std::string& out, int width, int height, PngPixels pixels, DeflateRoom& room)
    : out_(out),
      width_(width),
      pixels_(pixels),
      image_data_(start_file(out, width, height, pixels)),
      deflater_(out, 1 + row_bytes(width, pixels), room) {}

// Each row goes with its filter byte (0: none) into the stream. Most rows
// of a page hold no ink: those are white without a look at their pixels.
void PngEncoder::add_rows(const unsigned char* ink, int stride, int rows) {
  for (int y = 0; y < rows; ++y) {
    const unsigned char* from = ink + static_cast<std::ptrdiff_t>(y) * stride;
    if (from[0] == 0 && std::memcmp(from, from + 1, static_cast<std::size_t>(width_) - 1) == 0) {
      deflater_.add_blank_row();
      continue;
    }
    unsigned char* row = deflater_.row_space();
    row[0] = 0;
    pack_row(from, width_, pixels_, row + 1);
    deflater_.add_row();
  }
}

void PngEncoder::finish() {
  deflater_.finish();
  const std::size_t data = out_.size() - image_data_ - 8;
  if (data > 0x7FFFFFFF) throw std::bad_alloc();  // more than a chunk holds
  set32(out_, image_data_, static_cast<uint32_t>(data));
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out_.data() + image_data_ + 4),
                                  static_cast<uInt>(data + 4)));
  out_.append(4, '\0');
  set32(out_, out_.size() - 4, crc);
  out_.append("\0\0\0\0IEND\xae\x42\x60\x82", 12);
}
