#include <iconv.h>

#include <endian.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>

#include "platform/utf8_conversion.h"
#include "text/utf8_check.h"

namespace {

constexpr unsigned char end_of_file_byte = 0x1A;

// Code page 932 "〓", for a code point the code page cannot hold.
constexpr char geta_mark[] = "\x81\xac";

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The whole sequence at p, of n = utf8_sequence_bytes[*p] >= 2 bytes, all present.
inline bool valid_sequence(const unsigned char* p, std::size_t n) {
  if (p[1] < utf8_first_low(p[0]) || p[1] > utf8_first_high(p[0])) return false;
  if (n >= 3 && !is_continuation(p[2])) return false;
  return n < 4 || is_continuation(p[3]);
}

// E1-EC and EE-EF: leads of three bytes whose first continuation byte is
// any continuation byte.
inline bool is_plain_three_byte_lead(unsigned char c) {
  return static_cast<unsigned char>(c - 0xE1) <= 0xEF - 0xE1 && c != 0xED;
}

// Two continuation bytes at p.
inline bool continue_two(const unsigned char* p) {
  return ((p[0] & 0xC0) | (p[1] & 0xC0) >> 2) == (0x80 | 0x80 >> 2);
}

inline char32_t code_point(const unsigned char* p, std::size_t n) {
  if (n == 3) {
    return static_cast<char32_t>((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
  }
  if (n == 2) return static_cast<char32_t>((p[0] & 0x1F) << 6 | (p[1] & 0x3F));
  return static_cast<char32_t>((p[0] & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 |
                               (p[3] & 0x3F));
}

// One bit for each of sixteen bytes at p that is above 0x7F (and, with
// stop_at_end_of_text, that is 0x1A); the lowest bit set is exact.
template <bool stop_at_end_of_text>
inline uint32_t marks16(const unsigned char* p) {
#if defined(__SSE2__)
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (stop_at_end_of_text) {
    bytes = _mm_or_si128(bytes,
                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(end_of_file_byte))));
  }
  return static_cast<uint32_t>(_mm_movemask_epi8(bytes));
#else
  constexpr uint64_t ones = 0x0101010101010101;
  uint32_t marks = 0;
  for (int half = 1; half >= 0; --half) {
    uint64_t word;
    std::memcpy(&word, p + 8 * half, sizeof word);
    word = le64toh(word);
    uint64_t high = word & (ones * 0x80);
    if (stop_at_end_of_text) {
      const uint64_t x = word ^ (ones * end_of_file_byte);
      high |= (x - ones) & ~x & (ones * 0x80);
    }
    // The first marked byte of the half, and every byte after it.
    marks <<= 8;
    if (high != 0) marks |= (0xFFu << (std::countr_zero(high) / 8)) & 0xFFu;
  }
  return marks;
#endif
}

// What code page 932 makes of one code point: up to two bytes, or "〓".
struct Cp932Code {
  uint8_t length;
  char bytes[2];
};
constexpr std::size_t code_points = 0x110000;
constexpr std::size_t page_bits = 8;  // code points whose codes are made together
constexpr std::size_t page_size = std::size_t{1} << page_bits;
constexpr std::size_t pages = code_points >> page_bits;

std::size_t encode_utf8(char32_t cp, char* out) {
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | cp >> 6);
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | cp >> 18);
  out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The converter's answer for every code point of one page, one at a time
// (code page 932 keeps no state from one character to the next). It gives
// at most two bytes; some code points it passes over without a byte.
void fill_page(iconv_t cd, std::size_t page, Cp932Code* codes) {
  for (std::size_t i = 0; i < page_size; ++i) {
    const char32_t cp = static_cast<char32_t>(page << page_bits | i);
    Cp932Code& code = codes[i];
    code.length = 2;
    std::memcpy(code.bytes, geta_mark, 2);
    if (cp < 0x80 || (cp >= 0xD800 && cp < 0xE000)) continue;  // never looked up
    char utf8[4];
    char* in = utf8;
    std::size_t in_left = encode_utf8(cp, utf8);
    char converted[8];
    char* out = converted;
    std::size_t out_left = sizeof converted;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) ||
        in_left != 0) {
      continue;
    }
    // And what closes the character (nothing, for a code page without shifts).
    if (iconv(cd, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) continue;
    const std::size_t length = sizeof converted - out_left;
    if (length > 2) continue;
    code.length = static_cast<uint8_t>(length);
    std::memcpy(code.bytes, converted, length);
  }
}

// The codes of every code point, a page of them made the first time a code
// point of it is met. The converter's answers are the same for every file
// and every run, so they are kept for the process. Only the pages made take
// memory.
struct Cp932Table {
  std::array<std::atomic<bool>, pages> made{};
  std::mutex making;
  iconv_t cd = nullptr;  // when opened
  bool tried = false;
  bool opened = false;
};
constinit Cp932Table cp932_table;
Cp932Code cp932_codes[code_points];  // zero until their page is made

// Under the table's lock.
bool open_converter(Cp932Table& table) {
  if (!table.tried) {
    table.tried = true;
    const iconv_t cd = iconv_open("CP932", "UTF-8");
    table.opened = cd != reinterpret_cast<iconv_t>(-1);
    if (table.opened) table.cd = cd;
  }
  return table.opened;
}

[[gnu::noinline]] void make_page(std::size_t page) {
  Cp932Table& table = cp932_table;
  const std::lock_guard<std::mutex> lock(table.making);
  if (table.made[page].load(std::memory_order_acquire)) return;
  Cp932Code* codes = cp932_codes + page * page_size;
  if (open_converter(table)) {
    fill_page(table.cd, page, codes);
  } else {
    for (std::size_t i = 0; i < page_size; ++i) {
      codes[i].length = 2;
      std::memcpy(codes[i].bytes, geta_mark, 2);
    }
  }
  table.made[page].store(true, std::memory_order_release);
}

// The page's flag and the code are read side by side: neither waits for
// the other.
inline const Cp932Code& cp932_code(char32_t cp) {
  if (!cp932_table.made[cp >> page_bits].load(std::memory_order_acquire)) [[unlikely]] {
    make_page(cp >> page_bits);
  }
  return cp932_codes[cp];
}

// Checks from bytes[i] on: ASCII up to the next byte above 0x7F or 0x1A,
// then a run of sequences up to one that ends at or after stop. Returns
// false where a 0x1A between sequences ends the text (i is then at it).
bool check_some(Utf8Check& check, const unsigned char* bytes, std::size_t size, std::size_t& i,
                std::size_t stop) {
  // ASCII without 0x1A, sixteen bytes at a time.
  for (;;) {
    if (i + 16 > size) {
      while (i < size && bytes[i] < 0x80 && bytes[i] != end_of_file_byte) ++i;
      break;
    }
    const uint32_t marks = marks16<true>(bytes + i);
    if (marks != 0) {
      i += static_cast<std::size_t>(std::countr_zero(marks));
      break;
    }
    i += 16;
  }
  if (i == size) return true;
  if (bytes[i] == end_of_file_byte) return false;
  check.above_ascii = true;
  do {
    // Most of them, in Japanese text: three bytes with no special range.
    // The lead is looked at with branches rather than through the table,
    // so that the next sequence's place does not wait for this one's bytes.
    if (is_plain_three_byte_lead(bytes[i]) && i + 3 <= size) [[likely]] {
      if (!continue_two(bytes + i + 1)) check.valid = false;
      i += 3;
      continue;
    }
    const std::size_t n = utf8_sequence_bytes[bytes[i]];
    if (n == 0) {
      check.valid = false;
      break;
    }
    if (i + n > size) {  // cut by the end of the piece
      while (i < size && check.valid) check.take(bytes[i++]);
      break;
    }
    if (!valid_sequence(bytes + i, n)) check.valid = false;
    i += n;
  } while (i < size && i < stop && bytes[i] >= 0x80 && check.valid);
  return true;
}

#if defined(__SSE2__)
// Sixty-four bytes as bit masks, bit k for byte k.
struct BlockMarks {
  uint64_t high = 0;         // above 0x7F
  uint64_t continuation = 0;  // 80-BF
  uint64_t three = 0;        // E1-EF but ED: leads of three bytes, no special range
  uint64_t special = 0;      // C0, C1, E0, ED, F0-FF, and 0x1A
};

inline BlockMarks block_marks(const unsigned char* p) {
  BlockMarks m;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    auto bits = [k](__m128i mask) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(mask))) << (16 * k);
    };
    auto byte = [](int value) { return _mm_set1_epi8(static_cast<char>(value)); };
    // As signed bytes: 80-BF is below -64 (0xC0), E0-FF above -33, F0-FF above -17.
    const __m128i from_e0 = _mm_cmpgt_epi8(v, byte(0xE0 - 1));
    const __m128i from_f0 = _mm_cmpgt_epi8(v, byte(0xF0 - 1));
    const __m128i odd = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, byte(0xE0)), _mm_cmpeq_epi8(v, byte(0xED))),
        _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(v, byte(0xFE)), byte(0xC0)),
                     _mm_cmpeq_epi8(v, byte(end_of_file_byte))));
    const __m128i negative = _mm_cmplt_epi8(v, _mm_setzero_si128());
    m.high |= bits(v);
    m.continuation |= bits(_mm_cmplt_epi8(v, byte(0xC0)));
    m.three |= bits(_mm_andnot_si128(from_f0, _mm_and_si128(from_e0, negative)));
    m.special |= bits(_mm_or_si128(odd, _mm_and_si128(from_f0, negative)));
  }
  m.three &= ~m.special;
  return m;
}
#endif

}  // namespace

std::size_t check_utf8_text(Utf8Check& check, const unsigned char* bytes, std::size_t size,
                            bool& text_ended) {
  std::size_t i = 0;
  while (i < size && check.valid) {
    if (check.needed > 0) {  // a sequence that the end of the last piece or block cut
      check.take(bytes[i++]);
      continue;
    }
#if defined(__SSE2__)
    if (i + 64 <= size) {
      if ((marks16<true>(bytes + i) | marks16<true>(bytes + i + 16) |
           marks16<true>(bytes + i + 32) | marks16<true>(bytes + i + 48)) == 0) {
        i += 64;  // ASCII without 0x1A
        continue;
      }
      const BlockMarks m = block_marks(bytes + i);
      if (m.special != 0) {
        // Leads with ranges of their own, bytes that begin nothing, 0x1A:
        // one sequence at a time.
        if (!check_some(check, bytes, size, i, i + 64)) {
          text_ended = true;
          return i;
        }
        continue;
      }
      // Every continuation byte where a lead of two or three bytes wants
      // one, and nowhere else; what the last leads want of the next block
      // is checked there.
      check.above_ascii = true;
      const uint64_t leads = m.high & ~m.continuation;
      if ((leads << 1 | m.three << 2) != m.continuation) {
        check.valid = false;
        break;
      }
      i += 64;
      const uint64_t wanted = leads >> 63 | m.three >> 62;
      check.needed = static_cast<int>((wanted & 1) + (wanted >> 1));  // bits 0, or 0 and 1
      check.low = 0x80;
      check.high = 0xBF;
      continue;
    }
#endif
    if (!check_some(check, bytes, size, i, size)) {
      text_ended = true;
      return i;
    }
  }
  return size;
}

bool cp932_conversion_available() {
  Cp932Table& table = cp932_table;
  const std::lock_guard<std::mutex> lock(table.making);
  return open_converter(table);
}

void convert_utf8_to_cp932(const unsigned char*& in_ref, const unsigned char* in_end,
                           char*& out_ref, char* out_end, bool input_complete) {
  // Kept in registers: a store through out could otherwise be taken to
  // change them.
  const unsigned char* in = in_ref;
  char* out = out_ref;
  while (in < in_end) {
    // ASCII, sixteen bytes at a time while both sides have room for them.
    // The bytes stored after the run are overwritten next, or lie past
    // what is given out.
    for (;;) {
      if (in_end - in < 16 || out_end - out < 16) {
        while (in < in_end && out < out_end && *in < 0x80) *out++ = static_cast<char>(*in++);
        break;
      }
      std::memcpy(out, in, 16);
      const uint32_t marks = marks16<false>(in);
      if (marks != 0) {
        const int plain = std::countr_zero(marks);
        in += plain;
        out += plain;
        break;
      }
      in += 16;
      out += 16;
    }
    if (in == in_end || out == out_end || *in < 0x80) {
      if (in == in_end || out == out_end) break;
      continue;
    }
    // A run of sequences; every character takes up to two bytes. Three
    // bytes with no special range are most of Japanese text: with room for
    // sixteen of them on both sides, no bound needs looking at, and a
    // branch lets the next character's place be known before this one's
    // bytes are.
    while (in_end - in >= 48 && out_end - out >= 32) {
      int k = 0;
      for (; k < 16 && is_plain_three_byte_lead(*in) && continue_two(in + 1); ++k) {
        const Cp932Code& code = cp932_code(code_point(in, 3));
        std::memcpy(out, code.bytes, 2);
        out += code.length;
        in += 3;
      }
      if (k < 16) break;
    }
    while (in < in_end && *in >= 0x80 && out_end - out >= 2) {
      const std::size_t left = static_cast<std::size_t>(in_end - in);
      if (is_plain_three_byte_lead(*in) && left >= 3 && continue_two(in + 1)) [[likely]] {
        const Cp932Code& code = cp932_code(code_point(in, 3));
        std::memcpy(out, code.bytes, 2);
        out += code.length;
        in += 3;
        continue;
      }
      const std::size_t n = utf8_sequence_bytes[*in];
      if (n != 0 && left >= n && valid_sequence(in, n)) [[likely]] {
        const Cp932Code& code = cp932_code(code_point(in, n));
        std::memcpy(out, code.bytes, 2);
        out += code.length;
        in += n;
        continue;
      }
      if (n != 0 && left < n && !input_complete) {
        // Cut short: more may come, if what there is so far can begin it.
        bool may_go_on = left < 2 || (in[1] >= utf8_first_low(*in) && in[1] <= utf8_first_high(*in));
        for (std::size_t i = 2; i < left; ++i) may_go_on = may_go_on && is_continuation(in[i]);
        if (may_go_on) {
          in_ref = in;
          out_ref = out;
          return;
        }
      }
      std::memcpy(out, geta_mark, 2);
      out += 2;
      in += n == 0 ? 1 : std::min(n, left);
    }
    if (in < in_end && *in >= 0x80) break;  // no room for the next character
  }
  in_ref = in;
  out_ref = out;
}
