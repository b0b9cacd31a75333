// The byte rules: what each byte of a text does on the page, by the
// settings. Tabs to their stops, control bytes in caret form or dropped,
// form feeds that end the column, double-byte characters never split
// across two cell lines, and the break markers that end a column with the
// line they end. The line runs (line_runs.h) put most bytes faster, the
// same way; these are the rules for the rest.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "compose/composer.h"
#include "compose/line_numbers.h"
#include "compose/text_scan.h"
#include "text/shift_jis.h"

// What a byte of the file does. The form feed's meaning depends on
// break_on_form_feed and is decided where it is met.
enum ByteClass : uint8_t {
  plain,
  nul,  // the scan's stop, or a NUL of the file: a control byte
  tab,
  line_feed,
  carriage_return,
  form_feed,
  control,
  lead,
  end_of_text,  // 0x1A: nothing after it is read
};

inline constexpr std::array<uint8_t, 256> byte_classes = [] {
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

ByteRules byte_rules(const PrintSettings& settings);

// Stops every tab_size bytes from the start of the cell line, at least one
// blank; a tab that fills the line ends there, at byte 0 of the next.
inline int blanks_to_tab_stop(const ByteRules& rules, int byte_pos) {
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

// Ends the source line at the cursor: a cell line ending in a break marker
// that is on ends its column, and stays as the column's last; any other
// ends just the line. Only the end of the current cell line counts, byte
// for byte, whatever double-byte characters it holds.
[[gnu::always_inline]] inline void end_line(Composer& composer, const ByteRules& rules) {
  PageCursor& cursor = composer.cursor;
  if (cursor.byte_pos >= 4 && ends_with_marker(rules, cursor.write_position)) {
    column_break(composer);
    return;
  }
  next_line(composer);
}

// The same, with the rules of the composer's settings.
void end_line(Composer& composer);

// The file's line counter, counted on by one, as the line's number.
inline void put_line_number(Composer& composer, LineNumberText& line_counter) {
  put_string(composer, line_counter.text());
  line_counter.count_on();
}

// Where put_by_byte_rules leaves the scan: the next byte to take, and why
// the scan halts there (Halt::none: it goes on).
struct ByteRulesResult {
  const unsigned char* next;
  Halt halt;
};

// Puts the byte at p, and what goes with it, by the byte rules through the
// composition operations (the cursor in step): whatever the line runs do
// not put themselves. stop is the scan's stop (TextScan).
ByteRulesResult put_by_byte_rules(Composer& composer, const ByteRules& rules, TextScan& scan,
                                  LineNumberText& line_counter, const unsigned char* p,
                                  const unsigned char* stop);
