// The built binary on a pseudo-terminal: "formprnt O" waits for a key with
// echo and canonical input off; a signal that ends it there must leave the
// terminal as it found it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace {

// Reads the terminal's output until it holds text or time runs out.
bool read_until(int master, const std::string& text, std::string& seen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[4096];
  while (seen.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool wait_for_raw_mode(int terminal) {
  for (int i = 0; i < 500; ++i) {
    termios t{};
    if (tcgetattr(terminal, &t) == 0 && (t.c_lflag & (ECHO | ICANON)) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(KeyWaitE2e, SignalDuringOptionsScreenWaitRestoresTheTerminal) {
  // A pseudo-terminal's own defaults: echo and canonical input on.
  termios cooked{};
  {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave, &cooked), 0);
    close(master);
    close(slave);
  }
  ASSERT_EQ(cooked.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
  const std::string prompt = test::sjis("何かキーを押して下さい");

  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    test::TempDir dir;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, &cooked, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      alarm(10);  // a key never comes
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      char program[] = FORMPRNT_BINARY;
      char function[] = "O";
      char* argv[] = {program, function, nullptr};
      char lc_all[] = "LC_ALL=C";
      char tz[] = "TZ=UTC";
      char* envp[] = {lc_all, tz, nullptr};
      execve(program, argv, envp);
      _exit(127);
    }
    // The parent's own view of the terminal, kept open after the child ends.
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    std::string seen;
    const bool prompted = read_until(master, prompt, seen);
    const bool raw = wait_for_raw_mode(terminal);
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(prompted) << test::escaped(seen);
    EXPECT_TRUE(raw);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], cooked.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], cooked.c_cc[VTIME]);
    close(terminal);
    close(master);
  }
}
