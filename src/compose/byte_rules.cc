#include "compose/byte_rules.h"

ByteRules byte_rules(const PrintSettings& settings) {
  const int tab_size = settings.tab_size < 1 ? 1 : settings.tab_size;
  return ByteRules{2 * settings.line_width, tab_size,
                   (tab_size & (tab_size - 1)) == 0 ? tab_size - 1 : -1,
                   settings.break_on_c_marker, settings.break_on_asm_marker};
}

void end_line(Composer& composer) { end_line(composer, byte_rules(composer.settings)); }

namespace {

// The tab as the byte rules put it, through the composition operations.
void put_tab(Composer& composer, const ByteRules& rules) {
  const int byte_pos = composer.cursor.byte_pos;
  const int to_stop = blanks_to_tab_stop(rules, byte_pos);
  const int room = rules.cell_bytes - byte_pos;
  put_blanks(composer, to_stop < room ? to_stop : room);
}

// A control byte in caret form (0x00 prints as ^@, 0x01 as ^A, 0x1B as
// ^[), or nothing without caret_controls.
void put_control(Composer& composer, unsigned char b) {
  if (composer.settings.caret_controls) {
    put_char(composer, '^');
    put_char(composer, static_cast<char>(b + 0x40));
  }
}

// An LF or a CR at p - 1 ends the source line. A CR followed by LF is one
// LF; any other CR stays in its chunk. After the LF the chunk ends; the
// next begins with the next byte, unless the text ends there.
ByteRulesResult put_line_end(Composer& composer, const ByteRules& rules, TextScan& scan,
                             LineNumberText& line_counter, const unsigned char* p,
                             const unsigned char* stop) {
  end_line(composer, rules);
  scan.at_line_start = true;
  if (p[-1] == '\r') {
    if (*p != '\n') return {p, p == stop ? Halt::after_cr : Halt::none};
    ++p;
  }
  if (p == stop) return {p, Halt::chunk_begins};
  if (*p == end_of_text_byte) return {p, Halt::end_of_text};
  begin_chunk(composer, scan, p, line_counter);
  return {p, Halt::none};
}

// A lead byte at p - 1. A double-byte character never straddles two cell
// lines: with at most one byte left the line ends first (markers count, no
// number). A byte that is no trail byte is left for the byte rules; the
// stop hides the byte behind it.
ByteRulesResult put_lead(Composer& composer, const ByteRules& rules, const unsigned char* p,
                         const unsigned char* stop) {
  if (composer.cursor.byte_pos >= rules.cell_bytes - 1) end_line(composer, rules);
  put_char(composer, static_cast<char>(p[-1]));
  if (is_trail_byte(*p)) {
    put_char(composer, static_cast<char>(*p++));
  } else if (p == stop) {
    return {p, Halt::after_lead};
  }
  return {p, Halt::none};
}

}  // namespace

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
      return put_line_end(composer, rules, scan, line_counter, p, stop);
    case nul:
      if (p - 1 == stop) return {p - 1, Halt::at_stop};  // the byte under the stop comes back
      put_control(composer, b);
      return {p, Halt::none};
    case end_of_text:
      return {p, Halt::end_of_text};
    case form_feed:
      if (settings.break_on_form_feed) {
        column_break(composer);
        return {p, Halt::none};
      }
      [[fallthrough]];
    case control:
      put_control(composer, b);
      return {p, Halt::none};
    case lead:
      return put_lead(composer, rules, p, stop);
  }
  return {p, Halt::none};
}
