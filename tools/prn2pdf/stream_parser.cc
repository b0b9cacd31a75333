/*
 * Cuts a byte string into items by the first byte of each, and turns parameter bytes into numbers.
 * next_item() hands ESC and FS to a framing helper and settles the other kinds itself. Each path
 * moves pos on by at least one byte, so repeated calls come to an end on whatever input. The
 * parameter and intermediate views point into parser.bytes and last only as long as the memory
 * behind it.
 */
#include "stream_parser.h"

#include "cp932_table.h"

namespace {

constexpr unsigned char esc = 0x1B;
constexpr unsigned char fs = 0x1C;

unsigned char at(const StreamParser& parser, std::size_t pos) {
  return static_cast<unsigned char>(parser.bytes[pos]);
}

// ESC has been read. Framing stops at the first byte that does not fit;
// that byte is left for the next item, so a stray ESC cannot swallow a
// line feed.
void frame_esc(StreamParser& parser, std::size_t start, StreamItem& item) {
  const std::size_t size = parser.bytes.size();
  // Broken until a final byte is found, so the early returns need set only pos.
  item.kind = ItemKind::broken_sequence;
  item.introducer = 0;
  item.parameters = {};
  item.intermediates = {};
  item.final_byte = 0;
  std::size_t pos = start + 1;
  if (pos >= size || (at(parser, pos) != 'Q' && at(parser, pos) != '[')) {
    parser.pos = pos;
    return;
  }
  item.introducer = at(parser, pos++);
  const std::size_t params_begin = pos;
  while (pos < size && at(parser, pos) >= 0x30 && at(parser, pos) <= 0x3F) ++pos;
  const std::size_t inter_begin = pos;
  while (pos < size && at(parser, pos) >= 0x20 && at(parser, pos) <= 0x2F) ++pos;
  parser.pos = pos;
  // ESC [ 4 LF ends here: a broken item of three bytes, with pos on the LF, which becomes a
  // control item.
  if (pos >= size || at(parser, pos) < 0x40 || at(parser, pos) > 0x7E) return;
  item.kind = ItemKind::esc_sequence;
  item.parameters = parser.bytes.substr(params_begin, inter_begin - params_begin);
  item.intermediates = parser.bytes.substr(inter_begin, pos - inter_begin);
  item.final_byte = at(parser, pos);
  parser.pos = pos + 1;
}

// FS has been read. An FS whose parameters never end runs to the end of
// the stream and is broken.
void frame_fs(StreamParser& parser, std::size_t start, StreamItem& item) {
  const std::size_t size = parser.bytes.size();
  item.kind = ItemKind::broken_sequence;
  item.introducer = 0;
  item.parameters = {};
  item.intermediates = {};
  item.final_byte = 0;
  std::size_t pos = start + 1;
  if (pos >= size) {
    parser.pos = pos;
    return;
  }
  item.introducer = at(parser, pos++);
  // This command ends at once; the bytes after it are framed as items of their own.
  if (item.introducer == ']') {
    item.kind = ItemKind::fs_sequence;
    parser.pos = pos;
    return;
  }
  // Unlike the ESC loops, this one passes over control bytes and even ESC: only 0x70 to 0x7F ends
  // it.
  const std::size_t params_begin = pos;
  while (pos < size && (at(parser, pos) < 0x70 || at(parser, pos) > 0x7F)) ++pos;
  if (pos >= size) {
    parser.pos = size;
    return;
  }
  item.kind = ItemKind::fs_sequence;
  // The ending byte is kept because decode_digit_number() reads the last digit from it.
  item.parameters = parser.bytes.substr(params_begin, pos + 1 - params_begin);
  parser.pos = pos + 1;
}

}  // namespace

bool next_item(StreamParser& parser, StreamItem& item) {
  if (parser.pos >= parser.bytes.size()) return false;
  // Only the fields of the item's kind are set (the framing of a sequence
  // sets all of its own): this runs for every byte of text.
  const std::size_t start = parser.pos;
  const unsigned char byte = at(parser, start);
  item.byte = byte;
  item.code = 0;
  if (byte == esc) {
    frame_esc(parser, start, item);
  } else if (byte == fs) {
    frame_fs(parser, start, item);
  } else if (byte < 0x20) {
    item.kind = ItemKind::control;
    parser.pos = start + 1;
  } else if (is_cp932_lead_byte(byte)) {
    // A lead byte at the very end of the stream counts as alone too.
    if (start + 1 < parser.bytes.size() && is_cp932_trail_byte(at(parser, start + 1))) {
      item.kind = ItemKind::double_byte;
      item.code = static_cast<uint16_t>(byte << 8 | at(parser, start + 1));
      parser.pos = start + 2;
    } else {
      item.kind = ItemKind::lone_lead_byte;
      parser.pos = start + 1;
    }
  } else {
    item.kind = ItemKind::single_byte;
    parser.pos = start + 1;
  }
  return true;
}

bool split_parameters(std::string_view parameters, std::vector<std::optional<long>>& numbers) {
  numbers.clear();
  std::optional<long> current;
  for (const char c : parameters) {
    if (c == ';') {
      numbers.push_back(current);
      current.reset();
    } else if (c >= '0' && c <= '9') {
      // Cut back after each digit, so once at number_limit the value stays there however many
      // digits follow.
      const long value = current.value_or(0) * 10 + (c - '0');
      current = value > number_limit ? number_limit : value;
    } else {
      // numbers then still holds the parameters before the bad one.
      return false;
    }
  }
  // The last parameter has no ';' after it, so "4;" gives 4 and an empty one.
  numbers.push_back(current);
  return true;
}

std::optional<long> decode_digit_number(std::string_view parameters) {
  if (parameters.empty()) return std::nullopt;
  long value = 0;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const auto byte = static_cast<unsigned char>(parameters[i]);
    const bool last = i + 1 == parameters.size();
    const unsigned base = last ? 0x70 : 0x20;
    const unsigned top = last ? 0x7F : 0x6F;
    if (byte < base || byte > top) return std::nullopt;
    // 0x2E 0x74: the first byte gives 0x2E - 0x20 = 14, the last 0x74 - 0x70 = 4, so 14 * 10 + 4 =
    // 144.
    value = value * 10 + (byte - base);
    if (value > number_limit) value = number_limit;
  }
  return value;
}
