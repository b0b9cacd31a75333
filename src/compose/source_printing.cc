#include "compose/source_printing.h"

#include <array>
#include <charconv>
#include <cstring>

#include "platform/printer_device.h"
#include "platform/text_reader.h"

namespace {

// What a byte of the file does. Built once; the form feed's meaning depends
// on break_on_form_feed and is decided where it is met.
enum ByteClass : uint8_t { plain, chunk_end, tab, line_end, form_feed, control, lead };

constexpr std::array<uint8_t, 256> byte_classes = [] {
  std::array<uint8_t, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    if (b == 0x00) {
      classes[b] = chunk_end;
    } else if (b == '\t') {
      classes[b] = tab;
    } else if (b == '\n' || b == '\r') {
      classes[b] = line_end;
    } else if (b == 0x0c) {
      classes[b] = form_feed;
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

// Shift-JIS "■"
constexpr std::string_view banner_char = "\x81\xa1";

bool ends_with_letters(const char* last4, const char* upper) {
  for (int i = 0; i < 4; ++i) {
    // Only A-Z and a-z fold: or-ing 0x20 maps no other byte onto a lowercase letter.
    if ((static_cast<unsigned char>(last4[i]) | 0x20) != (upper[i] | 0x20)) return false;
  }
  return true;
}

void put_tab(Composer& composer) {
  const int tab_size = composer.settings.tab_size < 1 ? 1 : composer.settings.tab_size;
  // Stops every tab_size bytes from the start of the cell line; a tab that
  // fills the line ends there, at byte 0 of the next.
  put_char(composer, ' ');
  while (composer.cursor.byte_pos % tab_size != 0) put_char(composer, ' ');
}

void put_line_number(Composer& composer) {
  char text[line_number_text_capacity];
  const std::size_t length = format_line_number(++composer.line_counter, text);
  put_string(composer, std::string_view(text, length));
}

// Puts the run of plain bytes that starts at p, as put_char would one by
// one, but as far as the cell line has room at a time. Returns the byte after
// the run.
const unsigned char* put_plain_run(Composer& composer, const unsigned char* p) {
  PageCursor& cursor = composer.cursor;
  const int cell_bytes = 2 * composer.settings.line_width;
  const int room = cell_bytes - cursor.byte_pos;
  int length = 1;
  while (length < room && byte_classes[p[length]] == plain) ++length;
  std::memcpy(cursor.write_position, p, static_cast<std::size_t>(length));
  cursor.page_dirty = 1;
  cursor.write_position += length;
  cursor.byte_pos = static_cast<int16_t>(cursor.byte_pos + length);
  if (cursor.byte_pos == cell_bytes) next_line(composer);
  return p + length;
}

// The bytes of one chunk up to its terminating NUL, or up to a NUL of the
// file, which ends the chunk early.
void process_chunk(Composer& composer, const unsigned char* p) {
  const PrintSettings& settings = composer.settings;
  for (;;) {
    const unsigned char b = *p++;
    switch (byte_classes[b]) {
      case plain:
        p = put_plain_run(composer, p - 1);
        break;
      case chunk_end:
        return;
      case tab:
        put_tab(composer);
        break;
      case line_end:
        end_line(composer);
        composer.at_line_start = true;
        break;
      case form_feed:
        if (settings.break_on_form_feed == 1) {
          column_break(composer);
          break;
        }
        [[fallthrough]];
      case control:
        if (settings.caret_controls == 1) {  // 0x01 prints as ^A, 0x1B as ^[
          put_char(composer, '^');
          put_char(composer, static_cast<char>(b + 0x40));
        }
        break;
      case lead:
        // A double-byte character never straddles two cell lines: with at
        // most one byte left the line ends first (markers count, no number).
        if (composer.cursor.byte_pos >= 2 * settings.line_width - 1) end_line(composer);
        put_char(composer, static_cast<char>(b));
        // A byte that is no trail byte (the chunk's NUL too) is left for
        // the byte rules.
        if (is_trail_byte(*p)) put_char(composer, static_cast<char>(*p++));
        break;
    }
  }
}

}  // namespace

std::size_t format_line_number(int64_t number, char (&out)[line_number_text_capacity]) {
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  const std::size_t length = static_cast<std::size_t>(result.ptr - digits);
  std::size_t pos = 0;
  for (std::size_t pad = length; pad < 5; ++pad) out[pos++] = ' ';
  std::memcpy(out + pos, digits, length);
  pos += length;
  std::memcpy(out + pos, " : ", 3);
  return pos + 3;
}

void end_line(Composer& composer) {
  PageCursor& cursor = composer.cursor;
  const PrintSettings& settings = composer.settings;
  *cursor.write_position = '\0';
  // Only the end of the current cell line counts, byte for byte, whatever
  // double-byte characters it holds.
  if (cursor.byte_pos >= 4) {
    const char* last4 = cursor.write_position - 4;
    const bool marker = (settings.break_on_c_marker == 1 && std::memcmp(last4, "/**/", 4) == 0) ||
                        (settings.break_on_asm_marker == 1 &&
                         (ends_with_letters(last4, "PAGE") || ends_with_letters(last4, "SKIP")));
    if (marker) {
      column_break(composer);  // the marker line stays as the column's last
      return;
    }
  }
  next_line(composer);
}

void print_file_banner(Composer& composer) {
  // line_width "■" fill one cell line exactly; the banner starts at byte 0
  // of a cell line, so the cursor moves on by itself.
  for (int i = 0; i < composer.settings.line_width; ++i) put_string(composer, banner_char);
  put_string(composer, composer.current_path);
  put_string(composer, "  ");
  put_string(composer, composer.current_date_text);
  end_line(composer);
  for (int i = 0; i < composer.settings.line_width; ++i) put_string(composer, banner_char);
}

bool print_file(Composer& composer, Console& console, const std::string& open_path) {
  const PrintSettings& settings = composer.settings;
  composer.line_counter = 0;
  composer.at_line_start = true;
  // "印刷中 : %s\n"
  console_text_with_arg(console, "\x88\xf3\x8d\xfc\x92\x86 : ", composer.current_path, "\n");

  TextReader reader;
  // The printer's own file cannot be opened for printing: it grows as it is read.
  if (printer_writes_to(composer.printer, open_path) ||
      !open_text_file(reader, open_path, composer.read_options)) {
    // "【警告】:ファイルを開けません (%s)\n"
    console_text_with_arg(console,
                          "\x81y\x8cx\x8d\x90\x81z:\x83t\x83@\x83"
                          "C\x83\x8b\x82\xf0\x8aJ\x82\xaf\x82\xdc\x82\xb9\x82\xf1 (",
                          composer.current_path, ")\n");
    return false;
  }

  if (settings.header_mode == 1) {
    print_file_banner(composer);
  } else {
    composer.cursor.page_number = 1;  // each file's pages count from 1
  }

  char read_buffer[read_buffer_size];
  while (read_text_chunk(reader, read_buffer, sizeof read_buffer) != 0) {
    // Only a chunk that begins a line gets a number; the rest of a long line
    // and the text after a CR inside a chunk go without one.
    if (settings.line_numbers == 1 && composer.at_line_start) {
      composer.at_line_start = false;
      put_line_number(composer);
    }
    process_chunk(composer, reinterpret_cast<const unsigned char*>(read_buffer));
  }
  close_text_file(reader);

  if (settings.header_mode == 0) {
    finish_output(composer);  // the file's last page; the next file starts a page
  } else {
    column_break(composer);  // the next file starts at the top of the next column
  }
  return true;
}

bool print_file(Composer& composer, Console& console) {
  return print_file(composer, console, std::string(composer.current_path));
}
