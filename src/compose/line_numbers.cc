#include "compose/line_numbers.h"

#include <charconv>
#include <cstring>

LineNumberText::LineNumberText() {
  std::memset(bytes, ' ', sizeof bytes);
  std::memcpy(bytes + line_number_text_capacity - 3, " : ", 3);
  first_digit = line_number_text_capacity - 4;
  bytes[first_digit] = '1';
  begin = first_digit - 4;
}

void LineNumberText::carry() {
  // The digits end just before " : "; a carry out of the first digit turns
  // the blank in front of it into a new digit 1.
  // (Twenty digits and more are out of reach of any count of lines; the
  // first byte is never written past.)
  std::size_t i = line_number_text_capacity - 4;
  while (i > first_digit && bytes[i] == '9') bytes[i--] = '0';
  if (bytes[i] != '9') {
    ++bytes[i];
  } else if (i > 0) {
    bytes[i] = '0';
    first_digit = --i;
    bytes[i] = '1';
    if (first_digit < begin) begin = first_digit;
  }
}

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
