/*
 * Scans a file name pattern for its page number conversion and fills that in without printf. The
 * check, the query and the naming all rest on the same scan: the first passes on its message, the
 * others use the offsets it finds. Nothing is kept between calls, so each one scans again.
 */
#include "png_pattern.h"

#include <cstdlib>

namespace {

// Finds the one conversion: its start and its end (one past the 'd').
// Returns an empty string or the problem.
std::string find_conversion(const std::string& pattern, std::size_t& begin, std::size_t& end) {
  begin = end = std::string::npos;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    // Skipping both signs keeps "%%d" literal text.
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    // The zero flag is not one of the two width digits: "%012d" passes, "%123d" stops at the 3 and
    // is refused.
    if (j < pattern.size() && pattern[j] == '0') ++j;
    const std::size_t digits = j;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && j - digits < 2) ++j;
    if (j >= pattern.size() || pattern[j] != 'd') {
      return "the PNG pattern '" + pattern + "' may hold only %d, %Nd or %0Nd and %%";
    }
    if (begin != std::string::npos) {
      return "the PNG pattern '" + pattern + "' holds more than one page number";
    }
    begin = i;
    end = j + 1;
    i = j;
  }
  return "";
}

std::string unescape_percent(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

}  // namespace

std::string check_png_pattern(const std::string& pattern) {
  if (pattern.empty()) return "--png wants a file name pattern";
  std::size_t begin, end;
  return find_conversion(pattern, begin, end);
}

bool png_pattern_has_number(const std::string& pattern) {
  std::size_t begin, end;
  // Both tests count: "%d%d" is refused with begin already set.
  return find_conversion(pattern, begin, end).empty() && begin != std::string::npos;
}

std::string png_file_name(const std::string& pattern, long number) {
  std::size_t begin, end;
  if (!find_conversion(pattern, begin, end).empty() || begin == std::string::npos) {
    return unescape_percent(pattern);
  }
  // For "p%03d", begin is 1 and end 5, giving "03".
  const std::string width_text = pattern.substr(begin + 1, end - begin - 2);  // "", "3" or "03"
  const bool zeros = !width_text.empty() && width_text[0] == '0';
  const std::size_t width = width_text.empty() ? 0 : std::strtoul(width_text.c_str(), nullptr, 10);
  std::string digits = std::to_string(number);
  // Longer numbers stay whole, and the test keeps the unsigned subtraction from wrapping.
  if (digits.size() < width) digits.insert(0, width - digits.size(), zeros ? '0' : ' ');
  return unescape_percent(pattern.substr(0, begin)) + digits +
         unescape_percent(pattern.substr(end));
}
