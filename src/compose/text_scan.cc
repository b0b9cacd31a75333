#include "compose/text_scan.h"

#include "compose/byte_rules.h"
#include "compose/line_runs.h"
#include "text/shift_jis.h"

TextScan::TextScan(TextReader& text_reader)
    : reader(text_reader),
      base(reinterpret_cast<unsigned char*>(text_reader.buffer.data())),
      next(base + text_reader.pos),
      end(text_reader.end),
      stop(end),
      limit(text_reader.pos) {}

bool TextScan::settle() {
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

void TextScan::place_stop() {
  if (stop != end) base[stop] = kept;
  stop = limit < end ? limit : end;
  if (stop != end) {
    kept = base[stop];
    base[stop] = 0;
  }
}

void begin_chunk(Composer& composer, TextScan& scan, const unsigned char* first,
                 LineNumberText& line_counter) {
  scan.set_chunk_start(first);
  if (composer.settings.line_numbers && scan.at_line_start) {
    scan.at_line_start = false;
    put_line_number(composer, line_counter);
  }
}

namespace {

// What comes after a halt of scan_bytes: more of the chunk, a new chunk,
// or nothing (the text has ended).
enum class AfterHalt : uint8_t { goes_on, chunk_begins, text_ends };

AfterHalt after_halt(Composer& composer, TextScan& scan, Halt halt) {
  switch (halt) {
    case Halt::at_stop:  // the limit, if reached, is seen by the chunk loop
      return scan.settle() ? AfterHalt::goes_on : AfterHalt::text_ends;
    case Halt::chunk_begins:
      return AfterHalt::chunk_begins;
    case Halt::after_cr:
      if (!scan.settle()) return AfterHalt::text_ends;
      if (*scan.next != '\n') return AfterHalt::goes_on;
      ++scan.next;
      return AfterHalt::chunk_begins;
    case Halt::after_lead:
      if (!scan.settle()) return AfterHalt::text_ends;
      if (scan.taken() == scan.limit) return AfterHalt::chunk_begins;  // it ended the chunk
      if (is_trail_byte(*scan.next)) put_char(composer, static_cast<char>(*scan.next++));
      return AfterHalt::goes_on;
    case Halt::end_of_text:
    case Halt::none:  // (scan_bytes halts for a reason)
      break;
  }
  return AfterHalt::text_ends;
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
    switch (after_halt(composer, scan, scan_bytes(composer, rules, scan, line_counter))) {
      case AfterHalt::goes_on:
        break;
      case AfterHalt::chunk_begins:
        chunk_begins = true;
        break;
      case AfterHalt::text_ends:
        return;
    }
  }
}
