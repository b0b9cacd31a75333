#include "row_deflater.h"

#include <algorithm>
#include <cstring>

#include "deflate_codes.h"

namespace {

constexpr std::size_t window_bytes = 32768;  // the farthest a match reaches back
constexpr std::size_t longest_match = 258;
constexpr std::size_t shortest_match = 3;
// A block ends after this many symbols: enough for its codes to pay for
// their description, few enough for them to follow the page's parts.
constexpr std::size_t block_symbols = 1 << 15;
constexpr int hash_bits = 14;
constexpr int ways = 2;  // positions kept for each hash
constexpr unsigned end_of_block = 256;

// The lengths and distances of deflate: the codes, their first value and
// their extra bits.
constexpr unsigned length_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr unsigned distance_base[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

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

}  // namespace

RowDeflater::RowDeflater(std::string& out, std::size_t line, DeflateRoom& room)
    : out_(out), line_(line), window_(room.window), last_at_(room.last_at), symbols_(room.symbols) {
  window_.resize(window_bytes + std::max(4 * window_bytes, line));
  last_at_.assign(ways * (std::size_t{1} << hash_bits), 0);
  symbols_.clear();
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
  adler_ = adler32_update(adler_, row, line_);
  encode_row(window_end_);
  window_end_ += line_;
  ++rows_;
  blank_above_ = false;
}

void RowDeflater::add_blank_row() {
  unsigned char* row = row_space();
  row[0] = 0;
  std::memset(row + 1, 0xFF, line_ - 1);
  // Adler-32 of a byte 0 and n bytes 255: s2 gains s1, then n s1 and
  // 255 n (n + 1) / 2; s1 gains 255 n.
  constexpr uint64_t modulus = 65521;
  const uint64_t n = line_ - 1;
  uint64_t s1 = adler_ & 0xFFFF;
  uint64_t s2 = adler_ >> 16;
  s2 = (s2 + (n + 1) * s1 + 255 * (n * (n + 1) / 2)) % modulus;
  s1 = (s1 + 255 * n) % modulus;
  adler_ = static_cast<uint32_t>(s2 << 16 | s1);
  if (blank_above_) {
    put_match(static_cast<unsigned>(line_), line_);
  } else {
    encode_row(window_end_);
  }
  window_end_ += line_;
  ++rows_;
  blank_above_ = true;
}

// The longest of three matches at window_[i], up to end: a run of the
// byte before, bytes like those of the row above, or bytes met before with
// the same four first (these sought only where the others are short, in
// ink); a length under three where none is three bytes long.
RowDeflater::Match RowDeflater::longest_at(std::size_t i, std::size_t end) {
  const unsigned char* w = window_.data();
  const std::size_t left = end - i;
  const std::size_t position = window_start_ + i;
  Match best;
  if (rows_ > 0 && w[i] == w[i - line_]) best = {alike(w + i, w + i - line_, left), line_};
  if (best.length < left && position > 0 && w[i] == w[i - 1]) {
    const std::size_t run = alike(w + i, w + i - 1, left);
    if (run > best.length) best = {run, 1};
  }
  if (best.length < 8 && left >= 4) {
    uint32_t* slot = &last_at_[std::size_t{hash_of(w + i)} * ways];
    for (int k = 0; k < ways; ++k) {
      const std::size_t before = slot[k];
      if (before == 0 || position - (before - 1) > window_bytes) break;
      const std::size_t from = before - 1 - window_start_;
      const std::size_t length = alike(w + i, w + from, left);
      if (length > best.length && length >= 4) best = {length, i - from};
    }
    for (int k = ways - 1; k > 0; --k) slot[k] = slot[k - 1];
    slot[0] = static_cast<uint32_t>(position + 1);
  }
  return best;
}

// The row at window_[at], each byte a literal or part of the longest
// match there.
void RowDeflater::encode_row(std::size_t at) {
  const std::size_t end = at + line_;
  for (std::size_t i = at; i < end;) {
    const Match match = longest_at(i, end);
    if (match.length >= shortest_match) {
      put_match(static_cast<unsigned>(match.distance), match.length);
      i += match.length;
    } else {
      put_literal(window_[i]);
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
  const BlockCodes codes(literal_counts_, distance_counts_);
  // Room for the header (at most 580 bytes) and 48 bits a symbol.
  const std::size_t start = out_.size();
  out_.resize(start + 1024 + 6 * symbols_.size());
  auto* const base = reinterpret_cast<unsigned char*>(out_.data());
  BitWriter bits{base + start, bits_.pending, bits_.count};
  bits.put(last ? 1 : 0, 1);
  bits.put(2, 2);  // dynamic codes
  codes.put_header(bits);
  for (const uint32_t symbol : symbols_) {
    if ((symbol & 0x80000000U) == 0) {
      bits.put(codes.literal_codes[symbol], codes.literal_lengths[symbol]);
      continue;
    }
    // A code and its extra bits go out at once: at most 15 + 13 bits.
    const unsigned length = symbol >> 16 & 0x1FF;
    const unsigned distance_less_one = symbol & 0xFFFF;
    const unsigned lc = tables.length_code[length];
    const int length_bits = codes.literal_lengths[257 + lc];
    bits.put(codes.literal_codes[257 + lc] | uint64_t{length - length_base[lc]} << length_bits,
             length_bits + length_extra[lc]);
    const unsigned dc = tables.of_distance(distance_less_one);
    const int distance_bits = codes.distance_lengths[dc];
    bits.put(codes.distance_codes[dc] | uint64_t{distance_less_one + 1 - distance_base[dc]}
                                            << distance_bits,
             distance_bits + distance_extra[dc]);
  }
  bits.put(codes.literal_codes[end_of_block], codes.literal_lengths[end_of_block]);
  out_.resize(static_cast<std::size_t>(bits.at - base));
  bits_.pending = bits.pending;
  bits_.count = bits.count;
  symbols_.clear();
  std::fill(std::begin(literal_counts_), std::end(literal_counts_), 0);
  std::fill(std::begin(distance_counts_), std::end(distance_counts_), 0);
}

void RowDeflater::finish() {
  write_block(true);
  flush_bits();
  for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<char>(adler_ >> shift));
}
