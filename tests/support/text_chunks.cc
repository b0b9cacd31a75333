#include "support/text_chunks.h"

namespace test {

std::size_t read_text_chunk(TextReader& reader, char* out, std::size_t size) {
  const std::size_t limit = size - 1;
  std::size_t count = 0;
  while (count < limit) {
    if (reader.pos == reader.end && !refill_text_buffer(reader)) break;
    const char byte = reader.buffer[reader.pos++];
    if (byte == '\x1a') {  // nothing after it is read
      reader.at_end = true;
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

}  // namespace test
