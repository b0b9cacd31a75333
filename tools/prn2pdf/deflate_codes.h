// The parts of a deflate stream (RFC 1951) and of the zlib stream around
// it (RFC 1950) that do not depend on how the bytes are matched: the
// prefix codes of a block with codes of its own, the bits they go out in,
// and the check sum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The Adler-32 check sum of bytes after those whose sum is adler (1 for
// none), as a zlib stream ends.
uint32_t adler32_update(uint32_t adler, const unsigned char* bytes, std::size_t n);

// Bits into bytes, the first bit in the lowest bit, 32 at a time, at
// most 32 of them at once.
struct BitWriter {
  unsigned char* at;
  uint64_t pending;
  int count;
  void put(uint64_t value, int bits) {
    pending |= value << count;
    count += bits;
    if (count >= 32) {
      for (int k = 0; k < 4; ++k) at[k] = static_cast<unsigned char>(pending >> (8 * k));
      at += 4;
      pending >>= 32;
      count -= 32;
    }
  }
};

// A prefix code for symbols of these counts, no code longer than limit
// bits: the lengths of the codes (0 for a symbol not used). At least two
// symbols get a code, so that the code is complete as a decoder wants it.
void code_lengths(const uint32_t* counts, int symbols, int limit, unsigned char* lengths);

// The codes of the canonical prefix code of these lengths, their bits
// reversed, as deflate sends a code from its highest bit on.
void codes_of(const unsigned char* lengths, int symbols, uint16_t* codes);

// The codes of a block for its counts of literal and length symbols (0 to
// 285; 256, the end of the block, counted once) and of distance symbols
// (0 to 29), and its header, which describes them.
struct BlockCodes {
  BlockCodes(const uint32_t* literal_counts, const uint32_t* distance_counts);
  // The header after the block's first three bits: the numbers of codes,
  // then their lengths, run-length coded.
  void put_header(BitWriter& bits) const;

  unsigned char literal_lengths[286];
  uint16_t literal_codes[286] = {};
  unsigned char distance_lengths[30];
  uint16_t distance_codes[30] = {};

 private:
  int literals_;   // lengths sent, 257 to 286
  int distances_;  // 1 to 30
  // The lengths of both codes in one run, zeros and repeats run-length
  // coded (16: the last length 3 to 6 times; 17, 18: 3 to 10, 11 to 138
  // zeros), each symbol with its extra bits in bits 8 and up.
  std::vector<uint32_t> runs_;
  unsigned char run_lengths_[19];
  uint16_t run_codes_[19] = {};
  int run_lengths_sent_;  // 4 to 19
};
