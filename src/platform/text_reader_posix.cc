#include <fcntl.h>
#include <unistd.h>

#include <endian.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/text_reader.h"

namespace {

constexpr unsigned char end_of_file_byte = 0x1A;

// Takes the next raw bytes of the file into the buffer. An input conversion
// would sit here, between the system read and the text-mode rules, so that
// CR LF and 0x1A are judged on what the composer will see.
bool refill(TextReader& reader) {
  if (reader.at_end) return false;
  ssize_t n;
  do {
    n = read(reader.fd, reader.buffer.data(), reader.buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {  // end of file, or a read error, which ends the file the same way
    reader.at_end = true;
    reader.pos = reader.end = 0;
    return false;
  }
  reader.pos = 0;
  reader.end = static_cast<std::size_t>(n);
  return true;
}

bool is_special(unsigned char c) { return c <= 0x1A && (c == '\n' || c == '\r' || c == 0x1A); }

// Bytes looked at, and stored, at a time.
#if defined(__SSE2__)
constexpr std::size_t block_bytes = 16;
#else
constexpr std::size_t block_bytes = 8;

// Bytes of 0x00 in a word marked by their top bit; only bytes after the
// first such byte can be marked wrongly, so the lowest mark is exact.
uint64_t zero_marks(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101;
  return (word - ones) & ~word & (ones * 0x80);
}
#endif

// Copies block_bytes bytes from in to out and returns how many of them,
// from the first, are not special.
std::size_t copy_plain_prefix(char* out, const char* in) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  const __m128i specials =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))),
                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(end_of_file_byte))));
  // One bit per byte; the bit past the block stands for "all plain".
  const auto marks = static_cast<uint32_t>(_mm_movemask_epi8(specials)) | (uint32_t{1} << 16);
  return static_cast<std::size_t>(std::countr_zero(marks));
#else
  constexpr uint64_t ones = 0x0101010101010101;
  uint64_t word;
  std::memcpy(&word, in, sizeof word);
  std::memcpy(out, &word, sizeof word);
  word = le64toh(word);
  const uint64_t marks = zero_marks(word ^ (ones * '\n')) | zero_marks(word ^ (ones * '\r')) |
                         zero_marks(word ^ (ones * end_of_file_byte));
  return static_cast<std::size_t>(std::countr_zero(marks) / 8);
#endif
}

}  // namespace

bool open_text_file(TextReader& reader, const std::string& path, const TextReadOptions& options) {
  reader = TextReader{};
  reader.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (reader.fd < 0) {
    reader.at_end = true;
    return false;
  }
  reader.buffer.resize(std::max<std::size_t>(options.read_size, 1));
  return true;
}

std::size_t read_text_chunk(TextReader& reader, char* out, std::size_t size) {
  const std::size_t limit = size - 1;
  std::size_t count = 0;
  while (count < limit) {
    if (reader.pos == reader.end && !refill(reader)) break;
    const char* in = reader.buffer.data() + reader.pos;
    const std::size_t avail = std::min(reader.end - reader.pos, limit - count);
    std::size_t i = 0;
    // A block at a time while a block fits; the bytes stored after a
    // special byte are overwritten or lie past the chunk's NUL.
    while (i + block_bytes <= avail) {
      const std::size_t plain = copy_plain_prefix(out + count, in + i);
      i += plain;
      count += plain;
      if (plain != block_bytes) break;
    }
    while (i < avail && !is_special(static_cast<unsigned char>(in[i]))) out[count++] = in[i++];
    reader.pos += i;
    if (i == avail) continue;

    const unsigned char c = static_cast<unsigned char>(in[i]);
    ++reader.pos;
    if (c == '\n') {
      out[count++] = '\n';
      break;
    }
    if (c == end_of_file_byte) {  // nothing after it is read
      reader.at_end = true;
      reader.pos = reader.end = 0;
      break;
    }
    // A CR: its pair LF may come only with the next read.
    if (reader.pos == reader.end) refill(reader);
    if (reader.pos < reader.end && reader.buffer[reader.pos] == '\n') {
      ++reader.pos;
      out[count++] = '\n';
      break;
    }
    out[count++] = '\r';
  }
  out[count] = '\0';
  return count;
}

void close_text_file(TextReader& reader) {
  if (reader.fd >= 0) close(reader.fd);
  reader.fd = -1;
  reader.at_end = true;
  reader.pos = reader.end = 0;
}
