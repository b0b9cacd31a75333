#include "png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "deflate_codes.h"
#include "row_deflater.h"
#include "support/test_support.h"

namespace {

// The bytes a zlib stream holds, by zlib itself: false unless the stream
// ends where the data does, with the right check sum.
bool inflate_all(const std::string& stream, std::string& bytes) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  bytes.clear();
  int status = Z_OK;
  while (status == Z_OK) {
    char chunk[65536];
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    bytes.append(chunk, sizeof chunk - z.avail_out);
  }
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}

uint32_t be32(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k)
    value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

// The zlib stream of a PNG file's IDAT chunks; false when a chunk's CRC
// is wrong or the file does not end with IEND.
bool image_data(const std::string& png, std::string& stream) {
  stream.clear();
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = be32(png, at);
    if (at + 12 + length > png.size()) return false;
    const std::string type = png.substr(at + 4, 4);
    const auto crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4));
    if (crc != be32(png, at + 8 + length)) return false;
    if (type == "IDAT") stream += png.substr(at + 8, length);
    at += 12 + length;
    if (type == "IEND") return at == png.size();
  }
  return false;
}

TEST(Adler32, SumsAsZlibDoesAtEveryLengthAroundItsBlocksAndReductions) {
  std::mt19937 random(26);
  std::vector<unsigned char> noise(20000);
  for (unsigned char& b : noise) b = static_cast<unsigned char>(random());
  std::vector<unsigned char> full(20000, 0xFF);  // the largest sums
  for (const std::vector<unsigned char>* bytes : {&noise, &full}) {
    for (const std::size_t n : {0, 1, 15, 16, 17, 31, 5551, 5552, 5553, 11104, 20000}) {
      SCOPED_TRACE(n);
      const auto expected = static_cast<uint32_t>(adler32(1, bytes->data(), static_cast<uInt>(n)));
      EXPECT_EQ(adler32_update(1, bytes->data(), n), expected);
      // In two parts, the second going on from the first's sum.
      const std::size_t half = n / 3;
      EXPECT_EQ(
          adler32_update(adler32_update(1, bytes->data(), half), bytes->data() + half, n - half),
          expected);
    }
  }
}

// Codes a decoder takes: every symbol counted has a code, none longer than
// the limit, and the codes fill the code space exactly (Kraft sum 1).
TEST(CodeLengths, CompleteAndWithinTheLimitForAnyCounts) {
  struct Case {
    const char* name;
    std::vector<uint32_t> counts;
    int limit;
  };
  std::vector<uint32_t> steep(30);  // a Fibonacci run: its Huffman code is 29 deep
  steep[0] = steep[1] = 1;
  for (std::size_t k = 2; k < steep.size(); ++k) steep[k] = steep[k - 1] + steep[k - 2];
  std::vector<uint32_t> lengths_header(19, 0);
  for (std::size_t k = 0; k < 19; ++k) lengths_header[k] = 1u << k;
  std::vector<uint32_t> even(286, 1000);
  std::vector<uint32_t> one(30, 0);
  one[7] = 5;
  const std::vector<uint32_t> none(30, 0);
  for (const Case& c :
       {Case{"steep", steep, 15}, Case{"code lengths", lengths_header, 7}, Case{"even", even, 15},
        Case{"one symbol", one, 15}, Case{"no symbol", none, 15}}) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> lengths(c.counts.size());
    code_lengths(c.counts.data(), static_cast<int>(c.counts.size()), c.limit, lengths.data());
    uint64_t sum = 0;
    int coded = 0;
    for (std::size_t s = 0; s < c.counts.size(); ++s) {
      EXPECT_LE(lengths[s], c.limit);
      if (c.counts[s] != 0) {
        EXPECT_GT(lengths[s], 0) << "symbol " << s;
      }
      if (lengths[s] != 0) {
        sum += uint64_t{1} << (c.limit - lengths[s]);
        ++coded;
      }
    }
    EXPECT_EQ(sum, uint64_t{1} << c.limit);
    EXPECT_GE(coded, 2);
  }
}

// Rows through the deflater come back from zlib byte for byte: white rows
// after white rows and after ink, noise (a literal each, blocks of their
// own, the window moved on many times), runs longer than a match, rows of
// one byte and of the longest line.
TEST(RowDeflater, ZlibInflatesTheRowsAsTheyWere) {
  struct Case {
    const char* name;
    std::size_t line;
    int rows;
    // Fills row y (blank: a blank row instead).
    std::function<void(int y, unsigned char* row, bool& blank)> fill;
  };
  std::mt19937 random(26);
  const auto noise = [&](int, unsigned char* row, std::size_t line) {
    for (std::size_t k = 0; k < line; ++k) row[k] = static_cast<unsigned char>(random() & 0x3F);
  };
  const std::vector<Case> cases = {
      {"blank", 40, 9, [](int, unsigned char*, bool& blank) { blank = true; }},
      {"ink between white", 300, 200,
       [](int y, unsigned char* row, bool& blank) {
         blank = y % 7 < 3;
         row[0] = 0;
         for (int k = 1; k < 300; ++k) row[k] = (k / 9 + y / 5) % 4 == 0 ? 0x3C : 0xFF;
       }},
      {"noise", 1000, 300, [&](int, unsigned char* row, bool&) { noise(0, row, 1000); }},
      {"one byte", 1, 1000, [](int y, unsigned char* row, bool&) { row[0] = y % 3 == 0 ? 1 : 0; }},
      {"longest line", 32768, 12,
       [&](int y, unsigned char* row, bool& blank) {
         blank = y == 5 || y == 6;
         std::fill(row, row + 32768, static_cast<unsigned char>(y));
         if (y % 2 == 1) noise(0, row + 1000, 500);
       }},
      {"runs past a match", 2000, 20,
       [](int y, unsigned char* row, bool&) {
         for (int k = 0; k < 2000; ++k) row[k] = static_cast<unsigned char>(k / (259 + y));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    DeflateRoom room;
    std::string expected;
    // The same room twice over: what the first stream left in it is no
    // part of the second.
    for (int pass = 0; pass < 2; ++pass) {
      out.clear();
      expected.clear();
      RowDeflater deflater(out, c.line, room);
      for (int y = 0; y < c.rows; ++y) {
        unsigned char* row = deflater.row_space();
        bool blank = false;
        c.fill(y, row, blank);
        if (blank) {
          deflater.add_blank_row();
          expected += '\0';
          expected.append(c.line - 1, '\xff');
        } else {
          expected.append(reinterpret_cast<const char*>(row), c.line);
          deflater.add_row();
        }
      }
      deflater.finish();
      std::string bytes;
      ASSERT_TRUE(inflate_all(out, bytes));
      EXPECT_TRUE(test::same_bytes(expected, bytes));
    }
  }
}

// Pages of ink as PNG files that libpng reads back pixel for pixel: the
// level nearest to the ink (4 bits), or black from the threshold up (1
// bit), at widths that end mid-byte and mid-block of the packing, for
// white, full-ink and noisy pages, whatever the bands the rows come in.
TEST(PngEncoder, LibpngReadsTheInkBackPixelForPixel) {
  struct Page {
    const char* name;
    int width;
    int height;
    std::function<unsigned char(int x, int y)> ink;
  };
  std::mt19937 random(26);
  const std::vector<Page> pages = {
      {"white", 37, 5, [](int, int) { return 0; }},
      {"full ink", 16, 3, [](int, int) { return 255; }},
      {"every ink value", 256, 2, [](int x, int y) { return y == 0 ? x : 255 - x; }},
      {"noise", 33, 70, [&](int, int) { return random() % 3 == 0 ? random() : 0; }},
      {"one pixel", 1, 1, [](int, int) { return 200; }},
      {"ink at the edges", 17, 9,
       [](int x, int y) { return x == 0 || x == 16 || y == 0 || y == 8 ? 140 : 0; }},
  };
  for (const Page& page : pages) {
    std::vector<unsigned char> ink(static_cast<std::size_t>(page.width) * page.height);
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        ink[static_cast<std::size_t>(y) * page.width + x] = page.ink(x, y);
      }
    }
    for (const PngPixels pixels : {PngPixels::grey16, PngPixels::bilevel}) {
      SCOPED_TRACE(std::string(page.name) +
                   (pixels == PngPixels::bilevel ? ", 1 bit" : ", 4 bits"));
      DeflateRoom room;
      std::string whole;
      std::string banded;
      // The page at once, then in bands of three rows.
      for (const auto& [band, into] : {std::pair{page.height, &whole}, std::pair{3, &banded}}) {
        std::string& png = *into;
        PngEncoder encoder(png, page.width, page.height, pixels, room);
        for (int top = 0; top < page.height; top += band) {
          encoder.add_rows(ink.data() + static_cast<std::size_t>(top) * page.width, page.width,
                           std::min(band, page.height - top));
        }
        encoder.finish();
      }
      EXPECT_TRUE(test::same_bytes(whole, banded));
      std::string stream;
      std::string rows;
      ASSERT_TRUE(image_data(whole, stream));
      ASSERT_TRUE(inflate_all(stream, rows));
      const int bits = pixels == PngPixels::bilevel ? 1 : 4;
      EXPECT_EQ(rows.size(),
                page.height * (1 + (static_cast<std::size_t>(page.width) * bits + 7) / 8));

      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      ASSERT_TRUE(png_image_begin_read_from_memory(&image, whole.data(), whole.size()));
      ASSERT_EQ(static_cast<int>(image.width), page.width);
      ASSERT_EQ(static_cast<int>(image.height), page.height);
      image.format = PNG_FORMAT_GRAY;
      std::vector<unsigned char> grey(PNG_IMAGE_SIZE(image));
      ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr));
      long differ = 0;
      for (std::size_t k = 0; k < ink.size(); ++k) {
        const int level = 15 - (ink[k] * 15 + 127) / 255;
        const int expected =
            pixels == PngPixels::bilevel ? (ink[k] >= bilevel_threshold ? 0 : 255) : level * 17;
        differ += grey[k] != expected;
      }
      EXPECT_EQ(differ, 0);
    }
  }
}

}  // namespace
