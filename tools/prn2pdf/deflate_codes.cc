#include "deflate_codes.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The order in which the code lengths of the code-length code are sent.
constexpr int code_length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

}  // namespace

uint32_t adler32_update(uint32_t adler, const unsigned char* bytes, std::size_t n) {
  constexpr uint32_t modulus = 65521;
  // 5552 bytes at most between two reductions keep s2 within 32 bits.
  constexpr std::size_t most = 5552;
  uint64_t s1 = adler & 0xFFFF;
  uint64_t s2 = adler >> 16;
#if defined(__SSE2__)
  // Sixteen bytes at a time: s1 gains their sum, s2 16 s1 and the sum of
  // byte i times 16 - i; the sums of s1 before each block are kept apart.
  const __m128i zero = _mm_setzero_si128();
  const __m128i first_weights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i last_weights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (n >= 16) {
    const std::size_t blocks = std::min(n, most) / 16;
    __m128i sums = zero;         // of the bytes, two lanes of 64 bits
    __m128i sums_before = zero;  // of sums before each block
    __m128i weighted = zero;
    for (std::size_t b = 0; b < blocks; ++b) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * b));
      sums_before = _mm_add_epi32(sums_before, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), first_weights));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), last_weights));
    }
    alignas(16) uint32_t lanes[3][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), sums);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), sums_before);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), weighted);
    s2 += 16 * blocks * s1 + 16 * (uint64_t{lanes[1][0]} + lanes[1][2]) + lanes[2][0] +
          lanes[2][1] + lanes[2][2] + lanes[2][3];
    s1 += uint64_t{lanes[0][0]} + lanes[0][2];
    s1 %= modulus;
    s2 %= modulus;
    bytes += 16 * blocks;
    n -= 16 * blocks;
  }
#endif
  while (n > 0) {
    const std::size_t part = std::min(n, most);
    for (std::size_t k = 0; k < part; ++k) {
      s1 += bytes[k];
      s2 += s1;
    }
    s1 %= modulus;
    s2 %= modulus;
    bytes += part;
    n -= part;
  }
  return static_cast<uint32_t>(s2 << 16 | s1);
}

// A prefix code for symbols of these counts, no code longer than limit
// bits: the lengths of the codes (0 for a symbol not used). At least two
// symbols get a code, so that the code is complete as a decoder wants it.
void code_lengths(const uint32_t* counts, int symbols, int limit, unsigned char* lengths) {
  std::vector<int> used;
  for (int s = 0; s < symbols; ++s) {
    lengths[s] = 0;
    if (counts[s] != 0) used.push_back(s);
  }
  for (int s = 0; used.size() < 2; ++s) {
    if (counts[s] == 0) used.push_back(s);
  }
  // Least used first; the Huffman tree from two queues, leaves and joints.
  std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return counts[a] < counts[b]; });
  const std::size_t m = used.size();
  std::vector<uint64_t> weight(2 * m - 1);
  std::vector<std::size_t> parent(2 * m - 1);
  for (std::size_t k = 0; k < m; ++k) weight[k] = std::max<uint32_t>(counts[used[k]], 1);
  std::size_t leaf = 0;
  std::size_t joint = m;
  for (std::size_t next = m; next < 2 * m - 1; ++next) {
    std::size_t pair[2];
    for (std::size_t& pick : pair) {
      pick = leaf < m && (joint >= next || weight[leaf] <= weight[joint]) ? leaf++ : joint++;
    }
    weight[next] = weight[pair[0]] + weight[pair[1]];
    parent[pair[0]] = parent[pair[1]] = next;
  }
  std::vector<int> depth(2 * m - 1, 0);
  for (std::size_t k = 2 * m - 1; k-- > 0;) {
    if (k != 2 * m - 2) depth[k] = depth[parent[k]] + 1;
  }
  // Codes over the limit are cut to it; then the least used codes are
  // made longer until the codes fit (the Kraft sum is at most 1), and the
  // most used shorter where the sum stays within 1, until it is exactly 1.
  const uint64_t whole = uint64_t{1} << limit;
  uint64_t sum = 0;
  for (std::size_t k = 0; k < m; ++k) {
    depth[k] = std::min(depth[k], limit);
    sum += whole >> depth[k];
  }
  while (sum > whole) {
    std::size_t k = 0;
    while (depth[k] >= limit) ++k;
    sum -= (whole >> depth[k]) / 2;
    ++depth[k];
  }
  while (sum < whole) {
    for (std::size_t k = m; k-- > 0;) {
      if (depth[k] > 1 && sum + (whole >> depth[k]) <= whole) {
        sum += whole >> depth[k];
        --depth[k];
        break;
      }
    }
  }
  for (std::size_t k = 0; k < m; ++k) lengths[used[k]] = static_cast<unsigned char>(depth[k]);
}

// The codes of canonical prefix code of these lengths, their bits
// reversed, as deflate sends a code from its highest bit on.
void codes_of(const unsigned char* lengths, int symbols, uint16_t* codes) {
  unsigned count[16] = {};
  for (int s = 0; s < symbols; ++s) ++count[lengths[s]];
  count[0] = 0;
  unsigned next[16] = {};
  for (int bits = 1; bits < 16; ++bits) next[bits] = (next[bits - 1] + count[bits - 1]) << 1;
  for (int s = 0; s < symbols; ++s) {
    const int bits = lengths[s];
    if (bits == 0) continue;
    unsigned code = next[bits]++;
    unsigned reversed = 0;
    for (int b = 0; b < bits; ++b, code >>= 1) reversed = reversed << 1 | (code & 1);
    codes[s] = static_cast<uint16_t>(reversed);
  }
}

BlockCodes::BlockCodes(const uint32_t* literal_counts, const uint32_t* distance_counts) {
  code_lengths(literal_counts, 286, 15, literal_lengths);
  code_lengths(distance_counts, 30, 15, distance_lengths);
  codes_of(literal_lengths, 286, literal_codes);
  codes_of(distance_lengths, 30, distance_codes);
  literals_ = 286;
  while (literal_lengths[literals_ - 1] == 0) --literals_;
  distances_ = 30;
  while (distance_lengths[distances_ - 1] == 0) --distances_;
  unsigned char lengths[286 + 30];
  std::memcpy(lengths, literal_lengths, static_cast<std::size_t>(literals_));
  std::memcpy(lengths + literals_, distance_lengths, static_cast<std::size_t>(distances_));

  const int all = literals_ + distances_;
  uint32_t run_counts[19] = {};
  const auto add = [&](unsigned symbol, unsigned extra) {
    runs_.push_back(symbol | extra << 8);
    ++run_counts[symbol];
  };
  for (int k = 0; k < all;) {
    const unsigned value = lengths[k];
    int same = 1;
    while (k + same < all && lengths[k + same] == value) ++same;
    k += same;
    if (value == 0) {
      for (; same >= 11; same -= std::min(same, 138)) add(18, std::min(same, 138) - 11);
      if (same >= 3) {
        add(17, same - 3);
        same = 0;
      }
    } else {
      add(value, 0);
      --same;
      for (; same >= 3; same -= std::min(same, 6)) add(16, std::min(same, 6) - 3);
    }
    for (; same > 0; --same) add(value, 0);
  }
  code_lengths(run_counts, 19, 7, run_lengths_);
  codes_of(run_lengths_, 19, run_codes_);
  run_lengths_sent_ = 19;
  while (run_lengths_[code_length_order[run_lengths_sent_ - 1]] == 0) --run_lengths_sent_;
}

void BlockCodes::put_header(BitWriter& bits) const {
  bits.put(static_cast<uint32_t>(literals_ - 257), 5);
  bits.put(static_cast<uint32_t>(distances_ - 1), 5);
  bits.put(static_cast<uint32_t>(run_lengths_sent_ - 4), 4);
  for (int k = 0; k < run_lengths_sent_; ++k) bits.put(run_lengths_[code_length_order[k]], 3);
  static constexpr int run_extra[3] = {2, 3, 7};
  for (const uint32_t run : runs_) {
    const unsigned symbol = run & 0xFF;
    bits.put(run_codes_[symbol], run_lengths_[symbol]);
    if (symbol >= 16) bits.put(run >> 8, run_extra[symbol - 16]);
  }
}
