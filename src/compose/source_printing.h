// Source file printing: one text file into the page image, with line
// numbers, tabs, control characters, Shift-JIS double-byte characters (never
// split across two cell lines), form feeds and the break markers that end a
// column. Reading the file is the text reader's; sending pages, the output's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "compose/page_image.h"
#include "platform/console.h"
#include "text/shift_jis.h"

// A chunk is at most read_buffer_size - 1 bytes of the file, ending after
// its first LF.
inline constexpr std::size_t read_buffer_size = 1024;

// Room for the longest line-number text: 19 digits of an int64_t and " : ".
inline constexpr std::size_t line_number_text_capacity = 24;
// "%5ld : ": the number right-aligned in five positions, wider when it needs
// more, then " : ". Returns the length written to out (no NUL).
std::size_t format_line_number(int64_t number, char (&out)[line_number_text_capacity]);

// The line-number text of a file as format_line_number gives it, kept from
// one line to the next: counting on costs an increment of the decimal
// digits instead of a conversion. Starts at line 1. The composer takes the
// text of a line and counts on at once, so that the bytes of the next text
// are long written when they are read as a whole.
struct LineNumberText {
  // The text is bytes[begin..line_number_text_capacity); blanks follow, so
  // that 16 bytes can be read from any begin.
  char bytes[line_number_text_capacity + 16];
  std::size_t begin = 0;
  std::size_t first_digit = 0;

  LineNumberText();
  std::string_view text() const {
    return std::string_view(bytes + begin, line_number_text_capacity - begin);
  }
  // Counts on by one. (Nine times in ten only the last digit changes.)
  void count_on() {
    char& last = bytes[line_number_text_capacity - 4];
    if (last != '9') {
      ++last;
    } else {
      carry();
    }
  }

 private:
  void carry();  // counts on from a last digit 9
};

// Ends the source line in the page image: a cell line ending in "/**/",
// "PAGE" or "SKIP" (the last two in any case) ends its column when that
// break is on; any other ends just the line.
void end_line(Composer& composer);

// A path as the paper shows it (the page heading of header mode 0, the file
// banner of header mode 1): in a UTF-8 locale a UTF-8 path converted to code
// page 932, then every control byte (below 0x20) as '^' and the byte plus
// 0x40, whatever -Z says, so that no file name reaches the printer as a
// control sequence, a form feed or a line end.
std::string path_for_paper(std::string_view path, bool utf8_locale);

// The file banner of header mode 1: a cell line of "■", the path and date
// (cut at the byte where the cell line ends), another cell line of "■".
void print_file_banner(Composer& composer);

// Prints the file named by composer.current_path, which is also what the
// console shows (the paper shows path_on_paper); open_path is the name to open it by (the same
// path with its directory separators as the system wants them). Writes
// "印刷中 : %s" first. Returns false when the file cannot be opened: the
// warning is then on the console and nothing of the file is on paper or in
// the cursor. A read error ends the file as its end would and is not
// reported.
bool print_file(Composer& composer, Console& console, const std::string& open_path);
bool print_file(Composer& composer, Console& console);
