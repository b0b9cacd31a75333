#include "long_sequences.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "page_model.h"
#include "stream_parser.h"

namespace {

constexpr unsigned char esc = 0x1B;
constexpr unsigned char fs = 0x1C;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of decimal digits, saturating at number_limit as the parser does.
long value_of(std::string_view digits) {
  long value = 0;
  for (const char c : digits) value = std::min(number_limit, value * 10 + (c - '0'));
  return value;
}

// The ESC parameters: the numbers before the last written anew, the last
// (which more digits may follow) as its value.
std::string shorter_esc_parameters(std::string_view parameters, int unit) {
  if (!std::all_of(parameters.begin(), parameters.end(),
                   [](char c) { return is_digit(c) || c == ';'; })) {
    return ":";  // no number list: every command refuses it, as the whole
  }
  const std::size_t last_start = parameters.rfind(';') + 1;  // 0 without ';'
  const std::string_view last = parameters.substr(last_start);
  const std::string last_text = last.empty() ? "" : std::to_string(value_of(last));
  std::vector<long> values;  // the non-empty numbers before the last
  std::size_t count = 1;     // numbers, the last included
  std::size_t start = 0;
  while (start < last_start) {
    const std::size_t semicolon = parameters.find(';', start);
    ++count;
    if (semicolon > start) values.push_back(value_of(parameters.substr(start, semicolon - start)));
    start = semicolon + 1;
  }
  std::string out;
  if (count <= 4) {  // a command of a few numbers: each number as it stands
    start = 0;
    while (start < last_start) {
      const std::size_t semicolon = parameters.find(';', start);
      if (semicolon > start)
        out += std::to_string(value_of(parameters.substr(start, semicolon - start)));
      out += ';';
      start = semicolon + 1;
    }
    return out + last_text;
  }
  // Only a tab stop list takes more than four numbers: its distinct stops
  // count, and of those beyond the limit the first and whether there are
  // more.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  std::size_t beyond = 0;
  std::size_t kept = 0;
  for (const long value : values) {
    if (static_cast<double>(value) * 400 / unit >= tab_stop_limit && ++beyond > 2) break;
    out += std::to_string(value) + ';';
    ++kept;
  }
  for (std::size_t numbers = kept + 1; numbers < 5; ++numbers) out += ';';
  return out + last_text;
}

std::size_t shorter_esc(char* bytes, std::size_t size, int unit) {
  if (size < 2 || (bytes[1] != 'Q' && bytes[1] != '[')) return size;
  std::size_t end = 2;
  while (end < size && static_cast<unsigned char>(bytes[end]) >= 0x30 &&
         static_cast<unsigned char>(bytes[end]) <= 0x3F) {
    ++end;
  }
  const std::string parameters = shorter_esc_parameters(std::string_view(bytes + 2, end - 2), unit);
  // Intermediates: a command has one; two or more never match.
  const std::size_t intermediates = std::min<std::size_t>(size - end, 2);
  std::memmove(bytes + 2 + parameters.size(), bytes + end, intermediates);
  std::memcpy(bytes + 2, parameters.data(), parameters.size());
  return 2 + parameters.size() + intermediates;
}

// The FS number after its first byte, more than eleven digits: eleven of
// the same value (leading zero digits 0x20), so that with the first byte
// it saturates exactly when the whole does. A byte that is no leading
// digit makes it no number, as 0x00 does.
std::size_t shorter_fs(char* bytes, std::size_t size) {
  constexpr std::size_t digits = 11;
  if (size < 3 + digits + 1) return size;
  const std::string_view rest(bytes + 3, size - 3);
  std::string out;
  if (!std::all_of(rest.begin(), rest.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x6F;
      })) {
    out = std::string(1, '\0');
  } else {
    long value = 0;
    for (const char c : rest) {
      value = std::min(number_limit, value * 10 + (static_cast<unsigned char>(c) - 0x20));
    }
    const std::string text = std::to_string(value);
    out.assign(digits - text.size(), '\x20');
    for (const char c : text) out += static_cast<char>(0x20 + (c - '0'));
  }
  std::memcpy(bytes + 3, out.data(), out.size());
  return 3 + out.size();
}

}  // namespace

std::size_t shorten_unfinished_sequence(char* bytes, std::size_t size, int unit) {
  if (size == 0) return size;
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == esc) return shorter_esc(bytes, size, unit);
  if (first == fs && size >= 2 && bytes[1] != ']') return shorter_fs(bytes, size);
  return size;
}
