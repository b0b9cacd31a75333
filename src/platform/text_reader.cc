// The text reader's rules over its system calls (text_file_calls.h): what
// is read when, and, in a UTF-8 locale, whether a file is converted.
#include "platform/text_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/text_file_calls.h"
#include "platform/utf8_conversion.h"
#include "text/utf8_check.h"

namespace {

// The same as read_text_file, a read error taken as the end of the file.
std::size_t read_some(TextReader& reader, char* buffer, std::size_t size) {
  const long n = read_text_file(reader, buffer, size);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

// A file in a UTF-8 locale, from its first read to the end of its
// conversion or to the point where it is read as it stands.
struct TextConversion {
  enum class Form : uint8_t {
    ascii_so_far,  // no byte above 0x7F yet: the bytes go on as they are
    undecided,     // held bytes from the first byte above 0x7F on
    converted,     // held bytes and the rest of the text, converted
    as_it_stands,  // held bytes, then the file, as they are
  };
  Form form = Form::ascii_so_far;
  // Bytes read and not yet given on: held[held_pos..held_end). Room for the
  // hold or a read, after the first bytes of a sequence the last read cut.
  std::vector<char> held;
  std::size_t held_pos = 0;
  std::size_t held_end = 0;
  std::size_t read_size = 1;
  std::size_t hold_size = 1;
  bool at_file_start = true;    // nothing given on before the held bytes
  std::uint64_t text_left = 0;  // converted: bytes of text still in the file
  bool input_ended = false;     // converted: the text is all read
  bool reads_ended = false;     // as it stands: the file cannot be read on
  // Standard input: a rest that cannot be read twice goes to a copy.
  bool spool = false;
};

void TextConversionDeleter::operator()(TextConversion* conversion) const noexcept {
  delete conversion;
}

namespace {

void give(TextReader& reader, std::size_t bytes) {
  reader.pos = 0;
  reader.end = bytes;
}

bool give_nothing_more(TextReader& reader) {
  reader.at_end = true;
  reader.pos = reader.end = 0;
  return false;
}

// The rest of a text that cannot be read twice (standard input from a
// pipe), checked as it is copied whole into an unnamed temporary file, from
// whose start the reader then reads on. Without such a file nothing is
// read: the rest is read as it stands, after the held bytes. A copy that
// cannot be written ends the text where the copy ends, as a read error
// would.
bool spool_rest_of_text(TextReader& reader, Utf8Check& check, std::uint64_t& rest,
                        bool& read_again) {
  TextConversion& c = *reader.conversion;
  rest = 0;
  read_again = true;
  const int copy = open_text_copy();
  if (copy < 0) return false;
  bool text_ended = false;
  for (;;) {
    const long n = read_text_file_unkept(reader, reader.buffer.data(), c.read_size);
    if (n < 0) check.valid = false;  // as a read error in any part of the file does
    if (n <= 0) break;
    if (!write_text_copy(copy, reader.buffer.data(), static_cast<std::size_t>(n))) {
      check.valid = false;
      break;
    }
    if (check.valid && !text_ended) {
      rest += check_utf8_text(check, reinterpret_cast<const unsigned char*>(reader.buffer.data()),
                              static_cast<std::size_t>(n), text_ended);
    }
  }
  read_on_from_copy(reader, copy);
  return check.complete();
}

// The rest of the text after the held bytes, only checked, a read at a
// time through the reader's buffer; then back to where the held bytes end.
// Returns whether the text is valid, and its bytes after the held ones.
bool check_rest_of_text(TextReader& reader, Utf8Check& check, std::uint64_t& rest,
                        bool& read_again) {
  TextConversion& c = *reader.conversion;
  std::uint64_t resume = 0;
  const bool resumable = text_file_offset(reader, resume);
  if (!resumable && c.spool) return spool_rest_of_text(reader, check, rest, read_again);
  rest = 0;
  bool text_ended = false;
  while (check.valid && !text_ended) {
    const long n = read_text_file(reader, reader.buffer.data(), c.read_size);
    if (n < 0) check.valid = false;  // as a read error in any part of the file does
    if (n <= 0) break;
    rest += check_utf8_text(check, reinterpret_cast<const unsigned char*>(reader.buffer.data()),
                            static_cast<std::size_t>(n), text_ended);
  }
  read_again = resumable && seek_text_file(reader, resume);
  return check.complete();
}

// Decides the form of a file whose held bytes begin with its first byte
// above 0x7F: reads on into the hold until the text ends, an invalid byte
// comes or the hold is full, and when it is full, checks the rest of the
// text ahead. Everything in the reader's buffer has been given on.
void decide_form(TextReader& reader) {
  TextConversion& c = *reader.conversion;
  auto* held = reinterpret_cast<unsigned char*>(c.held.data());
  Utf8Check check;
  bool text_ended = false;
  std::size_t text = check_utf8_text(check, held, c.held_end, text_ended);
  bool decided = !check.valid || text_ended;
  while (!decided && c.held_end < c.hold_size) {
    const long n = read_text_file(reader, c.held.data() + c.held_end,
                                  std::min(c.read_size, c.hold_size - c.held_end));
    if (n < 0) check.valid = false;  // a read error: as it stands, and it ends the text
    if (n <= 0) {
      decided = true;
      break;
    }
    const std::size_t start = c.held_end;
    c.held_end += static_cast<std::size_t>(n);
    text = start + check_utf8_text(check, held + start, static_cast<std::size_t>(n), text_ended);
    decided = !check.valid || text_ended;
  }
  std::uint64_t rest = 0;
  bool read_again = true;
  const bool convert =
      decided ? check.complete() : check_rest_of_text(reader, check, rest, read_again);
  c.held_pos = 0;
  if (!convert) {
    c.form = TextConversion::Form::as_it_stands;
    // After a read error in the held bytes the text ends with them; one
    // further on (while only checked) comes again where it lies.
    c.reads_ended = !read_again || (decided && reader.read_error != 0);
    return;
  }
  c.form = TextConversion::Form::converted;
  c.held_end = text;  // nothing after the 0x1A
  c.text_left = read_again ? rest : 0;
  c.input_ended = c.text_left == 0;
  // A byte order mark opening the file is a signature, not text.
  if (c.at_file_start && text >= 3 && std::memcmp(held, "\xef\xbb\xbf", 3) == 0) c.held_pos = 3;
}

bool refill(TextReader& reader);

// The first reads of a file that may be converted: plain ASCII goes on as
// it is; the first byte above 0x7F starts the hold, and the decision comes
// with the next refill, once the bytes before it are taken.
bool refill_ascii_so_far(TextReader& reader) {
  TextConversion& c = *reader.conversion;
  const std::size_t n = read_some(reader, reader.buffer.data(), c.read_size);
  if (n == 0) return give_nothing_more(reader);
  const std::size_t plain =
      ascii_text_length(reinterpret_cast<const unsigned char*>(reader.buffer.data()), n);
  if (plain < n && static_cast<unsigned char>(reader.buffer[plain]) == utf8_text_end_byte) {
    c.form = TextConversion::Form::as_it_stands;  // the text is ASCII: nothing to convert
  } else if (plain < n) {
    c.form = TextConversion::Form::undecided;
    c.at_file_start = c.at_file_start && plain == 0;
    c.held.resize(std::max(c.hold_size, c.read_size) + 3);
    std::memcpy(c.held.data(), reader.buffer.data() + plain, n - plain);
    c.held_end = n - plain;
    if (plain == 0) return refill(reader);
    give(reader, plain);
    return true;
  }
  c.at_file_start = false;
  give(reader, n);
  return true;
}

// Converts the next bytes of a converted file into the buffer, reading more
// of the text as the conversion needs it.
bool refill_converted(TextReader& reader) {
  TextConversion& c = *reader.conversion;
  for (;;) {
    const auto* in = reinterpret_cast<const unsigned char*>(c.held.data()) + c.held_pos;
    const auto* in_end = reinterpret_cast<const unsigned char*>(c.held.data()) + c.held_end;
    char* out = reader.buffer.data();
    convert_utf8_to_cp932(in, in_end, out, out + reader.capacity, c.input_ended);
    c.held_pos =
        static_cast<std::size_t>(in - reinterpret_cast<const unsigned char*>(c.held.data()));
    const std::size_t produced = static_cast<std::size_t>(out - reader.buffer.data());
    if (produced > 0) {
      give(reader, produced);
      return true;
    }
    if (c.input_ended) break;
    // What is left is the start of a sequence that the last read cut: keep
    // it in front of the next read.
    const std::size_t kept = c.held_end - c.held_pos;
    std::memmove(c.held.data(), c.held.data() + c.held_pos, kept);
    c.held_pos = 0;
    c.held_end = kept;
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min(c.read_size, c.held.size() - kept), c.text_left));
    const std::size_t n = want == 0 ? 0 : read_some(reader, c.held.data() + kept, want);
    if (n == 0) {
      c.input_ended = true;  // the text's end, or a read error, which ends it the same way
    } else {
      c.held_end += n;
      c.text_left -= n;
    }
  }
  return give_nothing_more(reader);
}

// The held bytes as they stand, then the file as it stands.
bool refill_as_it_stands(TextReader& reader) {
  TextConversion& c = *reader.conversion;
  if (c.held_pos < c.held_end) {
    const std::size_t n = std::min(c.held_end - c.held_pos, reader.capacity);
    std::memcpy(reader.buffer.data(), c.held.data() + c.held_pos, n);
    c.held_pos += n;
    give(reader, n);
    return true;
  }
  if (c.reads_ended) return give_nothing_more(reader);
  const std::size_t n = read_some(reader, reader.buffer.data(), c.read_size);
  if (n == 0) return give_nothing_more(reader);
  give(reader, n);
  return true;
}

// Follows the UTF-8 rule over the bytes just read, until the text ends or
// breaks the rule.
void watch_utf8(TextReader& reader, std::size_t bytes) {
  bool text_ended = false;
  check_utf8_text(reader.utf8_watch, reinterpret_cast<const unsigned char*>(reader.buffer.data()),
                  bytes, text_ended);
  if (text_ended) reader.watched_whole_text = true;
  if (text_ended || !reader.utf8_watch.valid) reader.watching_utf8 = false;
}

// Takes the next bytes of the file into the buffer: raw, or converted for a
// converted file. The text-mode rules run after this, on what the composer
// will see.
bool refill(TextReader& reader) {
  if (reader.at_end) return false;
  if (reader.conversion) {
    switch (reader.conversion->form) {
      case TextConversion::Form::ascii_so_far:
        return refill_ascii_so_far(reader);
      case TextConversion::Form::undecided:
        decide_form(reader);
        return refill(reader);
      case TextConversion::Form::converted:
        return refill_converted(reader);
      case TextConversion::Form::as_it_stands:
        return refill_as_it_stands(reader);
    }
  }
  const std::size_t n = read_some(reader, reader.buffer.data(), reader.capacity);
  if (n == 0) return give_nothing_more(reader);  // end of file, or a read error, the same way
  if (reader.watching_utf8) watch_utf8(reader, n);
  give(reader, n);
  return true;
}

}  // namespace

// Room after the capacity for the NUL and the slack of refill_text_buffer.
void set_text_capacity(TextReader& reader, std::size_t capacity) {
  reader.capacity = capacity;
  reader.buffer.assign(capacity + 1 + text_chunk_slack, '\0');
}

void prepare_text_conversion(TextReader& reader, const TextReadOptions& options,
                             std::size_t read_size, bool spool) {
  if (!cp932_conversion_available()) return;
  // Without a way back there is no reading ahead: read as it stands.
  std::uint64_t offset = 0;
  if (!spool && !text_file_offset(reader, offset)) return;
  auto conversion = std::unique_ptr<TextConversion, TextConversionDeleter>(new TextConversion);
  conversion->spool = spool;
  conversion->read_size = read_size;
  // A byte order mark is decided on with the held bytes.
  conversion->hold_size = std::max({options.hold_size, read_size, std::size_t{4}});
  reader.conversion = std::move(conversion);
  // Converted bytes are never more than the UTF-8 bytes they come from, but
  // the output must hold a double-byte character even for tiny reads.
  set_text_capacity(reader, read_size + 4);
}

bool utf8_text_as_it_stands(const TextReader& reader) {
  // Watched to the end of the text, or to the end of the file.
  const bool whole = reader.watched_whole_text || reader.watching_utf8;
  return whole && reader.utf8_watch.complete() && reader.utf8_watch.above_ascii;
}

bool refill_text_buffer(TextReader& reader) {
  reader.pos = reader.end;
  if (!refill(reader)) return false;
  reader.buffer[reader.end] = '\0';
  return true;
}

std::string text_for_printer(std::string_view text, bool utf8_locale) {
  // ASCII is the same in both (and so in no need of a converter).
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
  if (!utf8_locale || ascii || !is_valid_utf8(text) || !cp932_conversion_available()) {
    return std::string(text);
  }
  // Valid UTF-8 never grows: two bytes at most for every sequence.
  std::string result(text.size(), '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  char* out = result.data();
  convert_utf8_to_cp932(in, in + text.size(), out, out + result.size(), true);
  result.resize(static_cast<std::size_t>(out - result.data()));
  return result;
}
