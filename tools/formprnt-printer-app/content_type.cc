/*
 * Matches the fixed signatures first, then takes NUL-free bytes as text; empty input gives
 * nullptr. Each size test stands before its memcmp, so a short header is not overread.
 */
#include "content_type.h"

#include <cstring>

const char* type_of_content(const unsigned char* header, std::size_t size) {
  static constexpr char stream_start[] = "\x11\x1c\x5d\x1bQ400!A";
  constexpr std::size_t stream_start_size = sizeof(stream_start) - 1;
  if (size >= stream_start_size && std::memcmp(header, stream_start, stream_start_size) == 0) {
    return "application/x-formprnt";
  }
  if (size >= 4 && std::memcmp(header, "%PDF", 4) == 0) return "application/pdf";
  if (size == 0 || std::memchr(header, 0, size) != nullptr) return nullptr;
  return "text/plain";
}
