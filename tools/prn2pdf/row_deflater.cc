#include "row_deflater.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t window_bytes = 32768;  // the farthest a match reaches back
constexpr std::size_t longest_match = 258;
constexpr std::size_t shortest_match = 3;
// A block ends after this many symbols: enough for its codes to pay for
// their description, few enough for them to follow the page's parts.
constexpr std::size_t block_symbols = 1 << 15;
constexpr int hash_bits = 16;
constexpr unsigned end_of_block = 256;

// The lengths and distances of deflate: the codes, their first value and
// their extra bits.
constexpr unsigned length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr unsigned distance_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                        1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385,
                                        24577};
constexpr int distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code lengths of the code-length code are sent.
constexpr int code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct CodeTables {
  unsigned char length_code[longest_match + 1];  // a length's code, less 257
  unsigned char distance_code[512];  // of distance - 1 below 256, then of (distance - 1) >> 7
  CodeTables() {
    for (unsigned code = 0; code < 29; ++code) {
      const unsigned end = code == 28 ? 259 : length_base[code + 1];
      for (unsigned length = length_base[code]; length < end; ++length) {
        length_code[length] = static_cast<unsigned char>(code);
      }
    }
    for (unsigned code = 0; code < 30; ++code) {
      const unsigned end = code == 29 ? 32769 : distance_base[code + 1];
      for (unsigned distance = distance_base[code]; distance < end; ++distance) {
        const unsigned d = distance - 1;
        distance_code[d < 256 ? d : 256 + (d >> 7)] = static_cast<unsigned char>(code);
      }
    }
  }
  unsigned of_distance(unsigned distance_less_one) const {
    return distance_code[distance_less_one < 256 ? distance_less_one
                                                 : 256 + (distance_less_one >> 7)];
  }
};
const CodeTables tables;

// How many bytes from a and b on are alike, up to limit; a and b may overlap.
std::size_t alike(const unsigned char* a, const unsigned char* b, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<std::size_t>(__builtin_ctzll(x ^ y) / 8);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

uint32_t hash_of(const unsigned char* at) {
  uint32_t four;
  std::memcpy(&four, at, 4);
  return (four * 2654435761U) >> (32 - hash_bits);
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

}  // namespace

RowDeflater::RowDeflater(std::string& out, std::size_t line)
    : out_(out),
      line_(line),
      window_(window_bytes + std::max(4 * window_bytes, line)),
      last_at_(std::size_t{1} << hash_bits, 0) {
  symbols_.reserve(block_symbols);
  out_.push_back(0x78);  // deflate with a window of 32 KiB
  out_.push_back(0x01);  // the fastest compression; the two bytes a multiple of 31
}

unsigned char* RowDeflater::row_space() {
  if (window_end_ + line_ > window_.size()) {
    const std::size_t keep = std::min(window_end_, window_bytes);
    std::memmove(window_.data(), window_.data() + window_end_ - keep, keep);
    window_start_ += window_end_ - keep;
    window_end_ = keep;
  }
  return window_.data() + window_end_;
}

void RowDeflater::add_row() {
  const unsigned char* row = window_.data() + window_end_;
  adler_ = static_cast<uint32_t>(adler32(adler_, row, static_cast<uInt>(line_)));
  encode_row(window_end_);
  window_end_ += line_;
  ++rows_;
}

// The row at window_[at]: at each byte the longest of three matches, a
// run of the byte before, bytes like those of the row above, or bytes met
// before with the same four first (these sought only where the others are
// short, in ink); a literal byte where none is three bytes long.
void RowDeflater::encode_row(std::size_t at) {
  const unsigned char* w = window_.data();
  const std::size_t end = at + line_;
  std::size_t i = at;
  while (i < end) {
    const std::size_t left = end - i;
    const std::size_t position = window_start_ + i;
    std::size_t best = 0;
    std::size_t distance = 0;
    if (rows_ > 0) {
      best = alike(w + i, w + i - line_, left);
      distance = line_;
    }
    if (best < left && position > 0) {
      const std::size_t run = alike(w + i, w + i - 1, left);
      if (run > best) {
        best = run;
        distance = 1;
      }
    }
    if (best < 8 && left >= 4) {
      uint32_t& slot = last_at_[hash_of(w + i)];
      const std::size_t before = slot;
      slot = static_cast<uint32_t>(position + 1);
      if (before != 0 && position - (before - 1) <= window_bytes) {
        const std::size_t from = before - 1 - window_start_;
        const std::size_t length = alike(w + i, w + from, left);
        if (length > best && length >= 4) {
          best = length;
          distance = i - from;
        }
      }
    }
    if (best >= shortest_match) {
      put_match(static_cast<unsigned>(distance), best);
      i += best;
    } else {
      put_literal(w[i]);
      ++i;
    }
  }
}

void RowDeflater::put_literal(unsigned char byte) {
  symbols_.push_back(byte);
  ++literal_counts_[byte];
  if (symbols_.size() >= block_symbols) write_block(false);
}

void RowDeflater::put_match(unsigned distance, std::size_t length) {
  while (length >= shortest_match) {
    std::size_t take = std::min(length, longest_match);
    if (length - take != 0 && length - take < shortest_match) take = length - shortest_match;
    symbols_.push_back(0x80000000U | static_cast<uint32_t>(take) << 16 | (distance - 1));
    ++literal_counts_[257 + tables.length_code[take]];
    ++distance_counts_[tables.of_distance(distance - 1)];
    length -= take;
    if (symbols_.size() >= block_symbols) write_block(false);
  }
}

void RowDeflater::put_bits(uint32_t value, int count) {
  bits_.pending |= static_cast<uint64_t>(value) << bits_.count;
  bits_.count += count;
  if (bits_.count >= 32) {
    const char bytes[4] = {static_cast<char>(bits_.pending), static_cast<char>(bits_.pending >> 8),
                           static_cast<char>(bits_.pending >> 16),
                           static_cast<char>(bits_.pending >> 24)};
    out_.append(bytes, 4);
    bits_.pending >>= 32;
    bits_.count -= 32;
  }
}

void RowDeflater::flush_bits() {
  for (; bits_.count > 0; bits_.count -= 8) {
    out_.push_back(static_cast<char>(bits_.pending));
    bits_.pending >>= 8;
  }
  bits_.count = 0;
  bits_.pending = 0;
}

void RowDeflater::write_block(bool last) {
  literal_counts_[end_of_block] = 1;
  unsigned char lengths[286 + 30];
  unsigned char* literal_lengths = lengths;
  unsigned char distance_lengths[30];
  code_lengths(literal_counts_, 286, 15, literal_lengths);
  code_lengths(distance_counts_, 30, 15, distance_lengths);
  uint16_t literal_codes[286] = {};
  uint16_t distance_codes[30] = {};
  codes_of(literal_lengths, 286, literal_codes);
  codes_of(distance_lengths, 30, distance_codes);
  int literals = 286;
  while (literal_lengths[literals - 1] == 0) --literals;
  int distances = 30;
  while (distance_lengths[distances - 1] == 0) --distances;
  std::memcpy(lengths + literals, distance_lengths, static_cast<std::size_t>(distances));

  // The lengths of both codes in one run, zeros and repeats run-length
  // coded (16: the last length 3 to 6 times; 17, 18: 3 to 10, 11 to 138
  // zeros), each symbol with its extra bits in bits 8 and up.
  const int all = literals + distances;
  std::vector<uint32_t> runs;
  uint32_t run_counts[19] = {};
  const auto add = [&](unsigned symbol, unsigned extra) {
    runs.push_back(symbol | extra << 8);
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
  unsigned char run_lengths[19];
  uint16_t run_codes[19] = {};
  code_lengths(run_counts, 19, 7, run_lengths);
  codes_of(run_lengths, 19, run_codes);
  int sent = 19;
  while (run_lengths[code_length_order[sent - 1]] == 0) --sent;

  put_bits(last ? 1 : 0, 1);
  put_bits(2, 2);  // dynamic codes
  put_bits(static_cast<uint32_t>(literals - 257), 5);
  put_bits(static_cast<uint32_t>(distances - 1), 5);
  put_bits(static_cast<uint32_t>(sent - 4), 4);
  for (int k = 0; k < sent; ++k) put_bits(run_lengths[code_length_order[k]], 3);
  static constexpr int run_extra[3] = {2, 3, 7};
  for (const uint32_t run : runs) {
    const unsigned symbol = run & 0xFF;
    put_bits(run_codes[symbol], run_lengths[symbol]);
    if (symbol >= 16) put_bits(run >> 8, run_extra[symbol - 16]);
  }
  for (const uint32_t symbol : symbols_) {
    if ((symbol & 0x80000000U) == 0) {
      put_bits(literal_codes[symbol], literal_lengths[symbol]);
      continue;
    }
    const unsigned length = symbol >> 16 & 0x1FF;
    const unsigned distance_less_one = symbol & 0xFFFF;
    const unsigned lc = tables.length_code[length];
    put_bits(literal_codes[257 + lc], literal_lengths[257 + lc]);
    if (length_extra[lc] != 0) put_bits(length - length_base[lc], length_extra[lc]);
    const unsigned dc = tables.of_distance(distance_less_one);
    put_bits(distance_codes[dc], distance_lengths[dc]);
    if (distance_extra[dc] != 0) put_bits(distance_less_one + 1 - distance_base[dc], distance_extra[dc]);
  }
  put_bits(literal_codes[end_of_block], literal_lengths[end_of_block]);
  symbols_.clear();
  std::fill(std::begin(literal_counts_), std::end(literal_counts_), 0);
  std::fill(std::begin(distance_counts_), std::end(distance_counts_), 0);
}

void RowDeflater::finish() {
  write_block(true);
  flush_bits();
  for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<char>(adler_ >> shift));
}
