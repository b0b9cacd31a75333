// A zlib stream (a deflate stream with its header and Adler-32 check) of
// an image's rows, made for pages of text: most bytes are white, in long
// runs and whole rows like the one above, the rest short runs of ink that
// repeat where a glyph does. Runs like the byte before or the row above
// are found eight bytes at a time and cost a match each; only where they
// stop are earlier bytes looked up by a hash of four. The symbols go out
// in blocks with codes of their own (dynamic Huffman codes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The memory a RowDeflater works in, kept from one stream to the next so
// that each page does not take it from the system again.
struct DeflateRoom {
  std::vector<unsigned char> window;
  std::vector<uint32_t> last_at;
  std::vector<uint32_t> symbols;
};

class RowDeflater {
 public:
  // Rows of line bytes each (1 to 32768), appended to out as they come,
  // worked on in room, which no other stream uses meanwhile.
  RowDeflater(std::string& out, std::size_t line, DeflateRoom& room);
  RowDeflater(const RowDeflater&) = delete;
  RowDeflater& operator=(const RowDeflater&) = delete;

  // Room for the next row's line bytes, to be filled before add_row().
  unsigned char* row_space();
  // Compresses the row in row_space().
  void add_row();
  // Puts a blank row there and compresses it: a byte 0, then bytes 0xFF
  // (a PNG row of white paper with its filter byte), whose check sum is
  // reckoned without a look at its bytes, and which after another blank
  // row is a match of the whole row above.
  void add_blank_row();
  // Ends the stream.
  void finish();

 private:
  struct Bits {  // bits on their way to out, the first in the lowest bit
    uint64_t pending = 0;
    int count = 0;
  };
  struct Match {
    std::size_t length = 0;
    std::size_t distance = 0;
  };
  Match longest_at(std::size_t i, std::size_t end);
  void encode_row(std::size_t at);
  void put_literal(unsigned char byte);
  void put_match(unsigned distance, std::size_t length);
  void write_block(bool last);
  void flush_bits();

  std::string& out_;
  std::size_t line_;
  std::vector<unsigned char>& window_;  // the rows, the last 32 KiB before them kept
  std::size_t window_start_ = 0;        // stream position of window_[0]
  std::size_t window_end_ = 0;          // bytes of window_ in use
  std::size_t rows_ = 0;
  bool blank_above_ = false;        // the last row was a blank one
  std::vector<uint32_t>& last_at_;  // by hash of four bytes: stream positions + 1
  uint32_t adler_ = 1;
  // The block's symbols: a literal byte, or a match (bit 31) of a length
  // (bits 16 to 24) and a distance (bits 0 to 15, less one).
  std::vector<uint32_t>& symbols_;
  uint32_t literal_counts_[286] = {};
  uint32_t distance_counts_[30] = {};
  Bits bits_;
};
