// The built binary against a system that works against it: a file system
// whose reads fail part way, memory that runs out, listed files swapped for
// a FIFO or a device before their turn, names made to steer a terminal, and
// a search path whose relative entries lead to the folder being printed.
// Each compares the console bytes, the reasons on standard error, the
// printer bytes and the exit status exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace {

using test::count_line;
using test::default_summary;
using test::final_line;
using test::mode_line;
using test::printing;
using test::setup_lines;
using test::sjis;
using test::title;

// "【警告】:ファイルを開けません (%s)"
std::string open_warning(const std::string& path) {
  return sjis("【警告】:ファイルを開けません (") + path + ")\n";
}

std::string make_script(const test::TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.write(name, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// Starts a program with the test's environment, standard output and error
// into log; returns its PID, or -1.
pid_t start(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Waits for pid up to the given time; true when it has ended.
bool ended_within(pid_t pid, std::chrono::milliseconds time) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// MOUNT/FAIL.TXT: the bytes of a backing file, whose reads fail with EIO
// from fail_at on (failing_fs.py). Mounted in the constructor; unmounted,
// and its process ended by its PID, in the destructor, so a test that fails
// leaves no mount behind.
class FailingMount {
 public:
  FailingMount(const test::TempDir& dir, const std::string& backing, long fail_at)
      : mountpoint_(dir.file("MNT")), log_(dir.file("fuse.log")) {
    dir.mkdir("MNT");
    if (access("/dev/fuse", R_OK | W_OK) != 0 || access("/usr/bin/python3", X_OK) != 0) {
      why_not_ = "no /dev/fuse or no /usr/bin/python3";
      return;
    }
    pid_ = start({"/usr/bin/python3", FORMPRNT_SOURCE_DIR "/tests/e2e/failing_fs.py", backing,
                  std::to_string(fail_at), mountpoint_},
                 log_);
    if (pid_ < 0) {
      why_not_ = "python3 could not be started";
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat info {};
    while (stat((mountpoint_ + "/FAIL.TXT").c_str(), &info) != 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        why_not_ = "the file system did not mount: " + test::read_file(log_);
        return;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        why_not_ = "the file system did not mount within 10 s: " + test::read_file(log_);
        return;  // the destructor ends the process
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    mounted_ = true;
  }
  ~FailingMount() {
    if (mounted_) {
      for (const char* tool : {"/bin/fusermount3", "/bin/fusermount", "/bin/umount"}) {
        if (access(tool, X_OK) != 0) continue;
        const pid_t unmount = start({tool, std::string(tool) == "/bin/umount" ? "-l" : "-u",
                                     mountpoint_},
                                    log_);
        int status = 0;
        if (unmount > 0 && waitpid(unmount, &status, 0) == unmount && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0) {
          break;
        }
      }
    }
    if (pid_ > 0 && !ended_within(pid_, std::chrono::seconds(5))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  FailingMount(const FailingMount&) = delete;
  FailingMount& operator=(const FailingMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::string mountpoint_;
  std::string log_;
  pid_t pid_ = -1;
  bool mounted_ = false;
  std::string why_not_;
};

std::string numbered_lines(const std::string& text, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%06d ", i);
    lines += number + text + "\n";
  }
  return lines;
}

}  // namespace

// What was read before the error is printed, exactly as the same bytes in
// a file of their own print; the error is named, the next file prints, and
// the run fails. In a UTF-8 locale a read error while the reader still
// decides whether the text is UTF-8 leaves the text as it stands, up to the
// error.
TEST(FailingSystem, ReadErrorEndsTheFileWhereItStoppedAndFailsTheRun) {
  struct Case {
    const char* name;
    std::string text;
    long fail_at;
    const char* locale;
  };
  const std::string utf8_line = "\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\xa8\xe3\x81\x8b\xe3\x81\xaa";  // "漢字とかな"
  const std::vector<Case> cases = {
      {"second_read_fails", numbered_lines("of a text that fails", 20000), 128 * 1024, "C"},
      {"first_read_fails", numbered_lines("never read", 100), 0, "C"},
      {"fails_while_the_text_is_held", numbered_lines(utf8_line, 40000), 128 * 1024, "C.UTF-8"},
      {"fails_while_the_rest_is_checked", numbered_lines(utf8_line, 40000), 512 * 1024,
       "C.UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string backing = dir.write("backing", c.text);
    ASSERT_TRUE(test::set_example_date(backing));
    dir.write("B.TXT", "after\n");
    FailingMount mount(dir, backing, c.fail_at);
    if (!mount.mounted()) GTEST_SKIP() << "FUSE cannot be mounted here: " << mount.why_not();

    const std::vector<std::string> args{"P", "-E", "MNT/FAIL.TXT", "B.TXT"};
    test::RunOptions options = test::with_env({{"LC_ALL", c.locale}});
    options.timeout_seconds = 60;  // a file system that stalls fails the test, not the suite
    const test::RunResult run = test::run_formprnt(dir, args, options);

    // The bytes up to the error in a regular file of the same name and date.
    test::TempDir reference;
    ASSERT_TRUE(test::set_example_date(
        reference.write("MNT/FAIL.TXT", c.text.substr(0, static_cast<std::size_t>(c.fail_at)))));
    reference.write("B.TXT", "after\n");
    const test::RunResult console =
        test::run_formprnt(reference, args, test::with_env({{"LC_ALL", c.locale}}));
    ASSERT_EQ(console.status, 0);
    // As they stand: the printout of the C locale.
    const test::RunResult paper = test::run_formprnt(reference, args);
    ASSERT_EQ(paper.status, 0);

    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(test::same_bytes(console.out, run.out));
    EXPECT_EQ(run.err,
              "formprnt: MNT/FAIL.TXT: cannot read it to its end: Input/output error; printed up "
              "to the error\n");
    EXPECT_TRUE(test::same_bytes(reference.read("prn"), dir.read("prn")));
    EXPECT_NE(dir.read("prn").find("after"), std::string::npos);
  }
}

// A listed file swapped, between the listing and its turn, for a link to
// a device that never ends or for a FIFO that no one writes is refused at
// once: the warning, the reason, the next file, status 1. Before, the first
// read NUL bytes for ever and the second blocked for ever in its open.
TEST(FailingSystem, FileSwappedForADeviceOrAFifoBeforeItsTurnIsRefused) {
  struct Case {
    const char* name;
    std::string swap;  // shell commands run by the set-up command, in the directory
  };
  const std::vector<Case> cases = {
      {"link_to_dev_zero", "rm A.TXT && ln -s /dev/zero A.TXT"},
      {"fifo", "rm A.TXT && mkfifo A.TXT"},
      {"directory", "rm A.TXT && mkdir A.TXT"},
      {"link_to_dev_full", "rm A.TXT && ln -s /dev/full A.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.write("A.TXT", "a\n");
    ASSERT_TRUE(test::set_example_date(dir.write("B.TXT", "b\n")));
    test::RunOptions options;
    options.env = {{"COMSPEC", make_script(dir, "swap.sh", "cd '" + dir.path() + "' && " + c.swap + "\n")}};
    options.timeout_seconds = 20;
    const test::RunResult run = test::run_formprnt(dir, {"P", "A.TXT", "B.TXT"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(test::same_bytes(title + default_summary + setup_lines + mode_line + count_line(2) +
                                     printing("A.TXT") + open_warning("A.TXT") + printing("B.TXT") +
                                     final_line,
                                 run.out));
    EXPECT_EQ(run.err, "formprnt: A.TXT: cannot open it: not a regular file\n");
    // The printout of B.TXT alone.
    test::TempDir reference;
    ASSERT_TRUE(test::set_example_date(reference.write("B.TXT", "b\n")));
    ASSERT_EQ(test::run_formprnt(reference, {"P", "-E", "B.TXT"}).status, 0);
    EXPECT_TRUE(test::same_bytes(reference.read("prn"), dir.read("prn")));
  }
}

// A bare interpreter name is looked up in the absolute entries of PATH
// only: a command.com in the folder being printed is never run through an
// empty entry, "." or a relative one.
TEST(FailingSystem, SetUpCommandNeverComesFromARelativePathEntry) {
  struct Case {
    const char* name;
    std::string path;  // "ABS" stands for the absolute path of the directory's "bin"
    bool runs;
  };
  const std::vector<Case> cases = {
      {"empty_entry_at_the_end", "/usr/bin:/bin:", false},
      {"empty_entry_at_the_start", ":/usr/bin:/bin", false},
      {"empty_entry_between", "/usr/bin::/bin", false},
      {"dot", ".:/usr/bin:/bin", false},
      {"relative", "bin:/usr/bin:/bin", false},
      {"dot_relative", "./bin:/usr/bin:/bin", false},
      {"absolute", "/usr/bin:ABS:/bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    ASSERT_TRUE(test::set_example_date(dir.write("A.C", "a\n")));
    const std::string marker = dir.file("ran");
    const std::string body = "echo \"$0 $1 $2\" > '" + marker + "'\n";
    make_script(dir, "command.com", body);
    make_script(dir, "bin/command.com", body);
    std::string path = c.path;
    if (const std::size_t at = path.find("ABS"); at != std::string::npos) {
      path.replace(at, 3, dir.file("bin"));
    }
    const test::RunResult run = test::run_formprnt(dir, {"P", "A.C"}, test::with_env({{"PATH", path}}));
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(test::same_bytes(title + default_summary + setup_lines + mode_line + count_line(1) +
                                     printing("A.C") + final_line,
                                 run.out));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("ran"),
              c.runs ? dir.file("bin/command.com") + " /c SETUP LST M1 PF D2\n" : "");
  }
}

namespace {

// Everything the terminal shows until the program has ended and closed it;
// a program still going after 20 s is killed.
std::string read_terminal(int master, pid_t child, int& status) {
  std::string seen;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      break;
    }
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      seen.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;  // EIO once the last holder of the terminal has closed it
    }
  }
  waitpid(child, &status, 0);
  return seen;
}

}  // namespace

// A name made to set the window title, clear the screen and turn the text
// red reaches a terminal in the caret form, on standard output and in the
// reasons on standard error; to a pipe it goes as it is.
TEST(FailingSystem, ControlBytesOfNamesReachATerminalInCaretForm) {
  const std::string printed = "a\x1b]0;OWNED\x07\x1b[2J\x1b[31m.txt";
  const std::string printed_shown = "a^[]0;OWNED^G^[[2J^[[31m.txt";
  const std::string swapped = "b\x1b[2J\x7f\x01.txt";  // a FIFO by its turn
  const std::string swapped_shown = "b^[[2J^?^A.txt";
  auto prepare = [&](const test::TempDir& dir) {
    EXPECT_TRUE(test::set_example_date(dir.write(printed, "x\n")));
    dir.write(swapped, "y\n");
    return make_script(dir, "swap.sh",
                       "cd '" + dir.path() + "' && rm b*.txt && mkfifo '" + swapped + "'\n");
  };
  auto console = [&](const std::string& first, const std::string& second) {
    return title + default_summary + setup_lines + mode_line + count_line(2) + printing(first) +
           printing(second) + open_warning(second);
  };
  auto reason = [](const std::string& name) {
    return "formprnt: " + name + ": cannot open it: not a regular file\n";
  };

  {
    SCOPED_TRACE("terminal");
    test::TempDir dir;
    const std::string script = prepare(dir);
    termios raw{};
    cfmakeraw(&raw);  // the bytes as the program wrote them, no CR added
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, &raw, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      std::vector<std::string> env{"LC_ALL=C", "TZ=UTC", "PATH=/usr/bin:/bin",
                                   "FORMPRNT_PRN=" + dir.file("prn"), "COMSPEC=" + script};
      std::vector<char*> envp;
      for (std::string& entry : env) envp.push_back(entry.data());
      envp.push_back(nullptr);
      std::string program = FORMPRNT_BINARY;
      std::string function = "P";
      std::string pattern = "*.txt";
      char* argv[] = {program.data(), function.data(), pattern.data(), nullptr};
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    int status = -1;
    const std::string seen = read_terminal(master, child, status);
    close(master);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Standard error is the same terminal: the reason follows the warning.
    EXPECT_TRUE(test::same_bytes(
        console(printed_shown, swapped_shown) + reason(swapped_shown) + final_line, seen));
  }
  {
    SCOPED_TRACE("pipe");
    test::TempDir dir;
    const std::string script = prepare(dir);
    const test::RunResult run =
        test::run_formprnt(dir, {"P", "*.txt"}, test::with_env({{"COMSPEC", script}}));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(test::same_bytes(console(printed, swapped) + final_line, run.out));
    EXPECT_TRUE(test::same_bytes(reason(swapped), run.err));
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define FORMPRNT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FORMPRNT_UNDER_ASAN 1
#endif
#endif

// Under every limit of the address space from too little to start the
// program to enough for the whole run, in steps of 24 KB, a run either
// never starts (the loader cannot map it: status 127), or prints, or ends
// with "memory overflow" after the console lines it had written, its
// reason on standard error and status 1, the printer file untouched or
// holding the set-up list: never an abort, never another message in its
// place. Before, the same runs aborted with status 134 (the printer file
// emptied) or said that A.TXT did not exist.
TEST(FailingSystem, MemoryThatRunsOutIsMemoryOverflowWhereverItRunsOut) {
#ifdef FORMPRNT_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#else
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/prlimit";
  test::TempDir reference;
  ASSERT_TRUE(test::set_example_date(reference.write("A.TXT", "a\n")));
  const test::RunResult whole = test::run_formprnt(reference, {"P", "-E", "A.TXT"});
  ASSERT_EQ(whole.status, 0);
  const std::string printout = reference.read("prn");
  test::TempDir setup_only;
  ASSERT_EQ(test::run_formprnt(setup_only, {"M", "-E"}).status, 0);
  const std::string setup_list = setup_only.read("prn");
  const std::string old_printout = "old printout\n";
  const std::string overflow = "FORMPRNT:memory overflow";

  int overflows = 0;
  int printed = 0;
  for (long limit = 6'000'000; limit <= 16'000'000; limit += 24'000) {
    test::TempDir dir;
    ASSERT_TRUE(test::set_example_date(dir.write("A.TXT", "a\n")));
    dir.write("prn", old_printout);
    const test::RunResult run = test::run_program(
        "/usr/bin/prlimit", dir, {"--as=" + std::to_string(limit), FORMPRNT_BINARY, "P", "-E", "A.TXT"});
    const std::string prn = dir.read("prn");
    SCOPED_TRACE("limit " + std::to_string(limit) + ": status " + std::to_string(run.status) +
                 ", console " + test::escaped(run.out) + ", reasons " + test::escaped(run.err));
    if (run.status == 127) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(prn, old_printout);
    } else if (run.status == 0) {
      ++printed;
      EXPECT_EQ(run.out, whole.out);
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(test::same_bytes(printout, prn));
    } else {
      ++overflows;
      EXPECT_EQ(run.status, 1);
      ASSERT_GE(run.out.size(), overflow.size());
      const std::string before = run.out.substr(0, run.out.size() - overflow.size());
      EXPECT_EQ(run.out.substr(before.size()), overflow);
      // Whole console lines of the run that prints come first.
      EXPECT_EQ(whole.out.compare(0, before.size(), before), 0);
      EXPECT_TRUE(before.empty() || before.back() == '\n');
      EXPECT_EQ(run.err, "formprnt: out of memory\n");
      EXPECT_TRUE(prn == old_printout || prn == setup_list) << test::escaped(prn);
    }
  }
  EXPECT_GT(overflows, 0);
  EXPECT_GT(printed, 0);
#endif
}
