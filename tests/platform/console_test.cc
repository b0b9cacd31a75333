/*
 * Checks console output and the wait for a key. Text goes to streams in memory, where the tests
 * compare bytes with and without the conversion to UTF-8, and control bytes in caret form when the
 * stream counts as a terminal. The key wait runs against pipes and pseudo-terminals: the test
 * holds the master side and acts as the user, while a thread or a forked child waits on the slave
 * side. Those tests send a key or a signal only after the terminal has left echo and canonical
 * mode, and afterwards compare its settings with those saved before. The last test follows a
 * failed write through the flush.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "cli/screens.h"
#include "support/test_support.h"

namespace {

// A console writing into memory with the conversion of a UTF-8 locale.
class Utf8MemoryConsole {
 public:
  Utf8MemoryConsole() {
    // The stream keeps the addresses of buffer_ and size_ and updates both when it is flushed or
    // closed. The object must therefore stay at one place in memory while the stream is open.
    console_.out = open_memstream(&buffer_, &size_);
    console_.input_fd = -1;
    console_.utf8 = true;
  }
  ~Utf8MemoryConsole() {
    // The stream is closed first, because closing flushes it and may still move the buffer. The
    // memory then belongs to this class and is released with free.
    std::fclose(console_.out);
    std::free(buffer_);
  }
  Console& console() { return console_; }
  std::string text() {
    // Without the flush, buffer_ and size_ would still describe an earlier state of the stream, or
    // nothing at all.
    std::fflush(console_.out);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  Console console_;
};

// Both ends of a pipe, where -1 marks an end that is closed or handed over. The close functions
// can be called again without harm, so a test may close an end early and leave the rest to the
// destructor.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
};

// Everything readable from fd within timeout_ms, without blocking longer.
std::string read_available(int fd, int timeout_ms) {
  std::string bytes;
  pollfd p{fd, POLLIN, 0};
  // Ends on a timeout, and also on a hangup with nothing left to read, when poll returns without
  // POLLIN.
  while (poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN) != 0) {
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    // Only the first poll may wait; after that the loop takes what is already there, so a slow
    // writer cannot stretch the call by one timeout per chunk.
    timeout_ms = 0;
  }
  return bytes;
}

// A pseudo-terminal whose slave side stands in for the user's terminal.
struct PseudoTerminal {
  int master = -1;
  int slave = -1;
  // A constructor cannot use the fatal ASSERT macros, so a failure is only recorded here and the
  // descriptors stay at -1.
  PseudoTerminal() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~PseudoTerminal() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  termios settings() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  // True once the key wait has turned echo and canonical input off.
  bool wait_for_raw_mode() const {
    // Polls for about five seconds. That is shorter than the ten-second alarm in the child
    // processes, so a wait that never starts is noticed here before the alarm fires.
    for (int i = 0; i < 500; ++i) {
      if ((settings().c_lflag & (ECHO | ICANON)) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// Compares the flag words and the two control characters that govern reads without canonical
// input, VMIN and VTIME.
void expect_same_terminal_settings(const termios& before, const termios& after) {
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_oflag, after.c_oflag);
  EXPECT_EQ(before.c_cc[VMIN], after.c_cc[VMIN]);
  EXPECT_EQ(before.c_cc[VTIME], after.c_cc[VTIME]);
}

}  // namespace

TEST(ConsoleText, CLocaleWritesEveryByteAsItStands) {
  test::MemoryConsole console;
  // Own text, including a byte no code page maps, and an outside argument.
  console_text(console.console(), "\x88\xf3\x8d\xfc\x92\x86 : \x80\n");
  console_text_with_arg(console.console(), "(", "\xe3\x83\x86\x83\x65", ")");
  EXPECT_TRUE(
      test::same_bytes("\x88\xf3\x8d\xfc\x92\x86 : \x80\n(\xe3\x83\x86\x83\x65)", console.text()));
}

TEST(ConsoleReason, GoesToStandardErrorAsOneLineAndLeavesStandardOutputAlone) {
  test::MemoryConsole console;
  console_text(console.console(), "\x88\xf3\x8d\xfc\x92\x86\n");
  // The program name, the colon and the line end are added by console_reason; callers pass the
  // bare message.
  console_reason(console.console(), "'-R11': columns are 1 to 10");
  EXPECT_EQ("formprnt: '-R11': columns are 1 to 10\n", console.reasons());
  EXPECT_TRUE(test::same_bytes("\x88\xf3\x8d\xfc\x92\x86\n", console.text()));
}

// On a terminal the bytes from outside go in the caret form, on standard
// output and in the reasons; own text, and every byte to a file or a pipe,
// as it stands.
TEST(ConsoleRaw, ControlBytesFromOutsideGoInCaretFormToATerminalOnly) {
  // The length is given because the name contains a NUL, at which a plain C string would end. The
  // caret form flips bit 0x40, so 0x1b becomes "^[" and 0x7f becomes "^?"; bytes from 0x80 up stay
  // as they are, which keeps multibyte names readable.
  const std::string name = std::string("a\x1b]0;T\x07\x7f\x00\x1f\x80\xe3\x81\x82~.c", 17);
  const std::string shown = "a^[]0;T^G^?^@^_\x80\xe3\x81\x82~.c";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "file");
    test::MemoryConsole console;
    console.console().out_terminal = terminal;
    console.console().err_terminal = terminal;
    console_text_with_arg(console.console(), "\x1b[own ", name, "\n");
    console_reason(console.console(), "cannot open '" + name + "'");
    // The escape byte in the program's own text reaches the terminal unchanged; only the outside
    // argument is rewritten.
    EXPECT_TRUE(test::same_bytes("\x1b[own " + (terminal ? shown : name) + "\n", console.text()));
    EXPECT_TRUE(test::same_bytes("formprnt: cannot open '" + (terminal ? shown : name) + "'\n",
                                 console.reasons()));
  }
  test::MemoryConsole console;
  console.console().out_terminal = true;
  // A line feed is shown as "^J" too, so outside text cannot start a new line on the terminal.
  // Again the explicit length of 10 keeps the leading NUL.
  console_raw(console.console(), std::string("\x00\x01\x0a\x1b\x1f\x20\x7e\x7f\xff\x40", 10));
  EXPECT_EQ(console.text(), "^@^A^J^[^_ ~^?\xff@");
}

TEST(ConsoleText, Utf8LocaleShowsTheUsageScreenAsJapaneseText) {
  Utf8MemoryConsole console;
  show_usage_screen(console.console());
  const std::string expected =
      test::read_file(std::string(FORMPRNT_SOURCE_DIR) + "/tests/golden/screens/usage_screen.txt");
  EXPECT_TRUE(test::same_bytes(expected, console.text()));
}

// The program's own text is converted from Shift_JIS, but the argument is copied byte for byte.
// The Shift_JIS path therefore stays Shift_JIS in the middle of a UTF-8 line.
TEST(ConsoleText, Utf8LocalePassesArgumentsUnchanged) {
  struct Case {
    const char* name;
    std::string arg;
  };
  const Case cases[] = {
      {"utf8_path", "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf/\xe8\xa1\xa8.txt"},  // データ/表.txt
      {"shift_jis_path", "\x83\x66\x81[\x83^/\x95\\.TXT"},                // the same in CP932
      {"ascii", "*.DOC"},
  };
  // 該当するファイルが無い (%s)
  const std::string before = test::sjis("該当するファイルが無い (");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8MemoryConsole console;
    console_text_with_arg(console.console(), before, c.arg, ")");
    EXPECT_TRUE(test::same_bytes("該当するファイルが無い (" + c.arg + ")", console.text()));
  }
}

// Each byte that cannot be converted becomes U+FFFD, the bytes ef bf bd, and conversion resumes
// with the next byte. A lead byte before a blank is replaced alone and the blank survives.
TEST(ConsoleText, Utf8LocaleMarksBytesThatDoNotConvert) {
  struct Case {
    const char* name;
    std::string own_text;
    std::string expected;
  };
  const Case cases[] = {
      {"unmapped_single_byte", "A\x80Z", "A\xef\xbf\xbdZ"},
      {"lead_byte_at_the_end", "A\x81", "A\xef\xbf\xbd"},
      {"lead_byte_before_a_blank", "\x81 x", "\xef\xbf\xbd x"},
      {"after_a_bad_byte_conversion_goes_on", "\xfd\x88\xf3", "\xef\xbf\xbd\xe5\x8d\xb0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8MemoryConsole console;
    console_text(console.console(), c.own_text);
    EXPECT_TRUE(test::same_bytes(c.expected, console.text()));
  }
}

TEST(ConsoleText, Utf8LocaleConvertsLongTextWhole) {
  // Longer than any one conversion buffer: 3000 characters of two bytes
  // become 9000 bytes.
  std::string own;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    own += "\x88\xf3";  // 印
    expected += "\xe5\x8d\xb0";
  }
  Utf8MemoryConsole console;
  console_text(console.console(), own);
  EXPECT_TRUE(test::same_bytes(expected, console.text()));
}

TEST(KeyWait, EndOfInputEndsTheWaitAtOnce) {
  Pipe input;
  input.close_write();
  test::MemoryConsole console;
  console.console().input_fd = input.read_end;
  console_key_wait(console.console());  // would block forever if it waited for more
  SUCCEED();
}

TEST(KeyWait, InputThatIsNoTerminalIsNotRead) {
  Pipe input;
  // Two bytes fit into the pipe's own buffer, so this write returns although nobody is reading
  // yet.
  ASSERT_EQ(write(input.write_end, "xy", 2), 2);
  input.close_write();
  test::MemoryConsole console;
  console.console().input_fd = input.read_end;
  console_key_wait(console.console());
  EXPECT_EQ(read_available(input.read_end, 0), "xy");
}

// "formprnt O | head -3" typed at a terminal: the output goes to a pipe,
// and nobody sees the prompt there.
TEST(KeyWait, OutputThatIsNoTerminalDoesNotWaitForTheTerminal) {
  PseudoTerminal pty;
  const termios before = pty.settings();
  Pipe output;
  Console console;
  console.out = fdopen(output.write_end, "w");
  ASSERT_NE(console.out, nullptr);
  output.write_end = -1;  // the stream owns it now
  console.input_fd = pty.slave;
  // The line end matters: the terminal is still in canonical mode, where the slave side gets input
  // only as whole lines. Without it the last check could not find the key again.
  ASSERT_EQ(write(pty.master, "k\n", 2), 2);
  console_text(console, "prompt");
  console_key_wait(console);  // would block without a key if it waited
  std::fclose(console.out);
  EXPECT_EQ(read_available(output.read_end, 0), "prompt");
  expect_same_terminal_settings(before, pty.settings());
  EXPECT_EQ(read_available(pty.slave, 200), "k\n") << "the key was taken";
}

// The console of a program run at a terminal: standard output on it too.
std::FILE* terminal_output(const PseudoTerminal& pty) {
  // The stream gets a duplicate descriptor, so that closing it leaves pty.slave open for reading
  // the settings afterwards.
  return fdopen(dup(pty.slave), "w");
}

TEST(KeyWait, TerminalKeyIsNotEchoedAndSettingsAreRestored) {
  PseudoTerminal pty;
  const termios before = pty.settings();
  // Both flags must be on at the start; otherwise wait_for_raw_mode would succeed at once and the
  // comparison at the end would prove nothing.
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  ASSERT_NE(before.c_lflag & ICANON, 0u);

  Console console;
  console.out = terminal_output(pty);
  ASSERT_NE(console.out, nullptr);
  console.input_fd = pty.slave;
  console_text(console, "prompt");

  struct sigaction interrupt_before {};
  sigaction(SIGINT, nullptr, &interrupt_before);
  // The wait blocks until a key comes, so it runs in its own thread while this one plays the user.
  std::thread waiter([&] { console_key_wait(console); });
  const bool raw = pty.wait_for_raw_mode();
  // The prompt is out before the program waits.
  const std::string shown = read_available(pty.master, 1000);
  // Sent only after the mode has changed, as the terminal itself would echo a key that arrived
  // earlier. No line end is needed, because canonical input is off by now.
  ASSERT_EQ(write(pty.master, "k", 1), 1);
  waiter.join();
  std::fclose(console.out);

  EXPECT_TRUE(raw) << "echo and canonical input were not turned off";
  EXPECT_EQ(shown, "prompt");
  // Echoed characters would come back on the master side; the prompt has been read already, so
  // anything found here is an echo.
  EXPECT_EQ(test::escaped(read_available(pty.master, 200)), "") << "the key was echoed";
  expect_same_terminal_settings(before, pty.settings());
  struct sigaction interrupt_after {};
  sigaction(SIGINT, nullptr, &interrupt_after);
  EXPECT_EQ(interrupt_after.sa_handler, interrupt_before.sa_handler)
      << "the handler of the wait was left installed";
}

TEST(KeyWait, TerminalIsRestoredWhenASignalEndsTheWait) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    PseudoTerminal pty;
    const termios before = pty.settings();
    // The signal is meant to end the whole process, so the wait runs in a child and the test reads
    // the cause of death from its status.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Whatever the test runner ignores, the wait sees default signals.
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      // Limits a wait that the signal fails to end: the child then dies of SIGALRM, waitpid
      // returns, and the check of the signal number fails instead of the test hanging.
      alarm(10);
      Console console;
      console.out = terminal_output(pty);
      console.input_fd = pty.slave;
      console_key_wait(console);
      // _exit skips the exit handlers and stream buffers that the child inherited from the test
      // runner.
      _exit(0);  // a key arrived: the test never sends one
    }
    const bool raw = pty.wait_for_raw_mode();
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(raw);
    // The child must die of the signal itself, not exit with a code, so that its parent can see
    // what ended it.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    // The settings belong to the terminal and outlive the child, so a mode left changed would
    // still be visible here.
    expect_same_terminal_settings(before, pty.settings());
  }
}

TEST(KeyWait, SignalTheProcessIgnoresDoesNotEndTheWait) {
  PseudoTerminal pty;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGINT, SIG_IGN);  // as for a job started in the background
    alarm(10);
    Console console;
    console.out = terminal_output(pty);
    console.input_fd = pty.slave;
    console_key_wait(console);
    _exit(0);
  }
  const bool raw = pty.wait_for_raw_mode();
  kill(child, SIGINT);
  // Gives the signal time to act before the key arrives; without the pause the key could end the
  // wait first and hide a wrong reaction.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(write(pty.master, "k", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(raw);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  // Status 0 is reached only past console_key_wait, so the key ended the wait and not the signal
  // or the alarm.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Console, WriteThatFailsInTheBufferIsSeenAtTheFlushAndStays) {
  Console console;
  // Opening /dev/full succeeds, but each write to it fails for lack of space. The short line stays
  // in the stream's buffer, so the error can appear only when the buffer is flushed.
  console.out = std::fopen("/dev/full", "wb");
  ASSERT_NE(console.out, nullptr);
  console_text(console, "a line that waits in the buffer\n");
  EXPECT_FALSE(console.write_failed);
  console_flush(console);
  EXPECT_TRUE(console.write_failed);
  console_flush(console);  // nothing left to write; the failure is not forgotten
  EXPECT_TRUE(console.write_failed);
  std::fclose(console.out);
}
