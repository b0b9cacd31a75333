// The printer device through the built binary, where its reader or another
// run takes part: a FIFO read by the emulator, a FIFO reader that goes
// away, two runs at once on one printer file or one FIFO. Each run has a
// time limit, so a run that hangs fails its test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using test::count_line;
using test::default_summary;
using test::final_line;
using test::mode_line;
using test::printing;
using test::sjis;
using test::title;
constexpr int run_time_limit = 120;

test::RunOptions limited(std::vector<std::pair<std::string, std::string>> env = {}) {
  test::RunOptions options = test::with_env(std::move(env));
  options.timeout_seconds = run_time_limit;
  return options;
}

// Lines "<tag> line <n>" of 60 bytes or so, n from 1.
std::string numbered_lines(const std::string& tag, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += tag + " line " + std::to_string(i) + std::string(40, '.') + "\n";
  }
  return text;
}

// A.TXT and B.TXT in dir, dated as the examples are.
bool write_two_files(const test::TempDir& dir, const std::string& a, const std::string& b) {
  dir.write("A.TXT", a);
  dir.write("B.TXT", b);
  return test::set_example_date(dir.file("A.TXT")) && test::set_example_date(dir.file("B.TXT"));
}

}  // namespace

#ifdef PRN2PDF_BINARY
TEST(PrinterE2e, FifoPrinterReadByTheEmulatorGetsEveryPageAndTheRunEnds) {
  const std::vector<std::string> args{"P", "-E", "-S1", "A.TXT", "B.TXT"};
  const std::string a = numbered_lines("a", 200);  // three pages
  const std::string b = numbered_lines("b", 100);
  // The pages as the emulator lists them from a printer file.
  test::TempDir reference;
  ASSERT_TRUE(write_two_files(reference, a, b));
  ASSERT_EQ(test::run_formprnt(reference, args).status, 0);
  const test::RunResult listed = test::run_program(PRN2PDF_BINARY, reference, {"--glyphs", "prn"});
  ASSERT_EQ(listed.status, 0);
  ASSERT_NE(listed.out.find("page 5 "), std::string::npos);

  const std::string console =
      title + default_summary + mode_line + count_line(2) + printing("A.TXT") + printing("B.TXT") +
      final_line;
  for (int attempt = 1; attempt <= 50; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    test::TempDir dir;
    ASSERT_TRUE(write_two_files(dir, a, b));
    ASSERT_EQ(mkfifo(dir.file("prn").c_str(), 0600), 0);
    test::RunResult drawn;
    std::thread emulator([&] {
      test::RunOptions options;
      options.timeout_seconds = run_time_limit;
      drawn = test::run_program(PRN2PDF_BINARY, dir, {"--glyphs", "prn"}, options);
    });
    const test::RunResult run = test::run_formprnt(dir, args, limited());
    emulator.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(test::same_bytes(console, run.out));
    EXPECT_EQ(drawn.status, 0);
    ASSERT_TRUE(test::same_bytes(listed.out, drawn.out));
  }
}
#endif

TEST(PrinterE2e, FifoReaderThatQuitsEarlyGivesPrinterErrorAndStatus1) {
  test::TempDir dir;
  // A megabyte: far more than the pipe holds once its reader has gone.
  dir.write("BIG.TXT", numbered_lines("big", 20000));
  const std::string fifo = dir.file("prn");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ssize_t taken = 0;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    if (fd < 0) return;
    char bytes[1000];
    while (taken < 1000) {
      const ssize_t got = read(fd, bytes, sizeof bytes - static_cast<std::size_t>(taken));
      if (got <= 0) break;
      taken += got;
    }
    close(fd);
  });
  const test::RunResult run = test::run_formprnt(dir, {"P", "-E", "BIG.TXT"}, limited());
  reader.join();
  EXPECT_EQ(taken, 1000);
  EXPECT_EQ(run.status, 1);  // not 128 + SIGPIPE
  EXPECT_TRUE(test::same_bytes(title + default_summary + mode_line + count_line(1) +
                                   printing("BIG.TXT") + "printer error\n" + final_line,
                               run.out));
}

namespace {

// The printouts of A.TXT and of B.TXT, each printed alone into a file.
void print_each_alone(const std::string& a, const std::string& b, std::string& alone_a,
                      std::string& alone_b) {
  test::TempDir reference;
  ASSERT_TRUE(write_two_files(reference, a, b));
  ASSERT_EQ(test::run_formprnt(reference, {"P", "-E", "A.TXT"}).status, 0);
  alone_a = reference.read("prn");
  ASSERT_EQ(test::run_formprnt(reference, {"P", "-E", "B.TXT"}).status, 0);
  alone_b = reference.read("prn");
}

}  // namespace

TEST(PrinterE2e, TwoRunsAtOnceOnOnePrinterFileLeaveOneWholePrintout) {
  // Each run several MB, so that without a lock their writes would meet.
  const std::string a = numbered_lines("a", 60000);
  const std::string b = numbered_lines("b", 60000);
  std::string alone_a;
  std::string alone_b;
  ASSERT_NO_FATAL_FAILURE(print_each_alone(a, b, alone_a, alone_b));
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    test::TempDir dir;
    ASSERT_TRUE(write_two_files(dir, a, b));
    test::RunResult run_a;
    test::RunResult run_b;
    std::thread first([&] { run_a = test::run_formprnt(dir, {"P", "-E", "A.TXT"}, limited()); });
    std::thread second([&] { run_b = test::run_formprnt(dir, {"P", "-E", "B.TXT"}, limited()); });
    first.join();
    second.join();
    EXPECT_EQ(run_a.status, 0);
    EXPECT_EQ(run_b.status, 0);
    EXPECT_TRUE(test::same_bytes(
        title + default_summary + mode_line + count_line(1) + printing("A.TXT") + final_line,
        run_a.out));
    EXPECT_TRUE(test::same_bytes(
        title + default_summary + mode_line + count_line(1) + printing("B.TXT") + final_line,
        run_b.out));
    const std::string prn = dir.read("prn");
    EXPECT_TRUE(prn == alone_a || prn == alone_b)
        << "the printer file holds neither run's printout alone (" << prn.size() << " bytes; "
        << alone_a.size() << " and " << alone_b.size() << " expected)";
  }
}

// Two runs on one FIFO: the second waits for the first, so the reader gets
// one whole printout and then the other, never pages of both mixed.
TEST(PrinterE2e, TwoRunsAtOnceOnOneFifoSendOneWholePrintoutAfterTheOther) {
  const std::string a = numbered_lines("a", 60000);
  const std::string b = numbered_lines("b", 60000);
  std::string alone_a;
  std::string alone_b;
  ASSERT_NO_FATAL_FAILURE(print_each_alone(a, b, alone_a, alone_b));
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    test::TempDir dir;
    ASSERT_TRUE(write_two_files(dir, a, b));
    const std::string fifo = dir.file("prn");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Open for reading and writing, the reader never sees an end between the
    // runs, and neither run waits for a reader in its open.
    const int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    test::RunResult run_a;
    test::RunResult run_b;
    std::thread first([&] { run_a = test::run_formprnt(dir, {"P", "-E", "A.TXT"}, limited()); });
    std::thread second([&] { run_b = test::run_formprnt(dir, {"P", "-E", "B.TXT"}, limited()); });
    std::string received;
    const std::size_t expected = alone_a.size() + alone_b.size();
    char bytes[65536];
    // Nothing for the length of a run's time limit: a run has failed.
    pollfd ready{reader, POLLIN, 0};
    while (received.size() < expected && poll(&ready, 1, run_time_limit * 1000) > 0) {
      const ssize_t got = read(reader, bytes, sizeof bytes);
      if (got > 0) received.append(bytes, static_cast<std::size_t>(got));
    }
    first.join();
    second.join();
    close(reader);
    EXPECT_EQ(run_a.status, 0);
    EXPECT_EQ(run_b.status, 0);
    EXPECT_TRUE(received == alone_a + alone_b || received == alone_b + alone_a)
        << "the FIFO's reader got neither run's printout whole before the other's ("
        << received.size() << " bytes; " << expected << " expected)";
  }
}

// A file-size limit is a failed write, not a killed process: the printer
// file ends at the limit, holding the printout up to there, and the run
// reports the printer error with the system's reason.
TEST(PrinterE2e, FileSizeLimitIsAPrinterErrorWithStatus1) {
  test::TempDir reference;
  const std::string big = numbered_lines("big", 5000);
  reference.write("BIG.TXT", big);
  ASSERT_EQ(test::run_formprnt(reference, {"P", "-E", "BIG.TXT"}).status, 0);
  const std::string whole = reference.read("prn");
  constexpr std::size_t limit = 100 * 512;  // ulimit -f counts blocks of 512 bytes
  ASSERT_GT(whole.size(), 2 * limit);

  test::TempDir dir;
  dir.write("BIG.TXT", big);
  const test::RunResult run = test::run_program(
      "/bin/sh", dir,
      {"-c", "ulimit -f 100 && exec \"$0\" \"$@\"", FORMPRNT_BINARY, "P", "-E", "BIG.TXT"},
      limited());
  EXPECT_EQ(run.status, 1);  // not 128 + SIGXFSZ
  EXPECT_TRUE(test::same_bytes(title + default_summary + mode_line + count_line(1) +
                                   printing("BIG.TXT") + "printer error\n" + final_line,
                               run.out));
  EXPECT_EQ(run.err, "formprnt: " + dir.file("prn") + ": printer error: File too large\n");
  EXPECT_TRUE(test::same_bytes(whole.substr(0, limit), dir.read("prn")));
}
