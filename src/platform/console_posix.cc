#include <errno.h>
#include <iconv.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>

#include "platform/console.h"

namespace {

// U+FFFD, written for a byte of own text that does not convert, so the
// console stream stays valid UTF-8 and the place of the byte still shows.
constexpr std::string_view replacement_character = "\xef\xbf\xbd";

// One descriptor for the whole process: opened on the first converted
// write and released with the process. CP932 to UTF-8 keeps no shift
// state, and each write resets it anyway.
iconv_t cp932_to_utf8() {
  static const iconv_t descriptor = iconv_open("UTF-8", "CP932");
  return descriptor;
}

// Converts code page 932 to UTF-8 through a bounded buffer, any length of
// text in pieces. A byte that does not convert (or a lead byte at the end
// of the text) becomes U+FFFD and the conversion goes on after it.
void write_converted(std::FILE* out, std::string_view text) {
  const iconv_t cd = cp932_to_utf8();
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fwrite(text.data(), 1, text.size(), out);
    return;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::array<char, 1024> buffer;
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  while (in_left > 0) {
    char* dst = buffer.data();
    size_t out_left = buffer.size();
    const size_t result = iconv(cd, &in, &in_left, &dst, &out_left);
    const int error = errno;
    std::fwrite(buffer.data(), 1, buffer.size() - out_left, out);
    if (result == static_cast<size_t>(-1) && error != E2BIG) {
      std::fwrite(replacement_character.data(), 1, replacement_character.size(), out);
      ++in;
      --in_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

// Writes bytes from outside the program; to a terminal each control byte
// (below 0x20, and 0x7F) in the caret form: '^' and the byte plus 0x40,
// "^?" for 0x7F. Allocates nothing, so a report of no memory can use it.
void write_outside_bytes(std::FILE* out, std::string_view bytes, bool terminal) {
  if (!terminal) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    return;
  }
  std::size_t plain = 0;  // bytes[plain..i) not yet written
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto value = static_cast<unsigned char>(bytes[i]);
    if (value >= 0x20 && value != 0x7F) continue;
    std::fwrite(bytes.data() + plain, 1, i - plain, out);
    const char shown[2] = {'^', static_cast<char>(value ^ 0x40)};  // ESC as ^[, DEL as ^?
    std::fwrite(shown, 1, sizeof shown, out);
    plain = i + 1;
  }
  std::fwrite(bytes.data() + plain, 1, bytes.size() - plain, out);
}

// The key wait changes the terminal; a signal that ends the process in
// the middle of it must not leave the terminal without echo. These hold
// what the handlers need, set only while the terminal is changed.
constexpr std::array<int, 4> restoring_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile sig_atomic_t saved_terminal_fd = -1;
termios saved_terminal{};

extern "C" void restore_terminal_and_reraise(int signal_number) {
  if (saved_terminal_fd >= 0) tcsetattr(saved_terminal_fd, TCSANOW, &saved_terminal);
  // Ends the process as the signal would have without us: the default
  // action, taken once this handler returns and the signal is unblocked.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

// Reads one byte, again after an interruption; end of input or an error
// ends the read.
void read_one_byte(int fd) {
  unsigned char key = 0;
  while (read(fd, &key, 1) < 0 && errno == EINTR) {
  }
}

void wait_for_terminal_key(int fd, const termios& saved) {
  saved_terminal = saved;
  saved_terminal_fd = fd;
  std::array<struct sigaction, restoring_signals.size()> previous{};
  std::array<bool, restoring_signals.size()> installed{};
  for (size_t i = 0; i < restoring_signals.size(); ++i) {
    if (sigaction(restoring_signals[i], nullptr, &previous[i]) != 0) continue;
    // A signal the process ignores stays ignored.
    if (previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_reraise;
    sigemptyset(&action.sa_mask);
    for (int other : restoring_signals) sigaddset(&action.sa_mask, other);
    installed[i] = sigaction(restoring_signals[i], &action, nullptr) == 0;
  }

  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
  read_one_byte(fd);
  // A key can send several bytes (an arrow key, a UTF-8 character); the
  // rest of them must not reach whatever reads the terminal next.
  tcflush(fd, TCIFLUSH);
  tcsetattr(fd, TCSANOW, &saved);

  for (size_t i = 0; i < restoring_signals.size(); ++i) {
    if (installed[i]) sigaction(restoring_signals[i], &previous[i], nullptr);
  }
  saved_terminal_fd = -1;
}

}  // namespace

// Keeps the system's reason for the first failed write to standard output.
void note_failure(Console& console) {
  if (!console.write_failed && std::ferror(console.out)) {
    console.write_error = errno;
    console.write_failed = true;
  }
}

void console_text(Console& console, std::string_view cp932_text) {
  if (console.utf8) {
    write_converted(console.out, cp932_text);
  } else {
    std::fwrite(cp932_text.data(), 1, cp932_text.size(), console.out);
  }
  note_failure(console);
}

void console_raw(Console& console, std::string_view bytes) {
  write_outside_bytes(console.out, bytes, console.out_terminal);
  note_failure(console);
}

void console_text_with_arg(Console& console, std::string_view before, std::string_view arg,
                           std::string_view after) {
  console_text(console, before);
  console_raw(console, arg);
  console_text(console, after);
}

void console_reason(Console& console, std::string_view reason) {
  // Standard output first, so a reason never overtakes the message it
  // explains when both go to one terminal or file.
  console_flush(console);
  constexpr std::string_view prefix = "formprnt: ";
  std::fwrite(prefix.data(), 1, prefix.size(), console.err);
  // The reason's own words hold no control byte: only outside bytes change.
  write_outside_bytes(console.err, reason, console.err_terminal);
  std::fputc('\n', console.err);
  std::fflush(console.err);
}

void console_flush(Console& console) {
  errno = 0;
  if (std::fflush(console.out) != 0 || std::ferror(console.out)) {
    if (!console.write_failed) console.write_error = errno;
    console.write_failed = true;
  }
}

void console_key_wait(Console& console) {
  console_flush(console);
  // Someone reads the screen and can press a key only when both ends are a
  // terminal: "formprnt O | less" and a run fed from a pipe go straight on.
  const int out_fd = fileno(console.out);
  termios saved{};
  if (out_fd >= 0 && isatty(out_fd) && isatty(console.input_fd) &&
      tcgetattr(console.input_fd, &saved) == 0) {
    wait_for_terminal_key(console.input_fd, saved);
  }
}
