// The cursor of the page image and the next line number, held in registers
// while the line runs put a stretch of bytes (line_runs.cc). A store into
// the page image could be into any object as far as the compiler knows, so
// each put would otherwise read the cursor back from memory. One type owns
// the copy: it is taken from the cursor and the line counter (load) and
// given back to them (store) around anything else that uses them.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "compose/byte_rules.h"
#include "compose/composer.h"
#include "compose/line_numbers.h"

// The line-number text of the next line: one store puts it and an
// addition counts on, as long as only the last digit changes; a carry goes
// through the file's counter (LineNumberText). fast() is false where the
// text does not fit the register or fills the cell line; those lines go
// through put_line_number.
class NumberPen {
 public:
  NumberPen(const ByteRules& rules, bool numbered)
      : cell_bytes_(rules.cell_bytes), numbered_(numbered) {}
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
      store(counter);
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
  void store(LineNumberText& counter) const {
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

// The cursor's write position and the end of its cell line, where the cell
// lines below it in the column are (moving down the column is then a
// matter of registers, not of the cursor's counters), and the next line
// number.
struct HeldCursor {
  char* out;
  char* end;                                // out + the bytes left in the cell line (at least 1)
  uint16_t* cell_length;                    // the cell line's length slot
  const std::unique_ptr<char[]>* next_row;  // the row of the line below
  int lines_below;
  int column_offset;  // of the column's cell lines in their rows
  bool dirty;         // page_dirty is known to be set already: a put need not store it
  NumberPen number;

  HeldCursor(const Composer& composer, const ByteRules& rules, const LineNumberText& counter)
      : number(rules, composer.settings.line_numbers) {
    load(composer, rules, counter);
  }
  int room() const { return static_cast<int>(end - out); }
  int pos(const ByteRules& rules) const { return rules.cell_bytes - room(); }

  void load(const Composer& composer, const ByteRules& rules, const LineNumberText& counter) {
    load_cursor(composer, rules);
    number.load(counter);
  }
  void store(Composer& composer, const ByteRules& rules, LineNumberText& counter) const {
    store_cursor(composer, rules);
    number.store(counter);
  }
  // Runs operation on the composer's own cursor and counter.
  template <typename Operation>
  void through_composer(Composer& composer, const ByteRules& rules, LineNumberText& counter,
                        Operation&& operation) {
    store(composer, rules, counter);
    operation();
    load(composer, rules, counter);
  }

  // A byte was put.
  void mark(PageCursor& cursor) {
    if (!dirty) {
      cursor.page_dirty = true;
      dirty = true;
    }
  }

  // Ends the source line whose cell line ends here: with a break marker
  // that is on (marker), its column ends, the marker line staying as the
  // column's last; otherwise the cursor moves to the next cell line, as
  // next_line does, down the column without leaving the registers.
  // Written out where it is used: the move down the column costs less than
  // a call would. Nothing takes the held cursor's address, so that it stays
  // in registers.
  [[gnu::always_inline]] void end_line(Composer& composer, const ByteRules& rules, bool marker) {
    if (!marker && lines_below > 0) {
      *out = '\0';
      *cell_length = static_cast<uint16_t>(pos(rules));
      cell_length += page_image_max_columns;
      --lines_below;
      out = (next_row++)->get() + column_offset;
      end = out + rules.cell_bytes;
      return;
    }
    store_cursor(composer, rules);
    leave_cell_line(composer, marker);
    load_cursor(composer, rules);
  }
  // The cell line is full (or a double-byte character does not fit): the
  // cursor moves on to the next, no marker counted.
  [[gnu::always_inline]] void next_cell_line(Composer& composer, const ByteRules& rules) {
    end_line(composer, rules, false);
  }

 private:
  // The composer's own cursor leaves the column's last cell line, or one
  // that ends in a marker.
  [[gnu::noinline]] static void leave_cell_line(Composer& composer, bool marker) {
    if (marker) {
      column_break(composer);
    } else {
      next_line(composer);
    }
  }
  void load_cursor(const Composer& composer, const ByteRules& rules) {
    const PageCursor& cursor = composer.cursor;
    const int lines_per_tier = composer.settings.lines_per_tier;
    out = cursor.write_position;
    end = out + (rules.cell_bytes - cursor.byte_pos);
    cell_length = cursor.cell_length;
    lines_below = lines_per_tier - 1 - cursor.line_index;
    // (Past the last row only when there is no line below.)
    next_row = composer.image.rows.data() + cursor.tier_index * lines_per_tier +
               cursor.line_index + 1;
    column_offset = cursor.column_index * (rules.cell_bytes + 1);
    dirty = cursor.page_dirty;
  }
  void store_cursor(Composer& composer, const ByteRules& rules) const {
    PageCursor& cursor = composer.cursor;
    cursor.write_position = out;
    cursor.byte_pos = static_cast<int16_t>(pos(rules));
    cursor.cell_length = cell_length;
    cursor.line_index = static_cast<int16_t>(composer.settings.lines_per_tier - 1 - lines_below);
  }
};
