#include <iconv.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"

namespace {

// Converts code page 932 to UTF-8. A byte that does not convert is written
// as it stands, so nothing of a message is ever lost.
void write_converted(std::FILE* out, std::string_view text) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fwrite(text.data(), 1, text.size(), out);
    return;
  }
  std::string result;
  result.resize(text.size() * 3 + 8);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* dst = result.data();
  size_t out_left = result.size();
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) {
      // An unconvertible or truncated byte: keep it and go on after it.
      if (out_left == 0) break;
      *dst++ = *in++;
      --in_left;
      --out_left;
    }
  }
  iconv_close(cd);
  std::fwrite(result.data(), 1, result.size() - out_left, out);
}

}  // namespace

void console_text(Console& console, std::string_view cp932_text) {
  if (console.utf8) {
    write_converted(console.out, cp932_text);
  } else {
    std::fwrite(cp932_text.data(), 1, cp932_text.size(), console.out);
  }
}

void console_raw(Console& console, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), console.out);
}

void console_text_with_arg(Console& console, std::string_view before, std::string_view arg,
                           std::string_view after) {
  console_text(console, before);
  console_raw(console, arg);
  console_text(console, after);
}

void console_flush(Console& console) { std::fflush(console.out); }

void console_key_wait(Console& console) {
  console_flush(console);
  unsigned char key = 0;
  termios saved{};
  if (isatty(console.input_fd) && tcgetattr(console.input_fd, &saved) == 0) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(console.input_fd, TCSANOW, &raw);
    [[maybe_unused]] ssize_t n = read(console.input_fd, &key, 1);
    tcsetattr(console.input_fd, TCSANOW, &saved);
  } else {
    [[maybe_unused]] ssize_t n = read(console.input_fd, &key, 1);
  }
}
