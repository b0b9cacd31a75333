#include "text/utf8_cp932.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "text/byte_masks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

// Checks from bytes[i] on: ASCII up to the next byte above 0x7F or 0x1A,
// then a run of sequences up to one that ends at or after stop. Returns
// false where a 0x1A between sequences ends the text (i is then at it).
bool check_some(Utf8Check& check, const unsigned char* bytes, std::size_t size, std::size_t& i,
                std::size_t stop) {
  // ASCII without 0x1A, sixteen bytes at a time.
  for (;;) {
    if (i + 16 > size) {
      while (i < size && bytes[i] < 0x80 && bytes[i] != utf8_text_end_byte) ++i;
      break;
    }
    const uint32_t marks = ByteMasks::high_or_equal16(bytes + i, utf8_text_end_byte);
    if (marks != 0) {
      i += static_cast<std::size_t>(std::countr_zero(marks));
      break;
    }
    i += 16;
  }
  if (i == size) return true;
  if (bytes[i] == utf8_text_end_byte) return false;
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

// Copies the ASCII from in on, sixteen bytes at a time while both sides
// have room for them, up to the first byte above 0x7F or either end. The
// bytes stored after the run are overwritten next, or lie past what is
// given out.
[[gnu::always_inline]] inline void copy_ascii(const unsigned char*& in, const unsigned char* in_end,
                                              char*& out, char* out_end) {
  for (;;) {
    if (in_end - in < 16 || out_end - out < 16) {
      while (in < in_end && out < out_end && *in < 0x80) *out++ = static_cast<char>(*in++);
      return;
    }
    std::memcpy(out, in, 16);
    const uint32_t marks = ByteMasks::high16(in);
    if (marks != 0) {
      const int plain = std::countr_zero(marks);
      in += plain;
      out += plain;
      return;
    }
    in += 16;
    out += 16;
  }
}

// Whether the left bytes at in, fewer than the sequence their lead begins,
// can be its start.
bool may_go_on(const unsigned char* in, std::size_t left) {
  if (left >= 2 && (in[1] < utf8_first_low(*in) || in[1] > utf8_first_high(*in))) return false;
  for (std::size_t i = 2; i < left; ++i) {
    if (!is_continuation(in[i])) return false;
  }
  return true;
}

}  // namespace

std::size_t check_utf8_text(Utf8Check& check, const unsigned char* bytes, std::size_t size,
                            bool& text_ended) {
  std::size_t i = 0;
  while (i < size && check.valid) {
    if (check.needed > 0) {  // a sequence that the end of the last piece or block cut
      check.take(bytes[i++]);
      continue;
    }
    if (i + 64 <= size) {
      if ((ByteMasks::high_or_equal16(bytes + i, utf8_text_end_byte) |
           ByteMasks::high_or_equal16(bytes + i + 16, utf8_text_end_byte) |
           ByteMasks::high_or_equal16(bytes + i + 32, utf8_text_end_byte) |
           ByteMasks::high_or_equal16(bytes + i + 48, utf8_text_end_byte)) == 0) {
        i += 64;  // ASCII without 0x1A
        // More of it (a listing, or text watched in another locale), 128
        // bytes to one test; text with characters above 0x7F rarely gets here.
        while (i + 128 <= size && ByteMasks::none_high_or_equal128(bytes + i, utf8_text_end_byte)) {
          i += 128;
        }
        continue;
      }
      const Utf8Marks m = ByteMasks::utf8_marks64(bytes + i);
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
    if (!check_some(check, bytes, size, i, size)) {
      text_ended = true;
      return i;
    }
  }
  return size;
}

std::size_t ascii_text_length(const unsigned char* bytes, std::size_t size) {
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const uint32_t marks = ByteMasks::high_or_equal16(bytes + i, utf8_text_end_byte);
    if (marks != 0) return i + static_cast<std::size_t>(std::countr_zero(marks));
  }
  while (i < size && bytes[i] < 0x80 && bytes[i] != utf8_text_end_byte) ++i;
  return i;
}

[[gnu::noinline]] void Cp932Codes::make_page(std::size_t page) {
  const std::lock_guard<std::mutex> lock(making_);
  if (made_[page].load(std::memory_order_acquire)) return;
  fill_(page, codes_ + page * page_size);
  made_[page].store(true, std::memory_order_release);
}

void convert_utf8_to_cp932(Cp932Codes& codes, const unsigned char*& in_ref,
                           const unsigned char* in_end, char*& out_ref, char* out_end,
                           bool input_complete) {
  const Cp932Codes::Lookup table(codes);
  // Kept in registers: a store through out could otherwise be taken to
  // change them.
  const unsigned char* in = in_ref;
  char* out = out_ref;
  while (in < in_end) {
    copy_ascii(in, in_end, out, out_end);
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
        const Cp932Code& code = table.code(code_point(in, 3));
        std::memcpy(out, code.bytes, 2);
        out += code.length;
        in += 3;
      }
      if (k < 16) break;
    }
    while (in < in_end && *in >= 0x80 && out_end - out >= 2) {
      const std::size_t left = static_cast<std::size_t>(in_end - in);
      if (is_plain_three_byte_lead(*in) && left >= 3 && continue_two(in + 1)) [[likely]] {
        const Cp932Code& code = table.code(code_point(in, 3));
        std::memcpy(out, code.bytes, 2);
        out += code.length;
        in += 3;
        continue;
      }
      const std::size_t n = utf8_sequence_bytes[*in];
      if (n != 0 && left >= n && valid_sequence(in, n)) [[likely]] {
        const Cp932Code& code = table.code(code_point(in, n));
        std::memcpy(out, code.bytes, 2);
        out += code.length;
        in += n;
        continue;
      }
      if (n != 0 && left < n && !input_complete) {
        // Cut short: more may come, if what there is so far can begin it.
        if (may_go_on(in, left)) {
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

Cp932Codes::~Cp932Codes() { std::free(entries_.load()); }

uint32_t* Cp932Codes::entries() {
  uint32_t* entries = entries_.load(std::memory_order_acquire);
  if (entries != nullptr) [[likely]]
    return entries;
  const std::lock_guard<std::mutex> lock(making_);
  entries = entries_.load(std::memory_order_acquire);
  if (entries == nullptr) {
    // Zero pages from the system, touched only where entries are made.
    entries = static_cast<uint32_t*>(std::calloc(sequence_entries, sizeof(uint32_t)));
    if (entries == nullptr) throw std::bad_alloc();
    entries_.store(entries, std::memory_order_release);
  }
  return entries;
}

uint32_t Cp932Codes::make_entry(std::size_t index) {
  unsigned char bytes[3];
  std::size_t n = 3;
  if (index < two_byte_sequences) {
    bytes[0] = static_cast<unsigned char>(0xE0 | index >> 16);
    bytes[1] = static_cast<unsigned char>(index >> 8);
    bytes[2] = static_cast<unsigned char>(index);
  } else {
    n = 2;
    bytes[0] = static_cast<unsigned char>(0xC0 | (index - two_byte_sequences) >> 8);
    bytes[1] = static_cast<unsigned char>(index);
  }
  if (utf8_sequence_bytes[bytes[0]] != n || !is_continuation(bytes[n - 1]) ||
      !valid_sequence(bytes, n)) {
    return 0;
  }
  // The sixty-four places that differ in the last byte only.
  uint32_t* entries = this->entries();
  const Lookup table(*this);
  const std::size_t first = index & ~std::size_t{0x3F};
  for (std::size_t k = 0; k < 64; ++k) {
    bytes[n - 1] = static_cast<unsigned char>(0x80 | k);
    const Cp932Code& code = table.code(code_point(bytes, n));
    // A code of no bytes stays unmade: its sequence comes here each time.
    if (code.length == 0) continue;
    const auto entry = static_cast<uint32_t>(
        uint32_t{code.length} << 16 | uint32_t{static_cast<unsigned char>(code.bytes[1])} << 8 |
        static_cast<unsigned char>(code.bytes[0]));
    std::atomic_ref<uint32_t>(entries[first + k]).store(entry, std::memory_order_relaxed);
  }
  const uint32_t entry = std::atomic_ref<uint32_t>(entries[index]).load(std::memory_order_relaxed);
  return entry != 0 ? entry : empty_entry;
}

namespace {

// One sequence of any length at in, the input's last bytes or one of four
// bytes; in_end - in > 0 and *in >= 0x80.
Utf8Stop convert_one(const Cp932Codes::Lookup& table, const unsigned char*& in,
                     const unsigned char* in_end, char*& out) {
  const std::size_t left = static_cast<std::size_t>(in_end - in);
  const std::size_t n = utf8_sequence_bytes[*in];
  if (n == 0) return Utf8Stop::invalid;
  if (left < n) return may_go_on(in, left) ? Utf8Stop::input_used : Utf8Stop::invalid;
  if (!valid_sequence(in, n)) return Utf8Stop::invalid;
  const Cp932Code& code = table.code(code_point(in, n));
  std::memcpy(out, code.bytes, 2);
  out += code.length;
  in += n;
  return Utf8Stop::input_used;
}

// How many of the sixteen places of three bytes from p on begin with a
// lead of E0-EF, counted from the first (0 to 16). Whether the two bytes
// after each lead are what it wants is the entry's business: one is made
// only for a valid sequence.
inline int three_byte_places(const unsigned char* p) {
  uint64_t lead = 0;
  for (int k = 0; k < 3; ++k) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i e = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xF0))),
                                     _mm_set1_epi8(static_cast<char>(0xE0)));
    lead |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(e))} << (16 * k);
#else
    for (int i = 0; i < 16; ++i) lead |= uint64_t{(p[16 * k + i] & 0xF0) == 0xE0} << (16 * k + i);
#endif
  }
  constexpr uint64_t places = 0x249249249249;  // bits 0, 3, 6, ... 45
  return std::countr_zero(((lead & places) ^ places) | uint64_t{1} << 48) / 3;
}

// Sequences of two and three bytes from in on, and ASCII bytes alone
// between them, while four bytes are left, each sequence through its
// entry; runs of three-byte ones sixteen places at a time. Stops at any
// other byte (in is then at it), or with false at one that breaks the rule.
[[gnu::always_inline]] inline bool convert_entries(Cp932Codes& codes, uint32_t* entries,
                                                   const unsigned char*& in_ref,
                                                   const unsigned char* in_end, char*& out_ref) {
  const unsigned char* in = in_ref;
  char* out = out_ref;
  bool valid = true;
  const auto put = [&](uint32_t entry, std::size_t n) {
    std::memcpy(out, &entry, 2);  // little-endian: the code's bytes in order
    out += entry >> 16;
    in += n;
  };
  while (in_end - in >= 4) {
    // Forty-eight bytes and the one the last place's word reads.
    int run = in_end - in > 48 ? three_byte_places(in) : 0;
    for (; run > 0; --run) {
      uint32_t word;
      std::memcpy(&word, in, 4);
      // The lead is E0-EF: the index is its bytes less 0xE00000.
      const std::size_t index = std::size_t{__builtin_bswap32(word) >> 8} - 0xE00000;
      const uint32_t entry =
          std::atomic_ref<uint32_t>(entries[index]).load(std::memory_order_relaxed);
      if (entry >> 16 == 0) [[unlikely]] {
        break;
      }
      put(entry, 3);
    }
    if (in_end - in < 4) break;
    uint32_t word;
    std::memcpy(&word, in, 4);
    word = __builtin_bswap32(word);  // the lead in the top byte
    std::size_t index;
    std::size_t n;
    if (word >> 28 == 0xE) {
      index = word >> 8 & 0xFFFFF;
      n = 3;
    } else if (word >> 29 == 0x6) {
      index = two_byte_sequences + (word >> 16 & 0x1FFF);
      n = 2;
    } else if (word >> 31 == 0 && word >> 24 != utf8_text_end_byte) {
      // An ASCII byte between characters (a line's end) goes here; the
      // first of a run, back to the run's own loop.
      *out++ = static_cast<char>(word >> 24);
      ++in;
      if ((word & 0x800000) == 0) break;
      continue;
    } else {
      break;
    }
    uint32_t entry = std::atomic_ref<uint32_t>(entries[index]).load(std::memory_order_relaxed);
    if (entry >> 16 == 0) [[unlikely]] {
      entry = codes.make_entry(index);
      if (entry == 0) {
        valid = false;
        break;
      }
    }
    put(entry, n);
  }
  in_ref = in;
  out_ref = out;
  return valid;
}

}  // namespace

Utf8Stop convert_checked_utf8_to_cp932(Cp932Codes& codes, const unsigned char*& in_ref,
                                       const unsigned char* in_end, char*& out_ref) {
  const Cp932Codes::Lookup table(codes);
  uint32_t* entries = codes.entries();
  const unsigned char* in = in_ref;
  char* out = out_ref;
  Utf8Stop stop = Utf8Stop::input_used;
  while (in < in_end) {
    // ASCII but 0x1A, sixteen bytes at a time.
    while (in_end - in >= 16) {
      std::memcpy(out, in, 16);
      const uint32_t marks = ByteMasks::high_or_equal16(in, utf8_text_end_byte);
      if (marks != 0) {
        const int plain = std::countr_zero(marks);
        in += plain;
        out += plain;
        break;
      }
      in += 16;
      out += 16;
    }
    while (in < in_end && *in < 0x80 && *in != utf8_text_end_byte)
      *out++ = static_cast<char>(*in++);
    if (in == in_end) break;
    if (*in == utf8_text_end_byte) {
      stop = Utf8Stop::text_end;
      break;
    }
    if (*in < 0x80) continue;
    if (!convert_entries(codes, entries, in, in_end, out)) {
      stop = Utf8Stop::invalid;
      break;
    }
    if (in == in_end || *in < 0x80) continue;
    const unsigned char* before = in;
    stop = convert_one(table, in, in_end, out);
    if (stop != Utf8Stop::input_used || in == before) break;
  }
  in_ref = in;
  out_ref = out;
  return stop;
}
