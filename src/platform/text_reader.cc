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
#include "text/utf8_cp932.h"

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
  // Converted: the held bytes converted, converted[converted_pos..converted_end)
  // not yet given on; then the converted copy of the rest (from_copy), or
  // the rest converted as it is read again.
  std::vector<char> converted;
  std::size_t converted_pos = 0;
  std::size_t converted_end = 0;
  bool from_copy = false;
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

// What the walk over the rest of a text after the held bytes found.
struct RestOfText {
  bool valid = true;
  std::uint64_t text = 0;   // bytes of text after the held ones (those of a cut sequence too)
  int converted_copy = -1;  // the rest converted, when it could be kept
  int raw_copy = -1;        // a rest that cannot be read twice, as it stands
};

void close_copy(int& copy) {
  if (copy >= 0) close_text_copy(copy);
  copy = -1;
}

// Converts the next bytes of the rest of a text, buffer[0..bytes) after
// the first bytes of a sequence that the last read cut (carry), into out;
// keeps what it converts in the copy, and what the next read is to follow
// in carry.
void convert_rest_piece(RestOfText& rest, char* buffer, std::size_t bytes, std::size_t& carry,
                        std::vector<char>& out, bool& converting) {
  const auto* start = reinterpret_cast<const unsigned char*>(buffer);
  const unsigned char* in = start;
  const unsigned char* in_end = start + bytes;
  char* converted = out.data();
  const Utf8Stop stop = convert_checked_utf8_to_cp932(in, in_end, converted);
  rest.text += static_cast<std::uint64_t>(in - start);
  carry = stop == Utf8Stop::input_used ? static_cast<std::size_t>(in_end - in) : 0;
  std::memmove(buffer, in, carry);
  converting = stop == Utf8Stop::input_used;
  if (stop == Utf8Stop::invalid) {
    rest.valid = false;
    close_copy(rest.converted_copy);
  }
  if (rest.converted_copy >= 0 &&
      !write_text_copy(rest.converted_copy, out.data(),
                       static_cast<std::size_t>(converted - out.data()))) {
    close_copy(rest.converted_copy);  // converted again from the file instead
  }
}

// The rest of the text after the held bytes, read once, a read at a time
// through the reader's buffer, checked and converted in the same walk, the
// converted bytes kept in an unnamed temporary file. Standard input that
// cannot be read twice (a pipe) is read whole and also kept as it stands,
// for a text that turns out invalid; without a file for that, nothing is
// read, and the rest is read as it stands. A read error, and a copy as it
// stands that cannot be written, make the text invalid. cut: the first
// bytes of a sequence that the held bytes end with.
RestOfText walk_rest_of_text(TextReader& reader, bool resumable, const char* cut,
                             std::size_t cut_bytes) {
  TextConversion& c = *reader.conversion;
  RestOfText rest;
  if (!resumable) {
    rest.raw_copy = open_text_copy();
    if (rest.raw_copy < 0) {
      rest.valid = false;
      return rest;
    }
  }
  rest.converted_copy = open_text_copy();
  std::vector<char> out(c.read_size + 4 + 16);
  char* buffer = reader.buffer.data();  // room for a read after a cut sequence
  std::memcpy(buffer, cut, cut_bytes);
  std::size_t carry = cut_bytes;
  bool converting = true;
  for (;;) {
    const long n = resumable ? read_text_file(reader, buffer + carry, c.read_size)
                             : read_text_file_unkept(reader, buffer + carry, c.read_size);
    if (n <= 0) {
      // A read error, or a sequence the end of the file cuts, breaks the rule.
      if (n < 0 || (converting && carry > 0)) rest.valid = false;
      break;
    }
    if (rest.raw_copy >= 0 &&
        !write_text_copy(rest.raw_copy, buffer + carry, static_cast<std::size_t>(n))) {
      rest.valid = false;
      break;
    }
    if (converting) {
      convert_rest_piece(rest, buffer, carry + static_cast<std::size_t>(n), carry, out, converting);
    }
    if (!converting && resumable) break;
  }
  if (!rest.valid) close_copy(rest.converted_copy);
  return rest;
}

// The form once the held bytes did not decide: the rest of the text walked
// ahead, then read on from the converted copy, from the file again or from
// the copy as it stands.
void decide_form_ahead(TextReader& reader, const char* cut, std::size_t cut_bytes) {
  TextConversion& c = *reader.conversion;
  std::uint64_t resume = 0;
  const bool resumable = text_file_offset(reader, resume);
  RestOfText rest = walk_rest_of_text(reader, resumable, cut, cut_bytes);
  if (!rest.valid) {
    c.form = TextConversion::Form::as_it_stands;
    c.held_pos = 0;
    if (rest.raw_copy >= 0) {
      read_on_from_copy(reader, rest.raw_copy);
    } else {
      c.reads_ended = resumable && !seek_text_file(reader, resume);
    }
    return;
  }
  c.form = TextConversion::Form::converted;
  // Where the text ends, for a later reader of standard input.
  const bool read_again = !resumable || seek_text_file(reader, resume + rest.text - cut_bytes);
  if (rest.converted_copy >= 0) {
    close_copy(rest.raw_copy);
    read_on_from_copy(reader, rest.converted_copy);
    c.from_copy = true;
    return;
  }
  // Converted again from where the held bytes end, the cut sequence first.
  std::memmove(c.held.data(), cut, cut_bytes);
  c.held_pos = 0;
  c.held_end = cut_bytes;
  c.text_left = read_again ? rest.text - cut_bytes : 0;
  if (rest.raw_copy >= 0) {
    read_on_from_copy(reader, rest.raw_copy);
  } else if (read_again) {
    seek_text_file(reader, resume);
  }
  c.input_ended = false;
}

// The bytes code page 932 makes of a byte order mark.
std::size_t converted_mark_bytes() {
  const unsigned char mark[] = {0xEF, 0xBB, 0xBF};
  const unsigned char* in = mark;
  char out[3 + 16];
  char* converted = out;
  convert_checked_utf8_to_cp932(in, mark + 3, converted);
  return static_cast<std::size_t>(converted - out);
}

// Decides the form of a file whose held bytes begin with its first byte
// above 0x7F, converting them as they are checked: reads on into the hold
// until the text ends, an invalid byte comes or the hold is full, and when
// it is full, walks the rest of the text ahead. Everything in the reader's
// buffer has been given on.
void decide_form(TextReader& reader) {
  TextConversion& c = *reader.conversion;
  c.converted.resize(c.held.size() + 16);
  const auto* held = reinterpret_cast<const unsigned char*>(c.held.data());
  const unsigned char* in = held;
  char* out = c.converted.data();
  Utf8Stop stop = convert_checked_utf8_to_cp932(in, held + c.held_end, out);
  bool file_ended = false;
  while (stop == Utf8Stop::input_used && c.held_end < c.hold_size) {
    const long n = read_text_file(reader, c.held.data() + c.held_end,
                                  std::min(c.read_size, c.hold_size - c.held_end));
    if (n <= 0) {
      // A read error: as it stands, and it ends the text.
      if (n < 0) stop = Utf8Stop::invalid;
      c.reads_ended = n < 0;
      file_ended = true;
      break;
    }
    c.held_end += static_cast<std::size_t>(n);
    stop = convert_checked_utf8_to_cp932(in, held + c.held_end, out);
  }
  const std::size_t text = static_cast<std::size_t>(in - held);
  if (file_ended && text < c.held_end) stop = Utf8Stop::invalid;  // a sequence cut by the end
  c.held_pos = 0;
  c.converted_end = static_cast<std::size_t>(out - c.converted.data());
  if (stop == Utf8Stop::invalid) {
    c.form = TextConversion::Form::as_it_stands;
    return;
  }
  c.form = TextConversion::Form::converted;
  c.input_ended = true;
  // A byte order mark opening the file is a signature, not text.
  if (c.at_file_start && c.held_end >= 3 && std::memcmp(held, "\xef\xbb\xbf", 3) == 0) {
    c.converted_pos = converted_mark_bytes();
  }
  if (stop == Utf8Stop::input_used && !file_ended) {
    decide_form_ahead(reader, c.held.data() + text, c.held_end - text);
    return;
  }
  c.held_end = 0;  // nothing after the 0x1A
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

// Gives on what is left of [pos, end) of bytes in hand, a bufferful at a
// time.
void give_in_hand(TextReader& reader, const char* bytes, std::size_t& pos, std::size_t end) {
  const std::size_t n = std::min(end - pos, reader.capacity);
  std::memcpy(reader.buffer.data(), bytes + pos, n);
  pos += n;
  give(reader, n);
}

// Converts the next bytes of a converted file into the buffer, reading more
// of the text as the conversion needs it.
bool refill_converted(TextReader& reader) {
  TextConversion& c = *reader.conversion;
  if (c.converted_pos < c.converted_end) {
    give_in_hand(reader, c.converted.data(), c.converted_pos, c.converted_end);
    return true;
  }
  if (c.from_copy) {
    const std::size_t n = read_some(reader, reader.buffer.data(), c.read_size);
    if (n == 0) return give_nothing_more(reader);
    give(reader, n);
    return true;
  }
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
    give_in_hand(reader, c.held.data(), c.held_pos, c.held_end);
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
