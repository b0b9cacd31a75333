#include "text/utf8_check.h"

bool is_valid_utf8(std::string_view text) {
  Utf8Check check;
  for (char byte : text) {
    check.take(static_cast<unsigned char>(byte));
    if (!check.valid) return false;
  }
  return check.complete();
}
