#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <endian.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/text_reader.h"

namespace {

constexpr unsigned char end_of_file_byte = 0x1A;

// Code page 932 "〓", for a code point the code page cannot hold.
constexpr char geta_mark[] = "\x81\xac";

// Bytes of UTF-8 handed to iconv at a time.
constexpr std::size_t conversion_piece_size = 256;

// Follows UTF-8 in its standard form byte by byte, across any split of the
// input into pieces. After an invalid byte it stays invalid.
struct Utf8Check {
  int needed = 0;            // continuation bytes still to come
  unsigned char low = 0x80;  // range of the next continuation byte
  unsigned char high = 0xBF;
  bool valid = true;
  bool above_ascii = false;  // a byte above 0x7F was seen

  void take(unsigned char c) {
    if (needed > 0) {
      if (c < low || c > high) {
        valid = false;
        return;
      }
      --needed;
      low = 0x80;
      high = 0xBF;
      return;
    }
    if (c < 0x80) return;
    above_ascii = true;
    // The first continuation byte's range rules out overlong forms (E0, F0),
    // surrogates (ED) and code points above U+10FFFF (F4).
    if (c >= 0xC2 && c <= 0xDF) {
      needed = 1;
    } else if (c == 0xE0) {
      needed = 2;
      low = 0xA0;
    } else if (c == 0xED) {
      needed = 2;
      high = 0x9F;
    } else if (c >= 0xE1 && c <= 0xEF) {
      needed = 2;
    } else if (c == 0xF0) {
      needed = 3;
      low = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      needed = 3;
    } else if (c == 0xF4) {
      needed = 3;
      high = 0x8F;
    } else {
      valid = false;  // a continuation byte, C0, C1 or F5-FF
    }
  }
  bool complete() const { return valid && needed == 0; }
};

// The bytes of the UTF-8 sequence that starts with lead; 1 for a byte that
// starts none.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

iconv_t open_utf8_to_cp932() { return iconv_open("CP932", "UTF-8"); }
bool opened(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

// Converts UTF-8 from in to code page 932 into out, as much as there is
// room for. A code point that does not convert becomes "〓" and the
// conversion goes on after it. A sequence cut short at the end of the input
// is left for more input, or, when input_complete, becomes "〓" as well.
// Stops when the input is used up, the output is full or more input is
// needed.
void convert_utf8(iconv_t cd, char*& in, std::size_t& in_left, char*& out, std::size_t& out_left,
                  bool input_complete) {
  while (in_left > 0) {
    // A piece at a time, ending where a sequence starts: on a code point it
    // cannot convert, iconv works its way back from the far end of what it
    // took in, so a large piece makes text with many of them slow.
    std::size_t piece = std::min(in_left, conversion_piece_size);
    while (piece < in_left && piece > 0 && (static_cast<unsigned char>(in[piece]) & 0xC0) == 0x80) {
      --piece;
    }
    if (piece == 0) piece = std::min(in_left, conversion_piece_size);
    std::size_t piece_left = piece;
    const bool last_piece = piece == in_left;
    const std::size_t result = iconv(cd, &in, &piece_left, &out, &out_left);
    const int error = errno;
    in_left -= piece - piece_left;
    if (result != static_cast<std::size_t>(-1)) continue;
    if (error == E2BIG) return;
    // Cut short at the end of the input: more may come. Cut short before a
    // piece's end, it is a sequence that never completes.
    if (error == EINVAL && last_piece && !input_complete) return;
    if (out_left < 2) return;  // "〓" comes with the next output
    std::memcpy(out, geta_mark, 2);
    out += 2;
    out_left -= 2;
    const std::size_t skip = std::min(sequence_length(static_cast<unsigned char>(*in)), in_left);
    in += skip;
    in_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
}

// Reads into buffer, again after an interruption. Returns the bytes read;
// 0 at the end of the file or on a read error.
std::size_t read_some(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

// A file being converted: its raw bytes wait here, at most one read's worth
// plus the start of a sequence that the read cut, until they are converted
// into the reader's buffer.
struct TextConversion {
  explicit TextConversion(iconv_t descriptor) : cd(descriptor) {}
  iconv_t cd;
  std::vector<char> raw;
  std::size_t raw_pos = 0;
  std::size_t raw_end = 0;
  std::size_t read_size = 1;
  std::uint64_t text_left = 0;  // bytes of the text still to read: up to the first 0x1A
  bool input_ended = false;
};

void TextConversionDeleter::operator()(TextConversion* conversion) const noexcept {
  iconv_close(conversion->cd);
  delete conversion;
}

namespace {

// Bytes of 0x00 in a word marked by their top bit; only bytes after the
// first such byte can be marked wrongly, so the lowest mark is exact.
uint64_t zero_marks(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101;
  return (word - ones) & ~word & (ones * 0x80);
}

// True when the eight bytes at p are ASCII and none is 0x1A: between two
// sequences such bytes change nothing in the check but the length.
bool ascii_without_end_of_file(const unsigned char* p) {
  constexpr uint64_t ones = 0x0101010101010101;
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return ((word & (ones * 0x80)) | zero_marks(word ^ (ones * end_of_file_byte))) == 0;
}

// The first pass over a file opened for conversion: whether its text is
// valid UTF-8 with a byte above 0x7F, and how long the text is (the bytes
// before the first 0x1A). Reads through buffer; a read error makes the file
// one that is read as it stands.
void check_utf8_text(int fd, std::vector<char>& buffer, std::size_t capacity, bool& convert,
                     std::uint64_t& length) {
  Utf8Check check;
  length = 0;
  bool text_ended = false;
  while (!text_ended && check.valid) {
    ssize_t n;
    do {
      n = read(fd, buffer.data(), capacity);
    } while (n < 0 && errno == EINTR);
    if (n < 0) check.valid = false;
    if (n <= 0) break;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (ssize_t i = 0; i < n && check.valid; ++i) {
      while (check.needed == 0 && i + 8 <= n && ascii_without_end_of_file(bytes + i)) {
        i += 8;
        length += 8;
      }
      if (i == n) break;
      // Inside a sequence 0x1A makes the text invalid; between two, it ends it.
      if (bytes[i] == end_of_file_byte && check.needed == 0) {
        text_ended = true;
        break;
      }
      check.take(bytes[i]);
      ++length;
    }
  }
  convert = check.complete() && check.above_ascii;
}

// Converts the next bytes of a converted file into the buffer, reading more
// of the file as the conversion needs it.
bool refill_converted(TextReader& reader) {
  TextConversion& c = *reader.conversion;
  for (;;) {
    char* in = c.raw.data() + c.raw_pos;
    std::size_t in_left = c.raw_end - c.raw_pos;
    char* out = reader.buffer.data();
    std::size_t out_left = reader.capacity;
    convert_utf8(c.cd, in, in_left, out, out_left, c.input_ended);
    c.raw_pos = static_cast<std::size_t>(in - c.raw.data());
    const std::size_t produced = reader.capacity - out_left;
    if (produced > 0) {
      reader.pos = 0;
      reader.end = produced;
      return true;
    }
    if (c.input_ended) break;
    // What is left is the start of a sequence that the last read cut: keep
    // it in front of the next read.
    const std::size_t kept = c.raw_end - c.raw_pos;
    std::memmove(c.raw.data(), c.raw.data() + c.raw_pos, kept);
    c.raw_pos = 0;
    c.raw_end = kept;
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min(c.read_size, c.raw.size() - kept), c.text_left));
    const std::size_t n = want == 0 ? 0 : read_some(reader.fd, c.raw.data() + kept, want);
    if (n == 0) {
      c.input_ended = true;  // the text's end, or a read error, which ends it the same way
    } else {
      c.raw_end += n;
      c.text_left -= n;
    }
  }
  reader.at_end = true;
  reader.pos = reader.end = 0;
  return false;
}

// Takes the next bytes of the file into the buffer: raw, or converted for a
// converted file. The text-mode rules run after this, on what the composer
// will see.
bool refill(TextReader& reader) {
  if (reader.at_end) return false;
  if (reader.conversion) return refill_converted(reader);
  const std::size_t n = read_some(reader.fd, reader.buffer.data(), reader.capacity);
  if (n == 0) {  // end of file, or a read error, which ends the file the same way
    reader.at_end = true;
    reader.pos = reader.end = 0;
    return false;
  }
  reader.pos = 0;
  reader.end = n;
  return true;
}

bool is_special(unsigned char c) { return c <= 0x1A && (c == '\n' || c == '\r' || c == 0x1A); }

// Bytes looked at, and stored, at a time.
#if defined(__SSE2__)
constexpr std::size_t block_bytes = 16;
#else
constexpr std::size_t block_bytes = 8;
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

// A buffer that refills fill with up to capacity bytes, with room after
// them for the NUL and the slack of refill_text_buffer.
void set_capacity(TextReader& reader, std::size_t capacity) {
  reader.capacity = capacity;
  reader.buffer.assign(capacity + 1 + text_chunk_slack, '\0');
}

// Sets the reader up to convert its file when the file is UTF-8 text.
void choose_conversion(TextReader& reader, std::size_t read_size) {
  // Without a way back to the start there is no second pass: read as it stands.
  if (lseek(reader.fd, 0, SEEK_CUR) < 0) return;
  bool convert = false;
  std::uint64_t length = 0;
  check_utf8_text(reader.fd, reader.buffer, reader.capacity, convert, length);
  if (lseek(reader.fd, 0, SEEK_SET) != 0) {
    reader.at_end = true;  // the file cannot be read again, which ends it as a read error would
    return;
  }
  if (!convert) return;
  const iconv_t cd = open_utf8_to_cp932();
  if (!opened(cd)) return;  // no converter on this system: read as it stands
  auto conversion = std::unique_ptr<TextConversion, TextConversionDeleter>(new TextConversion(cd));
  conversion->read_size = read_size;
  conversion->raw.resize(read_size + 3);  // a read after the first 1-3 bytes of a sequence
  conversion->text_left = length;
  reader.conversion = std::move(conversion);
  // Converted bytes are never more than the UTF-8 bytes they come from, but
  // the output must hold a double-byte character even for tiny reads.
  set_capacity(reader, read_size + 4);
}

}  // namespace

bool open_text_file(TextReader& reader, const std::string& path, const TextReadOptions& options) {
  reader = TextReader{};
  reader.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (reader.fd < 0) {
    reader.at_end = true;
    return false;
  }
  const std::size_t read_size = std::max<std::size_t>(options.read_size, 1);
  set_capacity(reader, read_size);
  if (options.convert_utf8) choose_conversion(reader, read_size);
  return true;
}

bool refill_text_buffer(TextReader& reader) {
  reader.pos = reader.end;
  if (!refill(reader)) return false;
  reader.buffer[reader.end] = '\0';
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
  reader.conversion.reset();
}

bool is_valid_utf8(std::string_view text) {
  Utf8Check check;
  for (char byte : text) {
    check.take(static_cast<unsigned char>(byte));
    if (!check.valid) return false;
  }
  return check.complete();
}

std::string text_for_printer(std::string_view text, bool utf8_locale) {
  std::string result(text);
  // ASCII is the same in both (and so in no need of a converter).
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
  if (!utf8_locale || ascii || !is_valid_utf8(text)) return result;
  const iconv_t cd = open_utf8_to_cp932();
  if (!opened(cd)) return result;
  result.clear();
  // Any length of text, in pieces through a bounded buffer.
  std::array<char, 256> buffer;
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  while (in_left > 0) {
    char* out = buffer.data();
    std::size_t out_left = buffer.size();
    convert_utf8(cd, in, in_left, out, out_left, true);
    result.append(buffer.data(), buffer.size() - out_left);
  }
  iconv_close(cd);
  return result;
}
