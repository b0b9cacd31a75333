#include "compose/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "compose/line_numbers.h"
#include "text/over_store.h"
#include "text/shift_jis.h"

namespace {

// What a byte of the file does. Built once; the form feed's meaning depends
// on break_on_form_feed and is decided where it is met.
enum ByteClass : uint8_t {
  plain,
  nul,  // a NUL of the file, or the scan's stop
  tab,
  line_feed,
  carriage_return,
  form_feed,
  control,
  lead,
  end_of_text,  // 0x1A: nothing after it is read
};

constexpr unsigned char end_of_text_byte = 0x1A;

constexpr std::array<uint8_t, 256> byte_classes = [] {
  std::array<uint8_t, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    if (b == 0x00) {
      classes[b] = nul;
    } else if (b == '\t') {
      classes[b] = tab;
    } else if (b == '\n') {
      classes[b] = line_feed;
    } else if (b == '\r') {
      classes[b] = carriage_return;
    } else if (b == 0x0c) {
      classes[b] = form_feed;
    } else if (b == end_of_text_byte) {
      classes[b] = end_of_text;
    } else if (b < 0x20) {
      classes[b] = control;
    } else if (is_lead_byte(static_cast<unsigned char>(b))) {
      classes[b] = lead;
    } else {
      classes[b] = plain;
    }
  }
  return classes;
}();

// Four bytes as one word, in memory order.
constexpr uint32_t word_of(const char (&text)[5]) {
  const uint32_t bytes[4] = {static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]),
                             static_cast<unsigned char>(text[2]), static_cast<unsigned char>(text[3])};
  if constexpr (std::endian::native == std::endian::little) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
  } else {
    return bytes[3] | bytes[2] << 8 | bytes[1] << 16 | bytes[0] << 24;
  }
}

// What the settings say about the bytes of a file, worked out once per file
// (the settings do not change during a run) and held where the stores into
// the page image cannot touch them, so they stay in registers.
struct ByteRules {
  int cell_bytes;  // 2 * line_width
  int tab_size;    // at least 1
  int tab_mask;    // tab_size - 1 when that is a power of two, else -1
  bool c_marker;
  bool asm_marker;
};

ByteRules byte_rules(const PrintSettings& settings) {
  const int tab_size = settings.tab_size < 1 ? 1 : settings.tab_size;
  return ByteRules{2 * settings.line_width, tab_size,
                   (tab_size & (tab_size - 1)) == 0 ? tab_size - 1 : -1,
                   settings.break_on_c_marker, settings.break_on_asm_marker};
}

// The cursor's write position and byte position while a chunk is put, held
// in registers: a store into the page image could be into any object as far
// as the compiler knows, so each put would otherwise read them back from
// the cursor. They go back to the cursor before anything else uses it
// (sync) and are taken from it again afterwards (load).
struct Pen {
  char* out;
  int pos;

  explicit Pen(const PageCursor& cursor) : out(cursor.write_position), pos(cursor.byte_pos) {}
  void sync(PageCursor& cursor) const {
    cursor.write_position = out;
    cursor.byte_pos = static_cast<int16_t>(pos);
  }
  void load(const PageCursor& cursor) {
    out = cursor.write_position;
    pos = cursor.byte_pos;
  }
};

void put_tab(Composer& composer, const ByteRules& rules, Pen& pen) {
  // Stops every tab_size bytes from the start of the cell line, at least one
  // blank; a tab that fills the line ends there, at byte 0 of the next.
  const int byte_pos = pen.pos;
  // (The usual sizes are powers of two, which need no division.)
  const int past_stop = rules.tab_mask >= 0 ? byte_pos & rules.tab_mask : byte_pos % rules.tab_size;
  const int to_stop = rules.tab_size - past_stop;
  const int room = rules.cell_bytes - byte_pos;
  const int blanks = to_stop < room ? to_stop : room;
  PageCursor& cursor = composer.cursor;
  if (blanks <= 8) {
    // Eight blanks stored at once (cell_overrun_bytes, text/over_store.h).
    std::memcpy(pen.out, "        ", 8);
    cursor.page_dirty = true;
    pen.out += blanks;
    pen.pos += blanks;
    if (blanks == room) {
      pen.sync(cursor);
      next_line(composer);
      pen.load(cursor);
    }
    return;
  }
  pen.sync(cursor);
  put_blanks(composer, blanks);
  pen.load(cursor);
}

// The file's line counter, counted on by one, as the line's number.
void put_line_number(Composer& composer, LineNumberText& line_counter) {
  const std::string_view text = line_counter.text();
  PageCursor& cursor = composer.cursor;
  const int cell_bytes = 2 * composer.settings.line_width;
  if (text.size() <= 16 && text.size() <= static_cast<std::size_t>(cell_bytes - cursor.byte_pos)) {
    // Sixteen bytes stored at once (cell_overrun_bytes); the text has
    // blanks after it to read.
    std::memcpy(cursor.write_position, text.data(), 16);
    cursor.page_dirty = true;
    cursor.write_position += text.size();
    cursor.byte_pos = static_cast<int16_t>(cursor.byte_pos + text.size());
    line_counter.count_on();
    if (cursor.byte_pos == cell_bytes) next_line(composer);
    return;
  }
  put_string(composer, text);
  line_counter.count_on();
}

// Copies the sixteen bytes at in to out and returns one bit per byte, from
// the lowest, set for a byte that is not 0x20-0x7F.
inline uint32_t copy_block_marking_stops(char* out, const unsigned char* in) {
#if defined(__SSE2__)
  // Below 0x20 or, read as signed, negative.
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20))));
#else
  uint32_t stops = 0;
  for (int i = 0; i < 16; ++i) {
    out[i] = static_cast<char>(in[i]);
    if (in[i] < 0x20 || in[i] >= 0x80) stops |= uint32_t{1} << i;
  }
  return stops;
#endif
}

// How long the run of plain bytes that starts at p is, at most room bytes,
// copying it to out on the way. Double-byte characters that fit whole go
// with the run, as the byte rules would put them. Copies blocks of
// scan_block_bytes as it looks for the run's end: the stores past the run
// stay within cell_overrun_bytes, and the reads past it within the read
// buffer's slack, since the run ends at the latest at the scan's stop
// (text/over_store.h).
int copy_plain_run(char* out, const unsigned char* p, int room) {
  static_assert(scan_block_bytes == 32, "two blocks of sixteen, a bit each in a 32-bit mask");
  int length = 0;
  while (length < room) {
    // Two blocks at a time: most runs end within the first 32 bytes, so the
    // loop rarely goes round.
    const int block = length;
    uint32_t stops = copy_block_marking_stops(out + block, p + block) |
                     copy_block_marking_stops(out + block + 16, p + block + 16) << 16;
    length = block + scan_block_bytes;
    // The bytes of the block that are not 0x20-0x7F, one after another.
    while (stops != 0) {
      const int at = std::countr_zero(stops);
      const int stop = block + at;
      if (stop >= room) return room;
      if (p[stop] < 0x80) return stop;  // a control byte
      const uint8_t byte_class = byte_classes[p[stop]];
      if (byte_class == plain) {  // half-width katakana and the like
        stops &= stops - 1;
        continue;
      }
      // A lead byte with its trail byte, both in the line, or the run ends
      // and the byte rules take it.
      if (byte_class != lead || stop + 2 > room || !is_trail_byte(p[stop + 1])) return stop;
      if (at == 31) {  // the trail byte lies past the block: copied on its own
        out[stop + 1] = static_cast<char>(p[stop + 1]);
        length = stop + 2;
        break;
      }
      stops &= ~(uint32_t{3} << at);
    }
  }
  return length < room ? length : room;
}

// Puts the run of plain bytes that starts at p, as put_char would one by
// one, but as far as the cell line has room at a time. Returns the byte
// after the run.
const unsigned char* put_plain_run(Composer& composer, const ByteRules& rules, Pen& pen,
                                   const unsigned char* p) {
  PageCursor& cursor = composer.cursor;
  const int cell_bytes = rules.cell_bytes;
  const int length = copy_plain_run(pen.out, p, cell_bytes - pen.pos);
  cursor.page_dirty = true;
  pen.out += length;
  pen.pos += length;
  if (pen.pos == cell_bytes) {
    pen.sync(cursor);
    next_line(composer);
    pen.load(cursor);
  }
  return p + length;
}

// end_line, written out where it is used: it runs for every line.
[[gnu::always_inline]] inline void end_source_line(Composer& composer, const ByteRules& rules) {
  PageCursor& cursor = composer.cursor;
  // Only the end of the current cell line counts, byte for byte, whatever
  // double-byte characters it holds.
  if (cursor.byte_pos >= 4) {
    uint32_t last4;
    std::memcpy(&last4, cursor.write_position - 4, 4);
    // Or-ing 0x20 into each byte folds A-Z onto a-z and maps no other byte
    // onto a lowercase letter.
    const uint32_t folded = last4 | word_of("    ");
    const bool marker =
        (rules.c_marker && last4 == word_of("/**/")) ||
        (rules.asm_marker && (folded == word_of("page") || folded == word_of("skip")));
    if (marker) {
      column_break(composer);  // the marker line stays as the column's last
      return;
    }
  }
  next_line(composer);
}

// The chunks of a file, scanned where the reader holds the bytes: at most
// read_buffer_size - 1 bytes, ending after the first LF, a CR followed by LF
// taken as one LF, and nothing read after 0x1A. Where chunks begin matters:
// only a chunk that begins a line gets a line number, and a NUL of the file
// ends its chunk early. (The tests hold the scan to a plain chunk reader
// that applies the same rules a byte at a time.)
//
// A NUL stored at stop halts the scan where the buffer ends or, before it,
// at the latest where the current chunk must end (limit); the byte under it
// is kept aside. The limit moves on with every LF, the stop only when it is
// reached: a halt per buffer and about one per thousand bytes, instead of a
// store into the buffer for every line.
struct TextScan {
  TextReader& reader;
  unsigned char* base;        // the reader's buffer
  const unsigned char* next;  // the next byte to take
  std::size_t end;            // the bytes of the buffer; a NUL lies at base[end]
  std::size_t stop;           // base[stop] is NUL: end, or a NUL stored before it
  std::size_t limit;          // where the current chunk ends if no LF comes first
  unsigned char kept = 0;     // base[stop] before the NUL, for a stop before end
  bool at_line_start = true;  // the next chunk begins a source line

  explicit TextScan(TextReader& text_reader)
      : reader(text_reader),
        base(reinterpret_cast<unsigned char*>(text_reader.buffer.data())),
        next(base + text_reader.pos),
        end(text_reader.end),
        stop(end),
        limit(text_reader.pos) {}

  std::size_t taken() const { return static_cast<std::size_t>(next - base); }

  // Makes the byte at next one of the file: puts back the byte under the
  // stop and refills the buffer when everything in it is taken. False at
  // the end of the file; afterwards the only stop is the end of the buffer.
  bool settle() {
    if (stop != end) {
      base[stop] = kept;
      stop = end;
    }
    if (taken() == end) {
      reader.pos = end;
      if (!refill_text_buffer(reader)) return false;
      limit -= end;  // the chunk goes on in the new bytes
      end = reader.end;
      stop = end;
      next = base;
    }
    return true;
  }

  // Puts the stop where the buffer or the current chunk ends, whichever is
  // first (the scan is then before it).
  void place_stop() {
    if (stop != end) base[stop] = kept;
    stop = limit < end ? limit : end;
    if (stop != end) {
      kept = base[stop];
      base[stop] = 0;
    }
  }
};

// Why the scan of a stretch of bytes halted.
enum class Halt : uint8_t {
  at_stop,          // the stop
  chunk_begins,     // an LF just before the stop: a chunk begins, if bytes follow
  after_cr,         // a CR just before the stop: an LF after it would belong to it
  after_lead,       // a lead byte just before the stop: its trail byte may follow
  file_nul,         // a NUL of the file: the rest of its chunk is not printed
  end_of_text,      // 0x1A: nothing after it is read
};

// A chunk begins at first: where it ends at the latest, and, when it begins
// a line, the line's number. Only a chunk that begins a line gets a number;
// the rest of a long line and the text after a CR inside a chunk go
// without one.
inline void begin_chunk(Composer& composer, TextScan& scan, const unsigned char* first,
                        LineNumberText& line_counter) {
  scan.limit = static_cast<std::size_t>(first - scan.base) + (read_buffer_size - 1);
  if (composer.settings.line_numbers && scan.at_line_start) {
    scan.at_line_start = false;
    put_line_number(composer, line_counter);
  }
}

// Puts the bytes from scan.next up to the scan's stop, or until a rule
// needs to know what lies behind the stop. The scan's position and the
// cursor's write position stay in registers while bytes are put.
Halt scan_bytes(Composer& composer, const ByteRules& rules, TextScan& scan,
                LineNumberText& line_counter) {
  const PrintSettings& settings = composer.settings;
  PageCursor& cursor = composer.cursor;
  const unsigned char* p = scan.next;
  const unsigned char* const stop = scan.base + scan.stop;
  Pen pen(cursor);
  Halt halt;
  for (;;) {
    const unsigned char b = *p;
    const uint8_t byte_class = byte_classes[b];
    if (byte_class == plain) {
      p = put_plain_run(composer, rules, pen, p);
      continue;
    }
    ++p;
    // Line ends and tabs are tested first, each on its own: they come after
    // nearly every run, and a test of its own is foreseen far better than
    // one jump among several.
    if (byte_class == tab) {
      put_tab(composer, rules, pen);
      continue;
    }
    pen.sync(cursor);
    if (byte_class == line_feed || byte_class == carriage_return) {
      end_source_line(composer, rules);
      scan.at_line_start = true;
      if (byte_class == carriage_return) {
        // A CR followed by LF is one LF; any other CR stays in its chunk.
        if (*p != '\n') {
          if (p == stop) {
            halt = Halt::after_cr;
            break;
          }
          pen.load(cursor);
          continue;
        }
        ++p;
      }
      // The chunk ends after its LF; the next begins with the next byte,
      // unless the text ends there.
      if (p == stop) {
        halt = Halt::chunk_begins;
        break;
      }
      if (*p == end_of_text_byte) {
        halt = Halt::end_of_text;
        break;
      }
      begin_chunk(composer, scan, p, line_counter);
      pen.load(cursor);
      continue;
    }
    if (byte_class == nul) {
      if (p - 1 == stop) {
        --p;  // the stop is not taken: the byte under it comes back
        halt = Halt::at_stop;
      } else {
        halt = Halt::file_nul;
      }
      break;
    }
    switch (byte_class) {
      case plain:
      case nul:
      case tab:
      case line_feed:
      case carriage_return:
        break;
      case end_of_text:
        scan.next = p;
        return Halt::end_of_text;
      case form_feed:
        if (settings.break_on_form_feed) {
          column_break(composer);
          break;
        }
        [[fallthrough]];
      case control:
        if (settings.caret_controls) {  // 0x01 prints as ^A, 0x1B as ^[
          put_char(composer, '^');
          put_char(composer, static_cast<char>(b + 0x40));
        }
        break;
      case lead:
        // A double-byte character never straddles two cell lines: with at
        // most one byte left the line ends first (markers count, no number).
        if (composer.cursor.byte_pos >= rules.cell_bytes - 1) end_source_line(composer, rules);
        put_char(composer, static_cast<char>(b));
        // A byte that is no trail byte (a NUL too) is left for the byte
        // rules; the stop hides the byte behind it.
        if (is_trail_byte(*p)) {
          put_char(composer, static_cast<char>(*p++));
        } else if (p == stop) {
          scan.next = p;
          return Halt::after_lead;
        }
        break;
    }
    pen.load(cursor);
  }
  scan.next = p;
  return halt;
}

// After a NUL of the file: takes the rest of its chunk unprinted. Returns
// false when the text ends first.
bool skip_rest_of_chunk(TextScan& scan) {
  for (;;) {
    if (!scan.settle()) return false;
    if (scan.taken() == scan.limit) return true;
    const unsigned char b = *scan.next++;
    if (b == '\n') return true;
    if (b == end_of_text_byte) return false;
    if (b == '\r') {
      if (!scan.settle()) return false;
      if (*scan.next == '\n') {
        ++scan.next;
        return true;
      }
    }
  }
}

}  // namespace

void print_text(Composer& composer, TextReader& reader) {
  const ByteRules rules = byte_rules(composer.settings);
  // The file's lines counted from 1, kept as the text of the next number.
  LineNumberText line_counter;
  TextScan scan(reader);
  bool chunk_begins = true;
  for (;;) {
    if (chunk_begins) {
      // A chunk begins when a byte of the text follows.
      if (!scan.settle() || *scan.next == end_of_text_byte) return;
      begin_chunk(composer, scan, scan.next, line_counter);
      chunk_begins = false;
    }
    if (scan.taken() == scan.limit) {  // a full chunk, no LF in it
      chunk_begins = true;
      continue;
    }
    scan.place_stop();
    switch (scan_bytes(composer, rules, scan, line_counter)) {
      case Halt::at_stop:  // the limit, if reached, is seen above
        if (!scan.settle()) return;
        break;
      case Halt::chunk_begins:
        chunk_begins = true;
        break;
      case Halt::after_cr:
        if (!scan.settle()) return;
        if (*scan.next == '\n') {
          ++scan.next;
          chunk_begins = true;
        }
        break;
      case Halt::after_lead:
        if (!scan.settle()) return;
        if (scan.taken() == scan.limit) {
          chunk_begins = true;  // the chunk ended with the lead byte
        } else if (is_trail_byte(*scan.next)) {
          put_char(composer, static_cast<char>(*scan.next++));
        }
        break;
      case Halt::file_nul:
        if (!skip_rest_of_chunk(scan)) return;
        chunk_begins = true;
        break;
      case Halt::end_of_text:
        return;
    }
  }
}

void end_line(Composer& composer) { end_source_line(composer, byte_rules(composer.settings)); }

