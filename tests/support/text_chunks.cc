/*
 * Sends a text to the composer one byte at a time: print_text_plainly asks read_text_chunk for
 * chunks until one comes back empty, and handles each byte by its class. pos and end bound the
 * unread part of the reader's buffer, which is refilled only when they meet. Tabs and two-byte
 * characters are fitted to the cell, whose width is counted in bytes.
 */
#include "support/text_chunks.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "compose/byte_rules.h"
#include "compose/line_numbers.h"
#include "compose/text_scan.h"
#include "text/shift_jis.h"

namespace test {

std::size_t read_text_chunk(TextReader& reader, char* out, std::size_t size) {
  const std::size_t limit = size - 1;
  std::size_t count = 0;
  while (count < limit) {
    if (reader.pos == reader.end && !refill_text_buffer(reader)) break;
    const char byte = reader.buffer[reader.pos++];
    if (byte == '\x1a') {  // nothing after it is read
      reader.at_end = true;
      // Also discards what is already buffered behind the 0x1A.
      reader.pos = reader.end = 0;
      break;
    }
    if (byte == '\r') {
      // Its LF may come only with the next refill.
      if (reader.pos == reader.end) refill_text_buffer(reader);
      if (reader.pos < reader.end && reader.buffer[reader.pos] == '\n') {
        ++reader.pos;
        out[count++] = '\n';
        break;
      }
      out[count++] = '\r';
      continue;
    }
    out[count++] = byte;
    if (byte == '\n') break;
  }
  out[count] = '\0';
  return count;
}

void print_text_plainly(Composer& composer, TextReader& reader) {
  Composer& k = composer;
  const int cell_bytes = 2 * k.settings.line_width;
  int64_t line = 0;
  bool at_line_start = true;
  std::vector<char> chunk(dos_chunk_size);
  for (;;) {
    const std::size_t length = read_text_chunk(reader, chunk.data(), dos_chunk_size);
    if (length == 0) break;
    if (k.settings.line_numbers && at_line_start) {
      at_line_start = false;
      char text[line_number_text_capacity];
      put_string(k, std::string_view(text, format_line_number(++line, text)));
    }
    for (std::size_t i = 0; i < length;) {
      const auto b = static_cast<unsigned char>(chunk[i++]);
      if (b == '\t') {
        // With tab_size 8 and byte_pos 13, three blanks lead to 16; at 16 itself a tab takes 8.
        // min stops at the cell's edge.
        const int to_stop = k.settings.tab_size - k.cursor.byte_pos % k.settings.tab_size;
        put_blanks(k, std::min(to_stop, cell_bytes - k.cursor.byte_pos));
      } else if (b == '\n' || b == '\r') {
        end_line(k);
        at_line_start = true;
      } else if (b == 0x0c && k.settings.break_on_form_feed) {
        column_break(k);
      } else if (b < 0x20) {
        if (k.settings.caret_controls) {
          put_char(k, '^');
          // 0x03 becomes ^ and C, since 0x03 + 0x40 is 0x43.
          put_char(k, static_cast<char>(b + 0x40));
        }
      } else if (is_lead_byte(b)) {
        // Both bytes must fit: with 10 cell bytes and byte_pos 9, the line ends first.
        if (k.cursor.byte_pos >= cell_bytes - 1) end_line(k);
        put_char(k, static_cast<char>(b));
        // If the chunk ends at the lead byte, chunk[i] is the closing NUL and not stale data.
        if (is_trail_byte(static_cast<unsigned char>(chunk[i]))) put_char(k, chunk[i++]);
      } else {
        put_char(k, static_cast<char>(b));
      }
    }
  }
}

}  // namespace test
