/*
 * Both functions feed a Utf8Check byte by byte and stop at the first invalid one.
 */
#include "text/utf8_check.h"

bool is_valid_utf8(std::string_view text) {
  Utf8Check check;
  for (char byte : text) {
    check.take(static_cast<unsigned char>(byte));
    if (!check.valid) return false;
  }
  return check.complete();
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  Utf8Check check;
  std::size_t i = at;
  // needed is 0 before the first byte too, so the test comes after it.
  do {
    if (i == text.size()) return 0;
    check.take(static_cast<unsigned char>(text[i++]));
    if (!check.valid) return 0;
  } while (check.needed > 0);
  return i - at;
}
