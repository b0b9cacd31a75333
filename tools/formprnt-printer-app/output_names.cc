#include "output_names.h"

#include <fcntl.h>
#include <iconv.h>

#include <cerrno>


namespace {

// UTF-8 in its standard form: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      const unsigned char low = k == 1 && lead == 0xE0 ? 0xA0 : k == 1 && lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = k == 1 && lead == 0xED ? 0x9F : k == 1 && lead == 0xF4 ? 0x8F : 0xBF;
      if (c < low || c > high) return false;
    }
    i += length;
  }
  return true;
}

// The name read as code page 932 and written as UTF-8, or "" when it is
// not code page 932 either.
std::string cp932_to_utf8(std::string_view name) {
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in(name);
  std::string out(name.size() * 3 + 4, '\0');
  char* in_ptr = in.data();
  size_t in_left = in.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  const size_t result = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1) || in_left != 0) return "";
  out.resize(out.size() - out_left);
  return out;
}

bool replaced_ascii(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '*' || c == '?';
}

}  // namespace

std::string safe_file_name(std::string_view name, std::size_t max_bytes) {
  std::string text(name);
  if (!is_valid_utf8(text)) {
    text = cp932_to_utf8(name);
    if (text.empty()) {
      text = std::string(name);
      for (char& c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '_';
      }
    }
  }
  for (char& c : text) {
    if (replaced_ascii(static_cast<unsigned char>(c))) c = '_';
  }
  if (text.size() > max_bytes) {
    size_t end = max_bytes;
    // Back to the start of the character the cut falls in.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  // A name that starts with a dot is hidden: formprnt does not list it.
  for (char& c : text) {
    if (c != '.') break;
    c = '_';
  }
  if (text.empty()) text = "untitled";
  return text;
}

int create_unique_file(const std::string& folder, const std::string& name,
                       const std::string& extension, std::string& path) {
  for (int number = 1; number < 10000; ++number) {
    path = folder + "/" + name + (number == 1 ? "" : " (" + std::to_string(number) + ")") +
           extension;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}
