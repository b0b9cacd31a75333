// The line numbers the composer puts in front of source lines (-N): the
// text "%5ld : " of a number, and that text counted on from line to line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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
