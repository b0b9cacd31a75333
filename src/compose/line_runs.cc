#include "compose/line_runs.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "compose/held_cursor.h"
#include "text/byte_masks.h"
#include "text/over_store.h"
#include "text/shift_jis.h"

namespace {

// The blocks, windows and blanks below are the bounds of text/over_store.h.
static_assert(scan_block_bytes == 32 && scan_window_bytes == 64 && cell_overrun_bytes >= 32);

constexpr char thirty_two_blanks[] = "                                ";
static_assert(sizeof thirty_two_blanks == 33);

// Whether the lead byte at p + at begins a double-byte character, the text
// from p on (p begins a character) read as the byte rules read it: a lead
// byte and a trail byte after it are one character. Lead bytes are trail
// bytes too, so in a run of them the characters alternate, and the run
// begins a character (the byte before it is none, or p). The run is found
// 64 bytes at a time, back from at, by a call of its own: mostly the byte
// is no lead byte, or the byte before it is no lead byte (a run of one),
// and only those tests are written out where they are used
// (begins_double_byte).
[[gnu::noinline]] bool lead_run_begins_double_byte(const unsigned char* p, int at) {
  int from = at;  // the lead bytes from p + from to p + at
  for (;;) {
    if (from >= 64) {
      const int run = std::countl_one(ByteMasks::lead64(p + from - 64));
      from -= run;
      if (run < 64) break;
      continue;
    }
    // The bytes from p on (nothing before p is read).
    const uint64_t before = from == 0 ? 0 : ~ByteMasks::lead64(p) & (~uint64_t{0} >> (64 - from));
    from = before == 0 ? 0 : 64 - std::countl_zero(before);
    break;
  }
  return (at - from) % 2 == 0;
}
// Whether the byte at p + at begins a double-byte character (as above).
[[gnu::always_inline]] inline bool begins_double_byte(const unsigned char* p, int at) {
  if (!is_lead_byte(p[at])) return false;
  // A run of one lead byte begins a character.
  if (at == 0 || !is_lead_byte(p[at - 1])) return true;
  return lead_run_begins_double_byte(p, at);
}

// Copies at most 64 bytes in blocks of scan_block_bytes, the first whatever
// the length: the stores run at most 31 bytes past them
// (cell_overrun_bytes) and so do the reads (the read buffer's slack, for
// bytes before the scan's stop).
inline void copy_short(char* out, const unsigned char* in, int length) {
  std::memcpy(out, in, 32);
  if (length > 32) std::memcpy(out + 32, in + 32, 32);
}

// Whether the cell line at the held cursor ends in a break marker that is
// on, as the text before p shows it: the cell line's bytes from verbatim on
// are those of the text from verbatim to p, as they stand, and before
// them, when after_blank, a blank of a tab or a line number or the start of
// the cell line. The check then reads the text, which was read long ago,
// instead of the bytes just stored into the cell line, whose stores are
// still on their way (a narrow load from the wide stores would wait for
// them). Only the end of the cell line counts, byte for byte, whatever
// double-byte characters it holds.
inline bool ends_in_marker(const ByteRules& rules, const HeldCursor& held, const unsigned char* p,
                           const unsigned char* verbatim, bool after_blank) {
  if (held.pos(rules) < 4) return false;
  if (p - verbatim >= 4) return ends_with_marker(rules, reinterpret_cast<const char*>(p));
  return !after_blank && ends_with_marker(rules, held.out);
}

// Sixty-four bytes of the text classified at once: one bit per byte, from
// the lowest, for the bytes below 0x20 (specials) and for the tabs among
// them. Every other byte goes on the page as it stands, double-byte
// characters too, but for one at the end of a cell line (begins_double_byte). The specials before the scan's position are cleared as
// it moves on, so that the lowest bit left is the next byte that is not put
// as it stands; the walk from one to the next is a matter of the bits, not
// of the bytes.
struct TextWindow {
  const unsigned char* base;
  uint64_t specials;
  uint64_t tabs;

  // The 64 bytes from p (readable: the read buffer's slack,
  // text/over_store.h).
  explicit TextWindow(const unsigned char* p)
      : base(p), specials(ByteMasks::control64(p)), tabs(ByteMasks::equal64(p, '\t')) {}
  const unsigned char* end() const { return base + 64; }
  // Drops the specials before p.
  void skip_to(const unsigned char* p) {
    const auto offset = static_cast<std::size_t>(p - base);
    specials = offset < 64 ? specials & (~uint64_t{0} << offset) : 0;
  }
};

// A plain line: from p, where a cell line begins (after its number, if
// any), at most 16 tabs or none, then bytes from 0x20 up, then an LF, all
// within 64 bytes, with the tabs' stops within the cell line and 32
// blanks. Such lines are most of a listing; they are put whole, with no
// walk from byte to byte.
struct PlainLine {
  int line_end;  // where the LF is; -1: the line is not plain
  int tabs;
  int blanks;  // what the tabs put
};

inline PlainLine plain_line(const ByteRules& rules, const unsigned char* p,
                            const HeldCursor& held) {
  const int tabs = std::countr_zero(~ByteMasks::equal16(p, '\t'));
  // Most lines end within 32 bytes: only a longer one has the next 32
  // classified.
  uint64_t after_tabs = ByteMasks::control32(p) >> tabs;
  if (after_tabs == 0) after_tabs = (uint64_t{ByteMasks::control32(p + 32)} << 32) >> tabs;
  if (after_tabs == 0) return {-1, 0, 0};
  const int line_end = tabs + std::countr_zero(after_tabs);
  if (p[line_end] != '\n') return {-1, 0, 0};
  if (tabs == 0) return {line_end, 0, 0};
  if (rules.tab_mask < 0) return {-1, 0, 0};
  const int pos = held.pos(rules);
  const int blanks = blanks_of_tabs(rules, pos, tabs);
  if (blanks >= held.room() || blanks > 32) return {-1, 0, 0};
  return {line_end, tabs, blanks};
}

// How put_plain_line left the line.
struct PlainLineEnd {
  bool marker;                  // its last cell line ends in a break marker that is on
  const unsigned char* broken;  // not null: where a double-byte character meets the edge
};

// Puts the plain line at line_start up to its LF (see plain_line),
// as the byte rules would, and leaves the held cursor at the end of its
// last cell line. A double-byte character that would begin on the last
// byte of a cell line stops it there, before the character, for the scan to
// go on from.
inline PlainLineEnd put_plain_line(Composer& composer, const ByteRules& rules,
                                   const unsigned char* line_start, HeldCursor& held,
                                   const PlainLine& line) {
  const unsigned char* text = line_start + line.tabs;
  int length = line.line_end - line.tabs;
  if (line.tabs != 0) {
    std::memcpy(held.out, thirty_two_blanks, 32);  // cell_overrun_bytes
    held.out += line.blanks;
    held.mark(composer.cursor);
  }
  if (length == 0) return {false, nullptr};  // the cell line ends in a blank, or is empty
  // A text that fills the cell line goes on on the next (at most 63 bytes,
  // so one or two blocks at a time). A page sent on the way leaves the next
  // one clean: each piece marks it.
  int room = held.room();
  while (length >= room) {
    if (begins_double_byte(text, room - 1)) {
      copy_short(held.out, text, room - 1);
      held.out += room - 1;
      held.mark(composer.cursor);
      return {false, text + room - 1};
    }
    copy_short(held.out, text, room);
    held.mark(composer.cursor);
    held.out = held.end;
    held.next_cell_line(composer, rules);
    text += room;
    length -= room;
    room = held.room();
  }
  if (length == 0) return {false, nullptr};  // the cell line begins
  copy_short(held.out, text, length);
  held.out += length;
  held.mark(composer.cursor);
  // The cell line ends in the text's last four bytes, when it holds that
  // many of them; fewer follow a blank of a tab or of the number, or start
  // the cell line.
  return {length >= 4 && ends_with_marker(rules, reinterpret_cast<const char*>(text + length)),
          nullptr};
}

// Where put_line_ends leaves the scan: at the start of a line that is not
// plain (after its number), inside a plain line where a double-byte
// character meets the edge of a cell line (inside_line), or halted.
struct LineEnds {
  const unsigned char* next;
  Halt halt;  // Halt::none: not halted
  bool inside_line;
};

// Ends the line whose LF is at p (ending its column when marker), and puts
// the plain lines after it whole, each line end with its chunk's beginning
// and number. A function of its own, so that what it keeps in registers
// is only what it needs; the held cursor goes back to the caller's.
[[gnu::noinline]] LineEnds put_line_ends(Composer& composer, const ByteRules& rules,
                                         TextScan& scan, LineNumberText& counter,
                                         const unsigned char* p, const unsigned char* stop,
                                         bool marker, HeldCursor& held_in_out) {
  HeldCursor held = held_in_out;
  Halt halt = Halt::none;
  bool inside_line = false;
  // The start of the last chunk begun here: its limit and the line start
  // go to the scan on the way out (nothing else here reads them).
  const unsigned char* chunk = nullptr;
  for (;;) {
    ++p;
    held.end_line(composer, rules, marker);
    // The chunk ends after its LF; the next begins with the next byte,
    // unless the text ends there.
    if (p == stop || *p == end_of_text_byte) {
      halt = p == stop ? Halt::chunk_begins : Halt::end_of_text;
      break;
    }
    // begin_chunk, with the number from the register.
    chunk = p;
    if (held.number.fast()) {
      // At the start of a cell line, with room after it.
      held.out += held.number.put(held.out);
      held.mark(composer.cursor);
      held.number.count_on(counter);
    } else if (composer.settings.line_numbers) {
      held.through_composer(composer, rules, counter,
                            [&] { put_line_number(composer, counter); });
    }
    const PlainLine line = plain_line(rules, p, held);
    if (line.line_end < 0) break;
    const PlainLineEnd end = put_plain_line(composer, rules, p, held, line);
    if (end.broken != nullptr) {
      p = end.broken;
      inside_line = true;
      break;
    }
    marker = end.marker;
    p += line.line_end;
  }
  if (chunk != nullptr) scan.set_chunk_start(chunk);
  scan.at_line_start = halt != Halt::none || !composer.settings.line_numbers;
  held_in_out = held;
  return {p, halt, inside_line};
}

// What scan_bytes works with: its position in the text, the stop, the
// window of masks around the position, and what the cell line holds as the
// text has it (ends_in_marker). The steps below take it by reference and
// are written into scan_bytes, so that all of it stays in registers.
struct Run {
  Composer& composer;
  const ByteRules& rules;
  TextScan& scan;
  LineNumberText& counter;
  const unsigned char* p;
  const unsigned char* stop;
  TextWindow window;
  const unsigned char* verbatim;
  bool after_blank;

  // A cell line begins, or goes on after blanks: no marker lies before p.
  void after_blanks() {
    verbatim = p;
    after_blank = true;
  }
};

// How a run of plain bytes went.
enum class RunStop : uint8_t {
  at_limit,     // put up to limit, or to a lead byte just before it (the window's end)
  looks_again,  // the cell line is full: the scan looks again from the position
  by_rules,     // the byte at the position goes by the byte rules
};

// Puts count bytes from the position as they stand.
[[gnu::always_inline]] inline void put_as_they_stand(Run& run, HeldCursor& held, int count) {
  if (count == 0) return;
  copy_short(held.out, run.p, count);
  run.p += count;
  held.out += count;
  held.mark(run.composer.cursor);
}

// The lead byte at the position meets the cell line's last byte. A
// double-byte character never straddles two cell lines: the line ends first
// (markers count, no number), and the character begins the next. One whose
// trail byte is not there goes by the byte rules.
[[gnu::always_inline]] inline RunStop put_at_edge(Run& run, HeldCursor& held) {
  const unsigned char* const p = run.p;
  if (!is_trail_byte(p[1])) return RunStop::by_rules;  // (the stop's NUL is none)
  const bool marker = ends_in_marker(run.rules, held, p, run.verbatim, run.after_blank);
  held.end_line(run.composer, run.rules, marker);
  run.after_blanks();
  std::memcpy(held.out, p, 2);
  run.p += 2;
  held.out += 2;
  held.mark(run.composer.cursor);
  run.window.skip_to(run.p);
  if (held.out == held.end) held.next_cell_line(run.composer, run.rules);  // (two-byte cell lines)
  return RunStop::looks_again;
}

// Puts the bytes from the position up to limit, none of them special
// (limit: the next special, or the window's end), as far as the cell line
// has room; when they fill it, the rest goes on on the next cell line. The
// position always begins a character: a lead byte whose trail byte lies in
// the next window, or may lie under the scan's stop, is left for later or
// for the byte rules.
[[gnu::always_inline]] inline RunStop put_plain_run(Run& run, HeldCursor& held,
                                                   const unsigned char* limit) {
  const int length = static_cast<int>(limit - run.p);
  const int room = held.room();
  if (length >= room) {
    if (begins_double_byte(run.p, room - 1)) {
      put_as_they_stand(run, held, room - 1);
      return put_at_edge(run, held);
    }
    copy_short(held.out, run.p, room);
    run.p += room;
    held.out = held.end;
    held.mark(run.composer.cursor);
    held.next_cell_line(run.composer, run.rules);
    run.after_blanks();
    return RunStop::looks_again;
  }
  const bool limit_is_special = limit != run.window.end() && limit != run.stop;
  if (length != 0 && !limit_is_special && begins_double_byte(run.p, length - 1)) {
    put_as_they_stand(run, held, length - 1);
    return limit == run.stop ? RunStop::by_rules : RunStop::at_limit;
  }
  put_as_they_stand(run, held, length);
  return RunStop::at_limit;
}

// The tabs of an indentation at the position (bit at of the window) at
// once, when their stops are within the line and 32 blanks
// (cell_overrun_bytes). Returns whether they were put.
[[gnu::always_inline]] inline bool put_tabs(Run& run, HeldCursor& held, int at) {
  const ByteRules& rules = run.rules;
  const int pos = held.pos(rules);
  const int tabs = std::countr_one(run.window.tabs >> at);
  const int blanks =
      rules.tab_mask >= 0 ? blanks_of_tabs(rules, pos, tabs) : blanks_to_tab_stop(rules, pos);
  if (blanks >= held.room() || blanks > 32) return false;
  std::memcpy(held.out, thirty_two_blanks, 32);
  held.out += blanks;
  held.mark(run.composer.cursor);
  run.p += rules.tab_mask >= 0 ? tabs : 1;
  run.window.skip_to(run.p);
  run.after_blanks();
  return true;
}

// The line ends at the LF at the position; so do the lines after it that
// are plain, one after another. Returns why the scan halts (Halt::none: it
// goes on).
[[gnu::always_inline]] inline Halt put_line_ends_at(Run& run, HeldCursor& held) {
  const bool marker = ends_in_marker(run.rules, held, run.p, run.verbatim, run.after_blank);
  const LineEnds ends = put_line_ends(run.composer, run.rules, run.scan, run.counter, run.p,
                                      run.stop, marker, held);
  run.p = ends.next;
  if (ends.halt != Halt::none) return ends.halt;
  run.window = TextWindow(run.p);
  if (ends.inside_line) {
    run.verbatim = run.p;
    run.after_blank = false;  // the cell line's own bytes tell
  } else {
    run.after_blanks();
  }
  return Halt::none;
}

// The byte at the position through the byte rules, the cursor given back
// to the composer for it. Returns why the scan halts (Halt::none: it goes
// on).
[[gnu::always_inline]] inline Halt put_through_byte_rules(Run& run, HeldCursor& held) {
  TextScan& scan = run.scan;
  held.store(run.composer, run.rules, run.counter);
  const ByteRulesResult result =
      put_by_byte_rules(run.composer, run.rules, scan, run.counter, run.p, run.stop);
  run.p = result.next;
  held.load(run.composer, run.rules, run.counter);
  run.verbatim = run.p;
  run.after_blank = false;
  if (result.halt == Halt::at_stop && scan.stop != scan.end) {
    // A stop before the buffer's end, where the chunk was to end at the
    // latest when it was placed. Line ends have moved the chunk's end on
    // since: the stop is placed again there and the scan goes on, unless
    // the chunk ends here (print_text begins the next).
    scan.next = run.p;
    if (scan.taken() != scan.limit) {
      scan.settle();
      scan.place_stop();
      run.stop = scan.base + scan.stop;
      run.window = TextWindow(run.p);
      return Halt::none;
    }
  }
  if (result.halt == Halt::none) run.window.skip_to(run.p);
  return result.halt;
}

}  // namespace

// Runs of plain bytes, tabs, line ends and double-byte characters are put
// here with the scan's position, the cursor's write position and the next
// line number in registers, walking from one special byte to the next in a
// TextWindow; any other byte, and whatever leaves the column, goes through
// the composition operations.
[[gnu::noinline]] Halt scan_bytes(Composer& composer, const ByteRules& rules, TextScan& scan,
                                  LineNumberText& line_counter) {
  HeldCursor held(composer, rules, line_counter);
  Run run{composer,   rules,   scan, line_counter, scan.next, scan.base + scan.stop,
          TextWindow(scan.next), scan.next, false};
  Halt halt = Halt::none;
  for (;;) {
    const bool window_ends = run.window.specials == 0;
    const unsigned char* const limit =
        window_ends ? run.window.end() : run.window.base + std::countr_zero(run.window.specials);
    // Plain bytes up to the next special or the window's end (the stop lies
    // beyond it), as far as the cell line has room.
    const RunStop end = run.p < limit ? put_plain_run(run, held, limit) : RunStop::at_limit;
    if (end == RunStop::looks_again) continue;
    if (end == RunStop::at_limit) {
      if (window_ends) {
        run.window = TextWindow(run.p);  // the next 64 bytes
        continue;
      }
      // Line ends and tabs are tested first, each on its own: they come
      // after nearly every run, and a test of its own is foreseen far
      // better than one jump among several.
      const unsigned char b = *run.p;
      if (b == '\t') {
        if (put_tabs(run, held, static_cast<int>(run.p - run.window.base))) continue;
      } else if (b == '\n') {
        halt = put_line_ends_at(run, held);
        if (halt != Halt::none) break;
        continue;
      }
    }
    halt = put_through_byte_rules(run, held);
    if (halt != Halt::none) break;
  }
  held.store(composer, rules, line_counter);
  scan.next = run.p;
  return halt;
}
