/*
 * Measures the formatted text in one pass, then writes it in a second.
 */
#include "text/format_bytes.h"

#include <cstdarg>
#include <cstdio>

std::string format_bytes(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (length > 0) {
    // One more for the NUL that vsnprintf writes.
    out.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return out;
}
