// The text scan: the text of an open file, scanned where the text reader
// holds it, into composition operations. It applies the text-mode rules
// (CR LF as one LF, 0x1A ends the text, chunks of at most
// dos_chunk_size - 1 bytes) and hands the bytes to the byte rules
// (byte_rules.h), runs of them to the line runs (line_runs.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "compose/composer.h"
#include "compose/line_numbers.h"
#include "platform/text_reader.h"

// A chunk is at most dos_chunk_size - 1 bytes of the file, ending after its
// first LF. Only a chunk that begins a line gets a line number.
inline constexpr std::size_t dos_chunk_size = 1024;

// 0x1A: nothing after it is read.
inline constexpr unsigned char end_of_text_byte = 0x1A;

// Puts the text of a file just opened in reader, from its first byte to its
// end (the end of the file, 0x1A or a read error), at the cursor.
void print_text(Composer& composer, TextReader& reader);

// The chunks of a file, scanned where the reader holds the bytes: at most
// dos_chunk_size - 1 bytes, ending after the first LF, a CR followed by LF
// taken as one LF, and nothing read after 0x1A. Where chunks begin matters:
// only a chunk that begins a line gets a line number. (The tests hold the scan to a plain chunk reader
// that applies the same rules a byte at a time.)
//
// A NUL stored at stop halts the scan where the buffer ends or, before it,
// at the latest where the current chunk must end (limit); the byte under it
// is kept aside. The limit moves on with every LF, the stop only when it is
// reached (about once per thousand bytes, and then scan_bytes places it
// again itself), instead of a store into the buffer for every line.
struct TextScan {
  TextReader& reader;
  unsigned char* base;        // the reader's buffer
  const unsigned char* next;  // the next byte to take
  std::size_t end;            // the bytes of the buffer; a NUL lies at base[end]
  std::size_t stop;           // base[stop] is NUL: end, or a NUL stored before it
  std::size_t limit;          // where the current chunk ends if no LF comes first
  unsigned char kept = 0;     // base[stop] before the NUL, for a stop before end
  bool at_line_start = true;  // the next chunk begins a source line

  explicit TextScan(TextReader& text_reader);

  std::size_t taken() const { return static_cast<std::size_t>(next - base); }
  // The limit of a chunk that begins at first.
  void set_chunk_start(const unsigned char* first) {
    limit = static_cast<std::size_t>(first - base) + (dos_chunk_size - 1);
  }

  // Makes the byte at next one of the file: puts back the byte under the
  // stop and refills the buffer when everything in it is taken. False at
  // the end of the file; afterwards the only stop is the end of the buffer.
  bool settle();

  // Puts the stop where the buffer or the current chunk ends, whichever is
  // first (the scan is then before it).
  void place_stop();
};

// Why the scan of a stretch of bytes halted.
enum class Halt : uint8_t {
  none,          // (not halted)
  at_stop,       // the stop
  chunk_begins,  // an LF just before the stop: a chunk begins, if bytes follow
  after_cr,      // a CR just before the stop: an LF after it would belong to it
  after_lead,    // a lead byte just before the stop: its trail byte may follow
  end_of_text,   // 0x1A: nothing after it is read
};

// A chunk begins at first: where it ends at the latest, and, when it begins
// a line, the line's number. Only a chunk that begins a line gets a number;
// the rest of a long line and the text after a CR inside a chunk go
// without one.
void begin_chunk(Composer& composer, TextScan& scan, const unsigned char* first,
                 LineNumberText& line_counter);
