// Bit masks of a text's bytes, sixteen or sixty-four at a time: bit k for
// the byte at p + k. Each mask has two forms side by side with the same
// results: the SSE2 form where the compiler targets it, and the scalar form
// everywhere (a test compares the two on random bytes). Every mask reads
// all of its 16 or 64 bytes; the callers keep those readable
// (text/over_store.h). ByteMasks is the form the build uses.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>

#include "text/shift_jis.h"

// What sixty-four bytes of UTF-8 are, for the checks that take a block at
// a time.
struct Utf8Marks {
  uint64_t high = 0;          // above 0x7F
  uint64_t continuation = 0;  // 80-BF
  uint64_t three = 0;         // E1-EF but ED: leads of three bytes, no special range
  uint64_t special = 0;       // C0, C1, E0, ED, F0-FF, and 0x1A
};

// The rules of the masks, a byte at a time.
struct ScalarMasks {
  template <typename Test>
  static uint64_t mask(const unsigned char* p, int bytes, Test test) {
    uint64_t bits = 0;
    for (int k = 0; k < bytes; ++k) bits |= static_cast<uint64_t>(test(p[k])) << k;
    return bits;
  }
  // Bytes from 0x80 up.
  static uint32_t high16(const unsigned char* p) {
    return static_cast<uint32_t>(mask(p, 16, [](unsigned char b) { return b >= 0x80; }));
  }
  // Bytes equal to value.
  static uint32_t equal16(const unsigned char* p, unsigned char value) {
    return static_cast<uint32_t>(mask(p, 16, [value](unsigned char b) { return b == value; }));
  }
  static uint64_t equal64(const unsigned char* p, unsigned char value) {
    return mask(p, 64, [value](unsigned char b) { return b == value; });
  }
  // Bytes from 0x80 up, and those equal to value.
  static uint32_t high_or_equal16(const unsigned char* p, unsigned char value) {
    return static_cast<uint32_t>(
        mask(p, 16, [value](unsigned char b) { return b >= 0x80 || b == value; }));
  }
  // Whether none of 128 bytes is from 0x80 up or equal to value.
  static bool none_high_or_equal128(const unsigned char* p, unsigned char value) {
    for (int k = 0; k < 128; ++k) {
      if (p[k] >= 0x80 || p[k] == value) return false;
    }
    return true;
  }
  // Bytes below 0x20 or from 0x80 up: all but 0x20-0x7F.
  static uint64_t control_or_high64(const unsigned char* p) {
    return mask(p, 64, [](unsigned char b) { return b < 0x20 || b >= 0x80; });
  }
  // Bytes below 0x20.
  static uint32_t control32(const unsigned char* p) {
    return static_cast<uint32_t>(mask(p, 32, [](unsigned char b) { return b < 0x20; }));
  }
  static uint64_t control64(const unsigned char* p) {
    return mask(p, 64, [](unsigned char b) { return b < 0x20; });
  }
  // Shift-JIS lead bytes: 81-9F and E0-FC (text/shift_jis.h).
  static uint64_t lead64(const unsigned char* p) {
    return mask(p, 64, [](unsigned char b) { return is_lead_byte(b); });
  }
  static Utf8Marks utf8_marks64(const unsigned char* p) {
    Utf8Marks m;
    m.high = mask(p, 64, [](unsigned char b) { return b >= 0x80; });
    m.continuation = mask(p, 64, [](unsigned char b) { return b >= 0x80 && b <= 0xBF; });
    m.three = mask(p, 64, [](unsigned char b) { return b >= 0xE1 && b <= 0xEF && b != 0xED; });
    m.special = mask(p, 64, [](unsigned char b) {
      return b == 0xC0 || b == 0xC1 || b == 0xE0 || b == 0xED || b >= 0xF0 || b == 0x1A;
    });
    return m;
  }
};

#if defined(__SSE2__)
// The same, sixteen bytes to an instruction.
struct Sse2Masks {
  static __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static __m128i splat(unsigned value) { return _mm_set1_epi8(static_cast<char>(value)); }
  static uint32_t bits(__m128i mask) { return static_cast<uint32_t>(_mm_movemask_epi8(mask)); }
  static uint32_t control_bits16(const unsigned char* p) {
    const __m128i v = load(p);
    return bits(_mm_cmpeq_epi8(_mm_min_epu8(v, splat(0x1F)), v));
  }
  // Four masks of sixteen bytes from p as one.
  template <typename Mask16>
  static uint64_t join64(const unsigned char* p, Mask16 mask16) {
    return uint64_t{mask16(p)} | uint64_t{mask16(p + 16)} << 16 | uint64_t{mask16(p + 32)} << 32 |
           uint64_t{mask16(p + 48)} << 48;
  }

  static uint32_t high16(const unsigned char* p) { return bits(load(p)); }
  static uint32_t equal16(const unsigned char* p, unsigned char value) {
    return bits(_mm_cmpeq_epi8(load(p), splat(value)));
  }
  static uint64_t equal64(const unsigned char* p, unsigned char value) {
    return join64(p, [value](const unsigned char* q) { return equal16(q, value); });
  }
  static uint32_t high_or_equal16(const unsigned char* p, unsigned char value) {
    const __m128i v = load(p);
    return bits(_mm_or_si128(v, _mm_cmpeq_epi8(v, splat(value))));
  }
  // The marks of eight registers joined before the one test.
  static bool none_high_or_equal128(const unsigned char* p, unsigned char value) {
    const __m128i equal = splat(value);
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < 128; k += 16) {
      const __m128i v = load(p + k);
      any = _mm_or_si128(any, _mm_or_si128(v, _mm_cmpeq_epi8(v, equal)));
    }
    return bits(any) == 0;
  }
  // Below 0x20 as signed bytes: 0x00-0x1F and every byte from 0x80 up.
  static uint64_t control_or_high64(const unsigned char* p) {
    return join64(p, [](const unsigned char* q) {
      return bits(_mm_cmpgt_epi8(splat(0x20), load(q)));
    });
  }
  static uint32_t control32(const unsigned char* p) {
    return control_bits16(p) | control_bits16(p + 16) << 16;
  }
  static uint64_t control64(const unsigned char* p) { return join64(p, control_bits16); }
  // As signed bytes: 81-9F is -127 to -97, E0-FC -32 to -4.
  static uint64_t lead64(const unsigned char* p) {
    return join64(p, [](const unsigned char* q) {
      const __m128i v = load(q);
      const __m128i low = _mm_and_si128(_mm_cmpgt_epi8(v, splat(0x80)), _mm_cmplt_epi8(v, splat(0xA0)));
      const __m128i high = _mm_and_si128(_mm_cmpgt_epi8(v, splat(0xDF)), _mm_cmplt_epi8(v, splat(0xFD)));
      return bits(_mm_or_si128(low, high));
    });
  }
  static Utf8Marks utf8_marks64(const unsigned char* p) {
    Utf8Marks m;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = load(p + 16 * k);
      const auto at = [k](__m128i mask) { return uint64_t{bits(mask)} << (16 * k); };
      // As signed bytes: 80-BF is below -64 (0xC0), E0-FF above -33, F0-FF above -17.
      const __m128i from_e0 = _mm_cmpgt_epi8(v, splat(0xE0 - 1));
      const __m128i from_f0 = _mm_cmpgt_epi8(v, splat(0xF0 - 1));
      const __m128i odd =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, splat(0xE0)), _mm_cmpeq_epi8(v, splat(0xED))),
                       _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(v, splat(0xFE)), splat(0xC0)),
                                    _mm_cmpeq_epi8(v, splat(0x1A))));
      const __m128i negative = _mm_cmplt_epi8(v, _mm_setzero_si128());
      m.high |= at(v);
      m.continuation |= at(_mm_cmplt_epi8(v, splat(0xC0)));
      m.three |= at(_mm_andnot_si128(from_f0, _mm_and_si128(from_e0, negative)));
      m.special |= at(_mm_or_si128(odd, _mm_and_si128(from_f0, negative)));
    }
    m.three &= ~m.special;
    return m;
  }
};
using ByteMasks = Sse2Masks;
#else
using ByteMasks = ScalarMasks;
#endif
