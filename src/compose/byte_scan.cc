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

// The cursor's write position and the end of its cell line while a
// stretch of bytes is put, held in registers: a store into the page image
// could be into any object as far as the compiler knows, so each put would
// otherwise read them back from the cursor. They go back to the cursor
// before anything else uses it (sync) and are taken from it again
// afterwards (load). dirty: page_dirty is known to be set already, so that a
// put need not store it again.
struct Pen {
  char* out;
  char* end;  // out + the bytes left in the cell line (at least 1)
  bool dirty;

  Pen(const PageCursor& cursor, const ByteRules& rules) { load(cursor, rules); }
  int room() const { return static_cast<int>(end - out); }
  int pos(const ByteRules& rules) const { return rules.cell_bytes - room(); }
  void sync(PageCursor& cursor, const ByteRules& rules) const {
    cursor.write_position = out;
    cursor.byte_pos = static_cast<int16_t>(pos(rules));
  }
  void load(const PageCursor& cursor, const ByteRules& rules) {
    out = cursor.write_position;
    end = out + (rules.cell_bytes - cursor.byte_pos);
    dirty = cursor.page_dirty;
  }
  // A byte was put.
  void mark(PageCursor& cursor) {
    if (!dirty) {
      cursor.page_dirty = true;
      dirty = true;
    }
  }
};

// Ends the cell line at the pen and moves to the next, as next_line does;
// down the column without leaving the registers, the rest through
// next_line.
inline void next_cell_line(Composer& composer, const ByteRules& rules, Pen& pen) {
  PageCursor& cursor = composer.cursor;
  const int lines_per_tier = composer.settings.lines_per_tier;
  if (cursor.line_index + 1 < lines_per_tier) {
    *pen.out = '\0';
    *cursor.cell_length = static_cast<uint16_t>(pen.pos(rules));
    ++cursor.line_index;
    cursor.cell_length += page_image_max_columns;
    const int row = cursor.tier_index * lines_per_tier + cursor.line_index;
    pen.out = composer.image.rows[row].get() + cursor.column_index * (rules.cell_bytes + 1);
    pen.end = pen.out + rules.cell_bytes;
    return;
  }
  pen.sync(cursor, rules);
  next_line(composer);
  pen.load(cursor, rules);
}

// Where the cell lines below the cursor's are, for a run of line ends:
// moving down the column is then a matter of registers, not of the
// cursor's counters. Taken from the cursor (load) and given back (sync)
// around anything else that uses it, as the pen is.
struct ColumnWalk {
  uint16_t* cell_length;                    // the cursor's length slot
  const std::unique_ptr<char[]>* next_row;  // the row of the line below
  int lines_below;
  int column_offset;  // of the cell lines in their rows

  ColumnWalk(const Composer& composer, const ByteRules& rules) { load(composer, rules); }
  void load(const Composer& composer, const ByteRules& rules) {
    const PageCursor& cursor = composer.cursor;
    const int lines_per_tier = composer.settings.lines_per_tier;
    cell_length = cursor.cell_length;
    lines_below = lines_per_tier - 1 - cursor.line_index;
    // (Past the last row only when there is no line below.)
    next_row = composer.image.rows.data() + cursor.tier_index * lines_per_tier +
               cursor.line_index + 1;
    column_offset = cursor.column_index * (rules.cell_bytes + 1);
  }
  void sync(Composer& composer) const {
    composer.cursor.cell_length = cell_length;
    composer.cursor.line_index =
        static_cast<int16_t>(composer.settings.lines_per_tier - 1 - lines_below);
  }
};

// next_cell_line along a ColumnWalk.
inline void next_cell_line(Composer& composer, const ByteRules& rules, Pen& pen, ColumnWalk& walk) {
  if (walk.lines_below > 0) {
    *pen.out = '\0';
    *walk.cell_length = static_cast<uint16_t>(pen.pos(rules));
    walk.cell_length += page_image_max_columns;
    --walk.lines_below;
    pen.out = (walk.next_row++)->get() + walk.column_offset;
    pen.end = pen.out + rules.cell_bytes;
    return;
  }
  walk.sync(composer);
  pen.sync(composer.cursor, rules);
  next_line(composer);
  pen.load(composer.cursor, rules);
  walk.load(composer, rules);
}

// Stops every tab_size bytes from the start of the cell line, at least one
// blank; a tab that fills the line ends there, at byte 0 of the next.
int blanks_to_tab_stop(const ByteRules& rules, int byte_pos) {
  // (The usual sizes are powers of two, which need no division.)
  const int past_stop = rules.tab_mask >= 0 ? byte_pos & rules.tab_mask : byte_pos % rules.tab_size;
  return rules.tab_size - past_stop;
}

// The blanks of a run of tabs from byte_pos on, each to the next stop, for
// tab sizes that are powers of two (tab_mask >= 0): to the stop at or
// before byte_pos, then tab_size for each tab.
inline int blanks_of_tabs(const ByteRules& rules, int byte_pos, int tabs) {
  return (byte_pos & ~rules.tab_mask) + tabs * rules.tab_size - byte_pos;
}

// The tab as the byte rules put it, through the composition operations.
void put_tab(Composer& composer, const ByteRules& rules) {
  const int byte_pos = composer.cursor.byte_pos;
  const int to_stop = blanks_to_tab_stop(rules, byte_pos);
  const int room = rules.cell_bytes - byte_pos;
  put_blanks(composer, to_stop < room ? to_stop : room);
}

// The line-number text of the next line, held in a register while a
// stretch of bytes is put: one store puts it and an addition counts on, as
// long as only the last digit changes; a carry goes through the file's
// counter (LineNumberText), which it is taken from (load) and given back to
// (save) around anything else that uses the counter. fast() is false where
// the text does not fit the register or fills the cell line; those lines
// go through put_line_number.
class NumberPen {
 public:
  NumberPen(const LineNumberText& counter, const ByteRules& rules, bool numbered)
      : cell_bytes_(rules.cell_bytes), numbered_(numbered) {
    load(counter);
  }
  bool fast() const { return fast_; }
  // Stores the text at out, with blanks after it up to 16 bytes (see
  // cell_overrun_bytes), and returns its length.
  int put(char* out) const {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), text_);
#else
    std::memcpy(out, text_, 16);
#endif
    return length_;
  }
  void count_on(LineNumberText& counter) {
    if (before_carry_ == 0) {
      save(counter);
      counter.count_on();
      load(counter);
      return;
    }
    --before_carry_;
#if defined(__SSE2__)
    text_ = _mm_add_epi8(text_, one_);
#else
    ++text_[length_ - 4];
#endif
  }
  void load(const LineNumberText& counter) {
    const std::string_view text = counter.text();
    length_ = static_cast<int>(text.size());
    fast_ = numbered_ && length_ <= 16 && length_ < cell_bytes_;
    if (!fast_) return;
    // The last digit comes just before " : ".
    const char last = text[text.size() - 4];
    before_carry_ = '9' - last;
#if defined(__SSE2__)
    text_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
    alignas(16) char one[16] = {};
    one[text.size() - 4] = 1;
    one_ = _mm_load_si128(reinterpret_cast<const __m128i*>(one));
#else
    std::memcpy(text_, text.data(), 16);
#endif
  }
  void save(LineNumberText& counter) const {
    if (!fast_) return;
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counter.bytes + counter.begin), text_);
#else
    std::memcpy(counter.bytes + counter.begin, text_, 16);
#endif
  }

 private:
#if defined(__SSE2__)
  __m128i text_ = _mm_setzero_si128();
  __m128i one_ = _mm_setzero_si128();  // 1 in the byte of the last digit
#else
  char text_[16] = {};
#endif
  int length_ = 0;
  int before_carry_ = 0;  // counts on before the last digit is 9
  int cell_bytes_;
  bool numbered_;
  bool fast_ = false;
};

// The file's line counter, counted on by one, as the line's number.
void put_line_number(Composer& composer, LineNumberText& line_counter) {
  put_string(composer, line_counter.text());
  line_counter.count_on();
}

// The blocks, windows and blanks below are the bounds of text/over_store.h.
static_assert(scan_block_bytes == 32 && scan_window_bytes == 64 && cell_overrun_bytes >= 32);

constexpr char thirty_two_blanks[] = "                                ";
static_assert(sizeof thirty_two_blanks == 33);

// How many of the bytes from p on, at most room, the byte rules put as they
// stand: bytes from 0x80 up that are no lead byte (half-width katakana and
// the like), and double-byte characters that fit whole. Ends at the first
// byte below 0x80 (so at the latest at the scan's stop).
inline int high_byte_stretch(const unsigned char* p, int room) {
  int length = 0;
  while (length < room) {
    const unsigned char byte = p[length];
    if (byte < 0x80) break;
    if (!is_lead_byte(byte)) {
      ++length;
      continue;
    }
    if (length + 2 > room || !is_trail_byte(p[length + 1])) break;
    length += 2;
  }
  return length;
}

// How many bytes from p on are 0x80 or above, counted sixteen at a time
// up to at least limit (then at most fifteen past it) or the first byte
// below 0x80, whichever is first; at the latest the scan's stop ends them.
inline int high_byte_run(const unsigned char* p, int limit) {
  int length = 0;
  for (;;) {
#if defined(__SSE2__)
    const auto high = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + length))));
#else
    uint32_t high = 0;
    for (int i = 0; i < 16; ++i) high |= static_cast<uint32_t>(p[length + i] >> 7) << i;
#endif
    const int run = std::countr_one(high);
    length += run;
    if (run < 16 || length >= limit) return length;
  }
}

// Copies length bytes in blocks of scan_block_bytes: the stores run at most
// 31 bytes past them (cell_overrun_bytes) and so do the reads (the read
// buffer's slack, for bytes before the scan's stop).
inline void copy_in_blocks(char* out, const unsigned char* in, int length) {
  for (int i = 0; i < length; i += 32) std::memcpy(out + i, in + i, 32);
}
// The same for at most 64 bytes, the first block whatever the length.
inline void copy_short(char* out, const unsigned char* in, int length) {
  std::memcpy(out, in, 32);
  if (length > 32) std::memcpy(out + 32, in + 32, 32);
}

// True when the four bytes before end are a break marker that is on:
// "/**/", or "PAGE" or "SKIP" in any case.
inline bool ends_with_marker(const ByteRules& rules, const char* end) {
  uint32_t last4;
  std::memcpy(&last4, end - 4, 4);
  // Or-ing 0x20 into each byte folds A-Z onto a-z and maps no other byte
  // onto a lowercase letter.
  const uint32_t folded = last4 | word_of("    ");
  return (rules.c_marker && last4 == word_of("/**/")) ||
         (rules.asm_marker && (folded == word_of("page") || folded == word_of("skip")));
}

// end_line, written out where it is used.
[[gnu::always_inline]] inline void end_source_line(Composer& composer, const ByteRules& rules) {
  PageCursor& cursor = composer.cursor;
  // Only the end of the current cell line counts, byte for byte, whatever
  // double-byte characters it holds.
  if (cursor.byte_pos >= 4 && ends_with_marker(rules, cursor.write_position)) {
    column_break(composer);  // the marker line stays as the column's last
    return;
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
  none,             // (not halted)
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

// Where put_by_byte_rules leaves the scan: the next byte to take, and why
// the scan halts there (Halt::none: it goes on).
struct ByteRulesResult {
  const unsigned char* next;
  Halt halt;
};

// Puts the byte at p, and what goes with it, by the byte rules through the
// composition operations (the cursor in step): whatever scan_bytes does not
// put itself.
[[gnu::noinline]] ByteRulesResult put_by_byte_rules(Composer& composer, const ByteRules& rules,
                                                    TextScan& scan, LineNumberText& line_counter,
                                                    const unsigned char* p,
                                                    const unsigned char* stop) {
  const PrintSettings& settings = composer.settings;
  const unsigned char b = *p++;
  switch (byte_classes[b]) {
    case plain:
      put_char(composer, static_cast<char>(b));
      return {p, Halt::none};
    case tab:
      put_tab(composer, rules);
      return {p, Halt::none};
    case line_feed:
    case carriage_return:
      end_source_line(composer, rules);
      scan.at_line_start = true;
      if (b == '\r') {
        // A CR followed by LF is one LF; any other CR stays in its chunk.
        if (*p != '\n') {
          if (p == stop) {
            return {p, Halt::after_cr};
          }
          return {p, Halt::none};
        }
        ++p;
      }
      // The chunk ends after its LF; the next begins with the next byte,
      // unless the text ends there.
      if (p == stop) {
        return {p, Halt::chunk_begins};
      }
      if (*p == end_of_text_byte) {
        return {p, Halt::end_of_text};
      }
      begin_chunk(composer, scan, p, line_counter);
      return {p, Halt::none};
    case nul:
      if (p - 1 == stop) return {p - 1, Halt::at_stop};  // the byte under the stop comes back
      return {p, Halt::file_nul};
    case end_of_text:
      return {p, Halt::end_of_text};
    case form_feed:
      if (settings.break_on_form_feed) {
        column_break(composer);
        return {p, Halt::none};
      }
      [[fallthrough]];
    case control:
      if (settings.caret_controls) {  // 0x01 prints as ^A, 0x1B as ^[
        put_char(composer, '^');
        put_char(composer, static_cast<char>(b + 0x40));
      }
      return {p, Halt::none};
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
        return {p, Halt::after_lead};
      }
      return {p, Halt::none};
  }
  return {p, Halt::none};
}

// Whether the cell line at the pen ends in a break marker that is on, as
// the text before p shows it: the cell line's bytes from verbatim on are
// those of the text from verbatim to p, as they stand, and before them,
// when after_blank, a blank of a tab or a line number or the start of the
// cell line. The check then reads the text, which was read long ago,
// instead of the bytes just stored into the cell line, whose stores are
// still on their way (a narrow load from the wide stores would wait for
// them). Only the end of the cell line counts, byte for byte, whatever
// double-byte characters it holds.
inline bool ends_in_marker(const ByteRules& rules, const Pen& pen, const unsigned char* p,
                           const unsigned char* verbatim, bool after_blank) {
  if (pen.pos(rules) < 4) return false;
  if (p - verbatim >= 4) return ends_with_marker(rules, reinterpret_cast<const char*>(p));
  return !after_blank && ends_with_marker(rules, pen.out);
}

// Sixty-four bytes of the text classified at once: one bit per byte, from
// the lowest, for the bytes that are not 0x20-0x7F (specials) and for the
// tabs among them. The specials before the scan's position are cleared as
// it moves on, so that the lowest bit left is the next byte that is not put
// as it stands; the walk from one to the next is a matter of the bits, not
// of the bytes.
struct TextWindow {
  const unsigned char* base;
  uint64_t specials;
  uint64_t tabs;

  // The 64 bytes from p (readable: the read buffer's slack,
  // text/over_store.h). With
  // leading_tabs_only, tabs holds only the tabs that p begins with.
  explicit TextWindow(const unsigned char* p, bool leading_tabs_only = false) : base(p) {
#if defined(__SSE2__)
    specials = block_bits(p, 0) | block_bits(p, 1) << 16 | block_bits(p, 2) << 32 |
               block_bits(p, 3) << 48;
    if (leading_tabs_only) {
      // An indentation of more than 16 tabs is not taken whole.
      const uint64_t first = tab_bits(p, 0);
      tabs = first & ~(first + 1);
    } else {
      tabs = tab_bits(p, 0) | tab_bits(p, 1) << 16 | tab_bits(p, 2) << 32 | tab_bits(p, 3) << 48;
    }
#else
    specials = 0;
    tabs = 0;
    for (int i = 0; i < 64; ++i) {
      if (p[i] < 0x20 || p[i] >= 0x80) specials |= uint64_t{1} << i;
      if (p[i] == '\t') tabs |= uint64_t{1} << i;
    }
#endif
  }
#if defined(__SSE2__)
  static __m128i block(const unsigned char* p, int n) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * n));
  }
  // Below 0x20 or, read as signed, negative.
  static uint64_t block_bits(const unsigned char* p, int n) {
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(0x20), block(p, n))));
  }
  static uint64_t tab_bits(const unsigned char* p, int n) {
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(block(p, n), _mm_set1_epi8('\t'))));
  }
#endif
  const unsigned char* end() const { return base + 64; }
  // Drops the specials before p.
  void skip_to(const unsigned char* p) {
    const auto offset = static_cast<std::size_t>(p - base);
    specials = offset < 64 ? specials & (~uint64_t{0} << offset) : 0;
  }
};

// A plain line: from the window's base, where a cell line begins (after
// its number, if any), tabs or none, then bytes 0x20-0x7F, then an LF, all
// within the window, with the tabs' stops within the cell line and 32
// blanks. Such lines are most of a listing; they are put whole, with no
// walk from byte to byte.
struct PlainLine {
  int line_end;  // where the LF is; -1: the line is not plain
  int tabs;
  int blanks;  // what the tabs put
};

inline PlainLine plain_line(const ByteRules& rules, const TextWindow& window, const Pen& pen) {
  const int tabs = std::countr_one(window.tabs);
  if (tabs >= 64) return {-1, 0, 0};
  const uint64_t after_tabs = window.specials >> tabs;
  if (after_tabs == 0) return {-1, 0, 0};
  const int line_end = tabs + std::countr_zero(after_tabs);
  if (window.base[line_end] != '\n') return {-1, 0, 0};
  if (tabs == 0) return {line_end, 0, 0};
  if (rules.tab_mask < 0) return {-1, 0, 0};
  const int pos = pen.pos(rules);
  const int blanks = blanks_of_tabs(rules, pos, tabs);
  if (blanks >= pen.room() || blanks > 32) return {-1, 0, 0};
  return {line_end, tabs, blanks};
}

// Puts the plain line at the window's base up to its LF (see plain_line),
// as the byte rules would, and leaves the pen at the end of its last cell
// line. Returns whether that cell line ends in a break marker that is on.
inline bool put_plain_line(Composer& composer, const ByteRules& rules, const TextWindow& window,
                           Pen& pen, ColumnWalk& walk, const PlainLine& line) {
  const unsigned char* text = window.base + line.tabs;
  int length = line.line_end - line.tabs;
  if (line.tabs != 0) {
    std::memcpy(pen.out, thirty_two_blanks, 32);  // cell_overrun_bytes
    pen.out += line.blanks;
    pen.mark(composer.cursor);
  }
  if (length == 0) return false;  // what the cell line holds ends in a blank, or is empty
  // A text that fills the cell line goes on on the next (at most 63 bytes,
  // so one or two blocks at a time). A page sent on the way leaves the next
  // one clean: each piece marks it.
  int room = pen.room();
  while (length >= room) {
    copy_short(pen.out, text, room);
    pen.mark(composer.cursor);
    pen.out = pen.end;
    next_cell_line(composer, rules, pen, walk);
    text += room;
    length -= room;
    room = pen.room();
  }
  if (length == 0) return false;  // the cell line begins
  copy_short(pen.out, text, length);
  pen.out += length;
  pen.mark(composer.cursor);
  // The cell line ends in the text's last four bytes, when it holds that
  // many of them; fewer follow a blank of a tab or of the number, or start
  // the cell line.
  return length >= 4 && ends_with_marker(rules, reinterpret_cast<const char*>(text + length));
}

// Where put_line_ends leaves the scan: at the start of a line that is not
// plain (after its number), or halted.
struct LineEnds {
  const unsigned char* next;
  Halt halt;  // Halt::none: not halted
};

// Ends the line whose LF is at p (ending its column when marker), and puts
// the plain lines after it whole, each line end with its chunk's beginning
// and number. A function of its own, so that what it keeps in registers
// is only what it needs; the pen and the number go back to the caller's.
[[gnu::noinline]] LineEnds put_line_ends(Composer& composer, const ByteRules& rules,
                                         TextScan& scan, LineNumberText& line_counter,
                                         const unsigned char* p, const unsigned char* stop,
                                         bool marker, Pen& pen_in_out, NumberPen& number_in_out) {
  PageCursor& cursor = composer.cursor;
  const bool numbered = composer.settings.line_numbers;
  Pen pen = pen_in_out;
  NumberPen number = number_in_out;
  ColumnWalk walk(composer, rules);
  Halt halt = Halt::none;
  // The start of the last chunk begun here: its limit and the line start
  // go to the scan on the way out (nothing else here reads them).
  const unsigned char* chunk = nullptr;
  for (;;) {
    ++p;
    if (marker) {
      walk.sync(composer);
      pen.sync(cursor, rules);
      column_break(composer);  // the marker line stays as the column's last
      pen.load(cursor, rules);
      walk.load(composer, rules);
    } else {
      next_cell_line(composer, rules, pen, walk);
    }
    // The chunk ends after its LF; the next begins with the next byte,
    // unless the text ends there.
    if (p == stop || *p == end_of_text_byte) {
      halt = p == stop ? Halt::chunk_begins : Halt::end_of_text;
      break;
    }
    // begin_chunk, with the number from the register.
    chunk = p;
    if (number.fast()) {
      // At the start of a cell line, with room after it.
      pen.out += number.put(pen.out);
      pen.mark(cursor);
      number.count_on(line_counter);
    } else if (numbered) {
      walk.sync(composer);
      pen.sync(cursor, rules);
      number.save(line_counter);
      put_line_number(composer, line_counter);
      pen.load(cursor, rules);
      number.load(line_counter);
      walk.load(composer, rules);
    }
    const TextWindow window(p, true);
    const PlainLine line = plain_line(rules, window, pen);
    if (line.line_end < 0) break;
    marker = put_plain_line(composer, rules, window, pen, walk, line);
    p += line.line_end;
  }
  if (chunk != nullptr) {
    scan.limit = static_cast<std::size_t>(chunk - scan.base) + (read_buffer_size - 1);
  }
  scan.at_line_start = halt != Halt::none || !numbered;
  walk.sync(composer);
  pen_in_out = pen;
  number_in_out = number;
  return {p, halt};
}

// Puts the bytes from scan.next up to the scan's stop, or until a rule
// needs to know what lies behind the stop. Runs of plain bytes, tabs, line
// ends and double-byte characters are put here with the scan's position,
// the cursor's write position and the next line number in registers,
// walking from one special byte to the next in a TextWindow; any other
// byte, and whatever leaves the column, goes through the composition
// operations.
[[gnu::noinline]] Halt scan_bytes(Composer& composer, const ByteRules& rules, TextScan& scan,
                                  LineNumberText& line_counter) {
  PageCursor& cursor = composer.cursor;
  const unsigned char* p = scan.next;
  const unsigned char* stop = scan.base + scan.stop;
  const bool numbered = composer.settings.line_numbers;
  Pen pen(cursor, rules);
  NumberPen number(line_counter, rules, numbered);
  TextWindow window(p);
  // What the cell line holds as the text has it (ends_in_marker).
  const unsigned char* verbatim = p;
  bool after_blank = false;
  Halt halt;
  // Puts the plain bytes from p up to limit, as far as the cell line has
  // room. Returns true when they filled it: the rest goes on on the next
  // cell line, and the scan looks again from p.
  const auto put_plain_run = [&](const unsigned char* limit) {
    const int run = static_cast<int>(limit - p);
    const int room = pen.room();
    if (run >= room) {
      copy_short(pen.out, p, room);
      p += room;
      pen.out = pen.end;
      pen.mark(cursor);
      next_cell_line(composer, rules, pen);
      verbatim = p;
      after_blank = true;
      return true;
    }
    if (run != 0) {
      copy_short(pen.out, p, run);
      p += run;
      pen.out += run;
      pen.mark(cursor);
    }
    return false;
  };
  for (;;) {
    if (window.specials == 0) {
      // Plain bytes up to the window's end (the stop lies beyond it): put
      // them, and classify the next 64.
      if (p < window.end() && put_plain_run(window.end())) continue;
      window = TextWindow(p);
      continue;
    }
    const int at = std::countr_zero(window.specials);
    const unsigned char* const special = window.base + at;
    // The plain bytes before it, as far as the cell line has room.
    if (put_plain_run(special)) continue;

    // Line ends and tabs are tested first, each on its own: they come after
    // nearly every run, and a test of its own is foreseen far better than
    // one jump among several.
    const unsigned char b = *p;
    if (b == '\t') {
      // The tabs of an indentation at once, when their stops are within the
      // line and 32 blanks (cell_overrun_bytes).
      const int pos = pen.pos(rules);
      const int tabs = std::countr_one(window.tabs >> at);
      const int blanks =
          rules.tab_mask >= 0 ? blanks_of_tabs(rules, pos, tabs) : blanks_to_tab_stop(rules, pos);
      if (blanks < pen.room() && blanks <= 32) {
        std::memcpy(pen.out, thirty_two_blanks, 32);
        pen.out += blanks;
        pen.mark(cursor);
        p += rules.tab_mask >= 0 ? tabs : 1;
        window.skip_to(p);
        verbatim = p;
        after_blank = true;
        continue;
      }
    } else if (b == '\n') {
      const bool marker = ends_in_marker(rules, pen, p, verbatim, after_blank);
      // The line ends at p; so do the lines after it that are plain, one
      // after another.
      const LineEnds ends =
          put_line_ends(composer, rules, scan, line_counter, p, stop, marker, pen, number);
      p = ends.next;
      if (ends.halt != Halt::none) {
        halt = ends.halt;
        break;
      }
      window = TextWindow(p);
      verbatim = p;
      after_blank = true;
      continue;
    } else if (b >= 0x80) {
      // A run of such bytes that ends before the cell line's last byte holds
      // no double-byte character that could straddle two cell lines: lead
      // bytes, trail bytes and the rest all go as they stand (and a trail
      // byte below 0x80 after it is a plain byte to the cell line), so the
      // run is put whole, unless the scan's stop ends it (the byte under the
      // stop may be the trail byte of its last). Otherwise the pairs are
      // followed byte by byte.
      const int room = pen.room();
      const int run = high_byte_run(p, room);
      const int length = run < room && p + run != stop ? run : high_byte_stretch(p, room);
      if (length != 0) {
        copy_in_blocks(pen.out, p, length);
        p += length;
        pen.out += length;
        pen.mark(cursor);
        window.skip_to(p);
        if (pen.out == pen.end) {
          next_cell_line(composer, rules, pen);
          verbatim = p;
          after_blank = true;
        }
        continue;
      }
      if (pen.room() == 1 && is_lead_byte(b) && is_trail_byte(p[1])) {
        // A double-byte character never straddles two cell lines: with one
        // byte left the line ends first (markers count, no number), and the
        // character begins the next.
        const bool marker = ends_in_marker(rules, pen, p, verbatim, after_blank);
        if (marker) {
          pen.sync(cursor, rules);
          column_break(composer);  // the marker line stays as the column's last
          pen.load(cursor, rules);
        } else {
          next_cell_line(composer, rules, pen);
        }
        verbatim = p;
        after_blank = true;
        std::memcpy(pen.out, p, 2);
        p += 2;
        pen.out += 2;
        pen.mark(cursor);
        window.skip_to(p);
        if (pen.out == pen.end) next_cell_line(composer, rules, pen);  // (two-byte cell lines)
        continue;
      }
    }
    pen.sync(cursor, rules);
    number.save(line_counter);
    const ByteRulesResult result = put_by_byte_rules(composer, rules, scan, line_counter, p, stop);
    p = result.next;
    pen.load(cursor, rules);
    number.load(line_counter);
    if (result.halt == Halt::at_stop && scan.stop != scan.end) {
      // A stop before the buffer's end, where the chunk was to end at the
      // latest when it was placed. Line ends have moved the chunk's end on
      // since: the stop is placed again there and the scan goes on, unless
      // the chunk ends here (print_text begins the next).
      scan.next = p;
      if (scan.taken() != scan.limit) {
        scan.settle();
        scan.place_stop();
        stop = scan.base + scan.stop;
        window = TextWindow(p);
        verbatim = p;
        after_blank = false;
        continue;
      }
    }
    if (result.halt != Halt::none) {
      halt = result.halt;
      break;
    }
    window.skip_to(p);
    verbatim = p;
    after_blank = false;
  }
  pen.sync(cursor, rules);
  number.save(line_counter);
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
      case Halt::none:  // (scan_bytes halts for a reason)
        return;
    }
  }
}

void end_line(Composer& composer) { end_source_line(composer, byte_rules(composer.settings)); }

