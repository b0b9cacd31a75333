// prn2pdf and the spooler filter when an output cannot be finished: a
// file-size limit, a signal half-way. A file stands under its name only
// when it is whole: what was there before stays, and nothing half-written
// is left behind.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "test_streams.h"

namespace {

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool has_partial_file(const std::string& folder) {
  for (const std::string& name : names_in(folder)) {
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) return true;
  }
  return false;
}

std::string two_pages() {
  return test::default_setup + test::titled_page(86, 1, {{{"first"}, {"row"}}}, 47) +
         test::titled_page(86, 2, {{{"second"}}}, 47);
}

struct LimitCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;            // standard error, exactly
  std::vector<std::string> left;  // the folder afterwards
};

TEST(OutputFailure, FileSizeLimitIsAWriteErrorAndLeavesTheEarlierFileAsItWas) {
  test::TempDir dir;
  dir.write("prn", two_pages());
  const LimitCase cases[] = {
      {"pdf",
       {"prn", "-o", "out.pdf"},
       "prn2pdf: cannot write out.pdf: File too large\n",
       {"out.pdf", "p1.png", "prn"}},
      {"png",
       {"prn", "--png", "p%d.png"},
       "prn2pdf: cannot write p1.png: File too large\n",
       {"out.pdf", "p1.png", "prn"}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("out.pdf", "earlier\n");
    dir.write("p1.png", "earlier\n");
    std::vector<std::string> args{"--fsize=4096", PRN2PDF_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = test::run_program("/usr/bin/prlimit", dir, args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(names_in(dir.path()), c.left);
    EXPECT_EQ(dir.read("out.pdf"), "earlier\n");
    EXPECT_EQ(dir.read("p1.png"), "earlier\n");
  }
}

// Pages 5 and 9 of twelve cannot be written (folders stand under their
// names): on any number of threads the message is the one of page 5, the
// pages before it stand whole, and no part of a file is left. One thread
// draws no page after it; more may have drawn and written some.
TEST(OutputFailure, PngPageThatCannotBeWrittenIsTheFirstInPageOrderOnAnyThreads) {
  std::string stream = test::default_setup;
  for (int n = 1; n <= 12; ++n) {
    stream += test::titled_page(86, n, {{{"page " + std::to_string(n)}}}, 47);
  }
  test::TempDir dir;
  dir.write("prn", stream);
  dir.mkdir("whole");
  const auto whole =
      test::run_program(PRN2PDF_BINARY, dir, {"--dpi=30", "--png", "whole/%02d.png", "prn"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<std::string> before{"01.png", "02.png", "03.png", "04.png"};
  for (const char* jobs : {"1", "3", "8"}) {
    SCOPED_TRACE(jobs);
    dir.mkdir(jobs);
    dir.mkdir(std::string(jobs) + "/05.png");
    dir.mkdir(std::string(jobs) + "/09.png");
    const auto result = test::run_program(
        PRN2PDF_BINARY, dir,
        {"--jobs", jobs, "--dpi=30", "--png", std::string(jobs) + "/%02d.png", "prn"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "prn2pdf: cannot write " + std::string(jobs) + "/05.png: Is a directory\n");
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> left = names_in(dir.file(jobs));
    EXPECT_FALSE(has_partial_file(dir.file(jobs)));
    for (const std::string& name : before) {
      EXPECT_TRUE(
          test::same_bytes(dir.read(std::string(jobs) + "/" + name), dir.read("whole/" + name)))
          << name;
    }
    if (std::string(jobs) == "1") {
      EXPECT_EQ(left, (std::vector<std::string>{"01.png", "02.png", "03.png", "04.png", "05.png",
                                                "09.png"}));
    }
  }
}

#ifdef FORMPRNTTOPDF_BINARY
TEST(OutputFailure, FilterPastTheFileSizeLimitEndsWithAnErrorLine) {
  test::TempDir dir;
  dir.write("prn", two_pages());
  test::RunOptions options;
  options.stdout_file = dir.file("out.pdf");
  const auto result = test::run_program(
      "/usr/bin/prlimit", dir,
      {"--fsize=4096", FORMPRNTTOPDF_BINARY, "7", "user", "title", "1", "", "prn"}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ERROR: cannot write standard output: File too large\n");
}
#endif

// A program reading its stream from a FIFO that the test writes, with
// standard output and standard error in files of the folder.
class FifoRun {
 public:
  FifoRun(const test::TempDir& dir, const std::string& program,
          const std::vector<std::string>& args) {
    EXPECT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      const int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    fifo_ = open(dir.file("fifo").c_str(), O_WRONLY);  // waits for the reader
  }
  ~FifoRun() {
    if (fifo_ >= 0) close(fifo_);
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool feed(const std::string& bytes) {
    return write(fifo_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Waits up to ten seconds for what is true of the folder.
  template <typename Test>
  bool wait_for(Test test) const {
    for (int i = 0; i < 1000; ++i) {
      if (test()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void signal(int signal_number) { kill(pid_, signal_number); }
  // The wait status once the program ended.
  int end() {
    close(fifo_);
    fifo_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    done_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int fifo_ = -1;
  bool done_ = false;
};

TEST(OutputFailure, SignalHalfWayRemovesThePartOfThePdfAndEndsByTheSignal) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    test::TempDir dir;
    FifoRun run(dir, PRN2PDF_BINARY, {"fifo", "-o", "out.pdf"});
    // The first page is ejected and the PDF begun; the second never ends.
    ASSERT_TRUE(run.feed(test::default_setup + test::titled_page(86, 1, {{{"first"}}}, 47) +
                         "second page"));
    EXPECT_TRUE(run.wait_for([&] { return has_partial_file(dir.path()); }));
    run.signal(signal_number);
    const int status = run.end();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fifo", "stderr", "stdout"}));
  }
}

#ifdef FORMPRNTTOPDF_BINARY
TEST(OutputFailure, FilterStoppedBySignalEndsWithAnErrorLineAndStatusOne) {
  struct Case {
    int signal_number;
    std::string message;
  };
  const Case cases[] = {
      {SIGINT, "ERROR: interrupted (SIGINT)\n"},
      {SIGTERM, "ERROR: terminated (SIGTERM)\n"},
      {SIGHUP, "ERROR: hung up (SIGHUP)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    test::TempDir dir;
    FifoRun run(dir, FORMPRNTTOPDF_BINARY, {"7", "user", "title", "1", "", "fifo"});
    // The filter has opened the stream: its handlers are set by then.
    ASSERT_TRUE(run.feed(test::default_setup + test::titled_page(86, 1, {{{"first"}}}, 47)));
    run.signal(c.signal_number);
    const int status = run.end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(dir.read("stderr"), c.message);
  }
}
#endif

}  // namespace
