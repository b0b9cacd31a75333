// formprnt runs on CUPS destinations (FORMPRNT_PRN=cups:NAME and cups:) of a
// scheduler of the test's own: the run as one job, a PDF queue that draws it,
// raw queues that get the bytes of the file printer, destinations that
// cannot be opened, the default destination, and runs that end early.
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/formprnt_main.h"
#include "cups/scheduler_proxy.h"
#include "cups/test_scheduler.h"
#include "support/test_support.h"

#if defined(FORMPRNTTOPDF_BINARY) && defined(PRN2PDF_BINARY)

namespace {

const std::string default_summary = test::sjis("Ａ４縦  105/10ポ   92字× 70行 (1x1段)\n");

std::string open_failure(const std::string& printer) {
  return test::sjis("FORMPRNT:プリンタを開けない (") + printer + ")";
}

// The run on the file printer in a folder of its own that holds the same
// files: the bytes and the console a queue must match.
struct FileRun {
  test::RunResult run;
  std::string prn;
  std::string folder;
};

void write_files(const test::TempDir& dir) {
  dir.write("notes.txt", test::three_pages);
  dir.write("more.txt", "delta four\n");
}

FileRun file_run(const test::TempDir& dir, const std::vector<std::string>& args) {
  write_files(dir);
  FileRun result{test::run_formprnt(dir, args), dir.read("prn"), dir.path()};
  EXPECT_EQ(result.run.status, 0) << result.run.out;
  return result;
}

test::RunResult queue_run(const test::TestScheduler& cups, const test::TempDir& dir,
                          const std::string& printer, const std::vector<std::string>& args,
                          std::vector<std::pair<std::string, std::string>> env = {}) {
  write_files(dir);
  env.emplace_back("FORMPRNT_PRN", printer);
  return test::run_formprnt(dir, args, cups.client_options(env));
}

std::size_t form_feeds(const std::string& bytes) {
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\f'));
}

// formprnt with its console on a pipe that holds one page and that nobody
// reads yet: a run of many files stops at its console mid-way, after the
// printer opened, with its job open.
class StalledRun {
 public:
  StalledRun(const test::TempDir& dir, const std::vector<std::string>& args,
             const test::RunOptions& options, bool ignore_hangup) {
    std::vector<std::string> env = test::program_environment(dir, options);
    std::vector<std::string> argv_strings{FORMPRNT_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    int console[2];
    if (pipe(console) != 0) return;
    fcntl(console[1], F_SETPIPE_SZ, 4096);
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& arg : argv_strings) argv.push_back(arg.data());
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (std::string& entry : env) envp.push_back(entry.data());
      envp.push_back(nullptr);
      const int null = open("/dev/null", O_RDONLY);
      if (null < 0 || dup2(null, 0) < 0 || dup2(console[1], 1) < 0) _exit(126);
      close(console[0]);
      close(console[1]);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) signal(signal_number, SIG_DFL);
      if (ignore_hangup) signal(SIGHUP, SIG_IGN);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(console[1]);
    console_ = console[0];
  }
  ~StalledRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (console_ >= 0) close(console_);
  }
  StalledRun(const StalledRun&) = delete;
  StalledRun& operator=(const StalledRun&) = delete;

  pid_t pid() const { return pid_; }
  // Whether the console pipe is full: the run announces its files, so the
  // printer and its job are open.
  bool stalled() const {
    int waiting = 0;
    return console_ >= 0 && ioctl(console_, FIONREAD, &waiting) == 0 && waiting >= 4096;
  }
  bool running() {
    if (pid_ <= 0 || ended_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    ended_ = true;
    status_ = status;
    return false;
  }
  // Waits for the run to end without reading its console; false after
  // the time.
  bool wait_for_end(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (running()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Reads the console to its end and waits for the run: its console, and
  // its status (128 + the signal that ended it).
  test::RunResult finish() {
    test::RunResult result;
    char buffer[4096];
    ssize_t got = 0;
    while (console_ >= 0 && (got = read(console_, buffer, sizeof buffer)) != 0) {
      if (got > 0) result.out.append(buffer, static_cast<std::size_t>(got));
      if (got < 0 && errno != EINTR) break;
    }
    if (!ended_ && pid_ > 0) {
      waitpid(pid_, &status_, 0);
      ended_ = true;
    }
    result.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    return result;
  }

 private:
  pid_t pid_ = -1;
  int console_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

// Enough files to fill the console pipe long before the last one.
std::vector<std::string> many_files(const test::TempDir& dir) {
  std::vector<std::string> args{"P", "-E"};
  for (int i = 0; i < 100; ++i) {
    const std::string name =
        "listing_" + std::string(80, 'n') + "_" + std::to_string(100 + i) + ".txt";
    dir.write(name, "line of file " + std::to_string(i) + "\n");
    args.push_back(name);
  }
  return args;
}

// The run's job, once it is there with its document open (the run has
// gone on to its files) and not yet complete. The job shows from its
// Create-Job on, before the document is sent.
bool wait_for_open_job(const test::TestScheduler& cups, StalledRun& run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && run.running()) {
    const std::vector<test::QueueJob> jobs = cups.jobs();
    if (jobs.size() == 1 && jobs[0].state < IPP_JSTATE_STOPPED && run.stalled()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(CupsDestination, RunEndedBySignalCancelsItsJob) {
  SKIP_WITHOUT_CUPSD();
  struct Case {
    const char* name;
    int signal_number;
    bool ignored;  // by the process from its start, as under nohup
  };
  const Case cases[] = {
      {"terminate", SIGTERM, false},
      {"interrupt", SIGINT, false},
      {"ignored_hangup", SIGHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestScheduler cups;
    ASSERT_TRUE(cups.running()) << cups.failure();
    test::LoopbackPrinter printer;
    ASSERT_TRUE(cups.add_raw_queue("raw", printer.port()));
    test::TempDir dir;
    StalledRun run(dir, many_files(dir), cups.client_options({{"FORMPRNT_PRN", "cups:raw"}}),
                   c.ignored);
    ASSERT_TRUE(wait_for_open_job(cups, run)) << cups.log();
    ASSERT_EQ(kill(run.pid(), c.signal_number), 0);
    if (!c.ignored) {
      // The run ends while it still waits for its console.
      ASSERT_TRUE(run.wait_for_end(30));
      const test::RunResult ended = run.finish();
      EXPECT_EQ(ended.status, 128 + c.signal_number);
      const std::vector<test::QueueJob> jobs = cups.jobs();
      ASSERT_EQ(jobs.size(), 1u);
      EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED) << cups.log();
      EXPECT_TRUE(printer.jobs().empty());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_TRUE(run.running());
      const test::RunResult ended = run.finish();
      EXPECT_EQ(ended.status, 0);
      EXPECT_TRUE(ended.out.ends_with(test::final_line));
      ASSERT_TRUE(cups.wait_for_jobs()) << cups.log();
      const std::vector<test::QueueJob> jobs = cups.jobs();
      ASSERT_EQ(jobs.size(), 1u);
      EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED) << cups.log();
      EXPECT_EQ(printer.wait_for_jobs(1).size(), 1u);
    }
  }
}

// The scheduler goes away while the job is sent: the printout is lost, and
// the run says so as for any printer that failed.
TEST(CupsDestination, SchedulerGoneWhileSendingIsAPrinterError) {
  SKIP_WITHOUT_CUPSD();
  test::TempDir file_dir;
  const FileRun expected = file_run(file_dir, many_files(file_dir));
  ASSERT_TRUE(expected.run.out.ends_with(test::final_line));
  const std::string expected_out =
      expected.run.out.substr(0, expected.run.out.size() - test::final_line.size()) +
      "printer error\n" + test::final_line;

  test::TestScheduler cups;
  ASSERT_TRUE(cups.running()) << cups.failure();
  test::LoopbackPrinter printer;
  ASSERT_TRUE(cups.add_raw_queue("raw", printer.port()));
  test::TempDir dir;
  StalledRun run(dir, many_files(dir), cups.client_options({{"FORMPRNT_PRN", "cups:raw"}}),
                 false);
  ASSERT_TRUE(wait_for_open_job(cups, run)) << cups.log();
  cups.stop();
  const test::RunResult ended = run.finish();
  EXPECT_EQ(ended.status, 1);
  EXPECT_TRUE(test::same_bytes(expected_out, ended.out));
}

TEST(CupsDestination, PdfQueueDrawsThePagesOfTheSameRun) {
  SKIP_WITHOUT_CUPSD();
  test::TestScheduler cups;
  ASSERT_TRUE(cups.running()) << cups.failure();
  const std::string queue_pdf = cups.add_pdf_queue("pdf");
  ASSERT_NE(queue_pdf, "");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int pages;          // one a form feed, each copy
    const char* title;  // the job's
  };
  const Case cases[] = {
      {"one_file", {"P", "-E", "notes.txt"}, 3, "formprnt P notes.txt"},
      {"three_copies", {"P", "-E", "-C3", "notes.txt"}, 9, "formprnt P notes.txt"},
      {"page_heading_mode", {"P", "-E", "-H0", "notes.txt", "more.txt"}, 4,
       "formprnt P notes.txt (2 files)"},
      {"file_banner_mode", {"P", "-E", "-H1", "notes.txt", "more.txt"}, 4,
       "formprnt P notes.txt (2 files)"},
  };
  int jobs_before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir file_dir;
    const FileRun expected = file_run(file_dir, c.args);
    const test::RunResult expected_pdf = test::run_program(
        PRN2PDF_BINARY, file_dir, {"--copies", "-o", "expected.pdf", "prn"});
    ASSERT_EQ(expected_pdf.status, 0) << expected_pdf.err;

    test::TempDir dir;
    const test::RunResult run = queue_run(cups, dir, "cups:pdf", c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(test::same_bytes(expected.run.out, run.out));
    EXPECT_EQ(dir.read("prn"), "");
    ASSERT_TRUE(cups.wait_for_jobs()) << cups.log();

    const int copies = c.args[2] == "-C3" ? 3 : 1;
    EXPECT_EQ(static_cast<int>(form_feeds(expected.prn)) * copies, c.pages);
    EXPECT_EQ(test::pdf_page_count(queue_pdf), c.pages) << cups.log();
    const std::string text = test::pdf_text(queue_pdf);
    EXPECT_EQ(text, test::pdf_text(file_dir.file("expected.pdf")));
    for (const char* words : {"alpha one", "bravo two", "charlie three"}) {
      EXPECT_NE(text.find(words), std::string::npos) << words << " in\n" << text;
    }

    const std::vector<test::QueueJob> jobs = cups.jobs();
    ASSERT_EQ(static_cast<int>(jobs.size()), jobs_before + 1);
    jobs_before = static_cast<int>(jobs.size());
    EXPECT_EQ(jobs.back().queue, "pdf");
    EXPECT_EQ(jobs.back().title, c.title);
    EXPECT_EQ(jobs.back().format, "application/x-formprnt");
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
  }
}

// A raw queue passes the job on as it is: the page printer gets what the
// file printer gets, also from a scheduler that does not know our format.
TEST(CupsDestination, RawQueueGetsTheBytesOfTheFilePrinter) {
  SKIP_WITHOUT_CUPSD();
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"two_files_two_copies_two_columns", {"P", "-E", "-C2", "-R2", "notes.txt", "more.txt"}},
      {"mode_only_with_tab_stops", {"M", "-E", "-R3"}},
      // A listed file named as the printer path is no printer file.
      {"file_named_as_the_printer", {"P", "-E", "cups:raw", "more.txt"}},
  };
  for (const bool rules : {true, false}) {
    SCOPED_TRACE(rules ? "with our rules" : "without our rules");
    test::TestScheduler cups({.project_rules = rules, .start = true});
    ASSERT_TRUE(cups.running()) << cups.failure();
    test::LoopbackPrinter printer;
    ASSERT_TRUE(cups.add_raw_queue("raw", printer.port()));
    std::size_t received = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      test::TempDir file_dir;
      file_dir.write("cups:raw", "echo five\n");
      const FileRun expected = file_run(file_dir, c.args);
      test::TempDir dir;
      dir.write("cups:raw", "echo five\n");
      const test::RunResult run = queue_run(cups, dir, "cups:raw", c.args);
      EXPECT_EQ(run.status, 0);
      EXPECT_TRUE(test::same_bytes(expected.run.out, run.out));
      EXPECT_EQ(dir.read("cups:raw"), "echo five\n");
      ASSERT_TRUE(cups.wait_for_jobs()) << cups.log();
      const std::vector<std::string> jobs = printer.wait_for_jobs(++received);
      ASSERT_EQ(jobs.size(), received) << cups.log();
      EXPECT_TRUE(test::same_bytes(expected.prn, jobs.back()));
      const std::vector<test::QueueJob> queue_jobs = cups.jobs();
      ASSERT_EQ(queue_jobs.size(), received);
      EXPECT_EQ(queue_jobs.back().format,
                rules ? "application/x-formprnt" : "application/octet-stream");
      EXPECT_EQ(queue_jobs.back().state, IPP_JSTATE_COMPLETED);
    }
  }
}

// Job names are UTF-8 of at most 255 bytes (the scheduler calls a job of
// any other name "Untitled"): a file name that is neither short nor UTF-8
// still names the job, as near as that allows.
TEST(CupsDestination, JobTitleOfAnyFileNameIsTakenByTheScheduler) {
  SKIP_WITHOUT_CUPSD();
  test::TestScheduler cups;
  ASSERT_TRUE(cups.running()) << cups.failure();
  test::LoopbackPrinter printer;
  ASSERT_TRUE(cups.add_raw_queue("raw", printer.port()));
  const std::string long_name = std::string(240, 'x') + ".txt";
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string title;
  };
  const Case cases[] = {
      {"shift_jis_name", {"\x83\x65\x83\x58\x83\x67.txt"}, "formprnt P ?e?X?g.txt"},
      {"utf8_name", {"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.txt", "more.txt"},
       "formprnt P \xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.txt (2 files)"},
      {"control_bytes", {"tab\there.txt"}, "formprnt P tab?here.txt"},
      // 11 + 244 bytes: the count no longer fits.
      {"long_name", {long_name, "more.txt"}, "formprnt P " + long_name},
      // The cut falls inside a character, which goes as a whole.
      {"long_name_cut_in_a_character",
       {std::string(242, 'y') + "\xe3\x83\x86.txt"},
       "formprnt P " + std::string(242, 'y')},
  };
  std::size_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    for (const std::string& file : c.files) dir.write(file, "text\n");
    std::vector<std::string> args{"P", "-E"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const test::RunResult run = queue_run(cups, dir, "cups:raw", args);
    EXPECT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(cups.wait_for_jobs()) << cups.log();
    const std::vector<test::QueueJob> jobs = cups.jobs();
    ASSERT_EQ(jobs.size(), ++count) << cups.log();
    EXPECT_EQ(jobs.back().title, c.title);
    EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
  }
}

// What cannot be opened ends the run before the first byte: nothing is
// sent, no job is made, the message names the printer path and standard
// error says why.
TEST(CupsDestination, DestinationThatCannotBeOpenedIsAFatalError) {
  SKIP_WITHOUT_CUPSD();
  struct Case {
    const char* name;
    const char* printer;
    std::vector<std::pair<std::string, std::string>> env;
    bool stop_scheduler;
    std::string err;  // SERVER stands for the scheduler's socket
    bool rules = true;
    const char* lpoptions = nullptr;  // the user's lpoptions file
  };
  const Case cases[] = {
      {"no_such_queue", "cups:nosuch", {}, false,
       "formprnt: cups:nosuch: no such CUPS destination 'nosuch'\n"},
      {"no_default_destination", "cups:", {}, false,
       "formprnt: cups:: no default CUPS destination, or the one lpoptions names does not "
       "exist; choose one with lpoptions -d, LPDEST or PRINTER, or name it as cups:NAME\n"},
      {"default_named_by_lpdest_is_missing", "cups:", {{"LPDEST", "nosuch"}}, false,
       "formprnt: cups:: no such CUPS destination 'nosuch', chosen by LPDEST\n"},
      {"default_named_by_printer_is_missing", "cups:", {{"PRINTER", "gone"}}, false,
       "formprnt: cups:: no such CUPS destination 'gone', chosen by PRINTER\n"},
      {"default_named_by_lpoptions_is_missing", "cups:", {}, false,
       "formprnt: cups:: no default CUPS destination, or the one lpoptions names does not "
       "exist; choose one with lpoptions -d, LPDEST or PRINTER, or name it as cups:NAME\n",
       true, "Default old\n"},
      {"scheduler_stopped", "cups:raw", {}, true,
       "formprnt: cups:raw: cannot reach the CUPS scheduler at SERVER\n"},
      {"scheduler_stopped_default", "cups:", {}, true,
       "formprnt: cups:: cannot reach the CUPS scheduler at SERVER\n"},
      {"pdf_queue_of_a_scheduler_without_our_rules", "cups:pdf", {}, false,
       "formprnt: cups:pdf: the destination cannot take application/x-formprnt: CUPS has not "
       "loaded the formprnt rules; restart CUPS after installing formprnt\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestScheduler cups({.project_rules = c.rules, .start = true});
    ASSERT_TRUE(cups.running()) << cups.failure();
    test::LoopbackPrinter printer;
    ASSERT_TRUE(cups.add_raw_queue("raw", printer.port()));
    ASSERT_NE(cups.add_pdf_queue("pdf"), "");
    if (c.lpoptions != nullptr) {
      std::filesystem::create_directories(cups.folder() + "/home/.cups");
      test::write_file(cups.folder() + "/home/.cups/lpoptions", c.lpoptions);
    }
    if (c.stop_scheduler) {
      ASSERT_TRUE(cups.set_default_queue("raw"));
      cups.stop();
    }
    std::string err = c.err;
    if (err.find("SERVER") != std::string::npos) {
      err.replace(err.find("SERVER"), 6, cups.socket_path());
    }
    test::TempDir dir;
    for (const char* function : {"P", "M"}) {
      SCOPED_TRACE(function);
      const test::RunResult run =
          queue_run(cups, dir, c.printer, {function, "-E", "notes.txt"}, c.env);
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(test::same_bytes(
          test::title + default_summary + test::mode_line + open_failure(c.printer), run.out));
      EXPECT_TRUE(test::same_bytes(err, run.err));
    }
    if (!c.stop_scheduler) {
      EXPECT_TRUE(cups.jobs().empty());
    }
    EXPECT_TRUE(printer.jobs().empty());
  }
}

// cups: is the destination lp would choose: LPDEST, PRINTER, the user's
// lpoptions default, the scheduler's default, in that order.
TEST(CupsDestination, DefaultDestinationIsTheOneLpChooses) {
  SKIP_WITHOUT_CUPSD();
  test::TestScheduler cups;
  ASSERT_TRUE(cups.running()) << cups.failure();
  test::LoopbackPrinter printer;
  for (const char* queue : {"server", "lpdest", "printer", "options"}) {
    ASSERT_TRUE(cups.add_raw_queue(queue, printer.port()));
  }
  ASSERT_TRUE(cups.set_default_queue("server"));
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    bool lpoptions;
    const char* queue;
  };
  const Case cases[] = {
      {"scheduler_default", {}, false, "server"},
      {"lpoptions_default", {}, true, "options"},
      {"printer_variable", {{"PRINTER", "printer"}}, true, "printer"},
      {"lpdest_variable", {{"LPDEST", "lpdest"}, {"PRINTER", "printer"}}, true, "lpdest"},
  };
  std::size_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lpoptions = cups.folder() + "/home/.cups/lpoptions";
    if (c.lpoptions) {
      std::filesystem::create_directories(cups.folder() + "/home/.cups");
      test::write_file(lpoptions, "Default options\n");
    } else {
      std::filesystem::remove(lpoptions);
    }
    test::TempDir dir;
    const test::RunResult run = queue_run(cups, dir, "cups:", {"P", "-E", "notes.txt"}, c.env);
    EXPECT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(cups.wait_for_jobs()) << cups.log();
    const std::vector<test::QueueJob> jobs = cups.jobs();
    ASSERT_EQ(jobs.size(), ++count);
    EXPECT_EQ(jobs.back().queue, c.queue);
  }
}

// The scheduler's client environment in this process, for a run of
// formprnt_main; the earlier one comes back at the end.
class ClientEnvironment {
 public:
  explicit ClientEnvironment(const test::TestScheduler& cups) {
    for (const auto& [name, value] : cups.client_options().env) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    cupsSetServer(nullptr);  // read CUPS_SERVER again
  }
  ~ClientEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    cupsSetServer(nullptr);
  }
  ClientEnvironment(const ClientEnvironment&) = delete;
  ClientEnvironment& operator=(const ClientEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A run that a fatal error ends after the printer opened still completes
// its job: the printer gets what the run sent, as a file printer holds it.
TEST(CupsDestinationInProcess, FatalErrorAfterThePrinterOpenedCompletesTheJob) {
  SKIP_WITHOUT_CUPSD();
  test::TestScheduler cups;
  ASSERT_TRUE(cups.running()) << cups.failure();
  test::LoopbackPrinter printer;
  ASSERT_TRUE(cups.add_raw_queue("raw", printer.port()));
  test::TempDir dir;
  dir.write("A.C", "a\n");
  const std::vector<std::string> args{"P", "-E", dir.file("A.C")};
  // No row of the page image: "memory overflow" after the set-up list went out.
  Environment env;
  env.row_allocation_limit = 0;
  env.printer_path = dir.file("prn");
  test::MemoryConsole file_console;
  ASSERT_EQ(formprnt_main(args, env, file_console.console()), 1);
  const std::string expected_out = file_console.text();
  ASSERT_TRUE(expected_out.ends_with("FORMPRNT:memory overflow"));

  env.printer_path = "cups:raw";
  test::MemoryConsole console;
  {
    ClientEnvironment client(cups);
    EXPECT_EQ(formprnt_main(args, env, console.console()), 1);
  }
  EXPECT_TRUE(test::same_bytes(expected_out, console.text()));
  ASSERT_TRUE(cups.wait_for_jobs()) << cups.log();
  const std::vector<std::string> jobs = printer.wait_for_jobs(1);
  ASSERT_EQ(jobs.size(), 1u) << cups.log();
  EXPECT_TRUE(test::same_bytes(dir.read("prn"), jobs[0]));
  const std::vector<test::QueueJob> queue_jobs = cups.jobs();
  ASSERT_EQ(queue_jobs.size(), 1u);
  EXPECT_EQ(queue_jobs[0].state, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(queue_jobs[0].title, "formprnt P " + dir.file("A.C"));
}

// The connection is lost as the document's last chunk goes out: the
// scheduler's answer alone cannot be trusted, the job it keeps waits for
// the rest. The run is a printer error and the job is cancelled.
TEST(CupsDestination, DocumentWhoseEndNeverReachedTheSchedulerIsAPrinterErrorAndCancelled) {
  SKIP_WITHOUT_CUPSD();
  const std::vector<std::string> args{"P", "-E", "notes.txt", "more.txt"};
  test::TempDir file_dir;
  const FileRun expected = file_run(file_dir, args);
  ASSERT_TRUE(expected.run.out.ends_with(test::final_line));
  const std::string expected_out =
      expected.run.out.substr(0, expected.run.out.size() - test::final_line.size()) +
      "printer error\n" + test::final_line;

  test::TestScheduler cups;
  ASSERT_TRUE(cups.running()) << cups.failure();
  test::LoopbackPrinter printer;
  ASSERT_TRUE(cups.add_raw_queue("raw", printer.port()));
  test::TempDir proxy_dir;
  test::SchedulerProxy proxy(proxy_dir.path(), cups.socket_path(),
                             test::ProxyFault::drop_document_end);
  test::TempDir dir;
  const test::RunResult run =
      queue_run(cups, dir, "cups:raw", args, {{"CUPS_SERVER", proxy.socket_path()}});
  EXPECT_TRUE(proxy.struck());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(test::same_bytes(expected_out, run.out));
  EXPECT_TRUE(run.err.starts_with("formprnt: cups:raw: printer error: ")) << run.err;
  const std::vector<test::QueueJob> jobs = cups.jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED) << cups.log();
  EXPECT_TRUE(printer.jobs().empty());
}

// A scheduler that stops answering: every request of the run's job has a
// bounded wait, after which the run fails as for any printer; SIGINT ends
// the run within two seconds whatever the scheduler does, and cancels the
// job, also one whose creation the scheduler never answered.
struct StallCase {
  const char* name;
  test::ProxyFault fault;
  int withheld_operation;
  bool stop_scheduler;  // SIGSTOP once the document is on its way
  int signal_number;    // sent once the stall is there; 0: the run waits it out
  int status;
  bool open_fails;      // the run ends at its open (else "printer error")
  int job_state;        // the job's at the end; 0: whatever it is
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class CupsStall : public ::testing::TestWithParam<StallCase> {};

// The bounded wait of a request (formprnt.1), and what a run may take beyond.
constexpr int request_timeout_seconds = 30;
constexpr int run_margin_seconds = 20;

std::string stall_name(const ::testing::TestParamInfo<StallCase>& info) { return info.param.name; }

// A listing of some 30 MB of printout: far more than the sockets between
// the run and the scheduler hold.
void write_big_listing(const test::TempDir& dir) {
  std::string text;
  for (int i = 0; i < 150000; ++i) {
    text += "line " + std::to_string(i) + std::string(60, '.') + "\n";
  }
  dir.write("notes.txt", text);
}

TEST_P(CupsStall, RunEndsInABoundedTime) {
  SKIP_WITHOUT_CUPSD();
  const StallCase& c = GetParam();
  test::TestScheduler cups;
  ASSERT_TRUE(cups.running()) << cups.failure();
  test::LoopbackPrinter printer;
  ASSERT_TRUE(cups.add_raw_queue("raw", printer.port()));
  test::TempDir proxy_dir;
  test::SchedulerProxy proxy(proxy_dir.path(), cups.socket_path(), c.fault, c.withheld_operation);
  test::TempDir dir;
  if (c.stop_scheduler) {
    write_big_listing(dir);
  } else {
    dir.write("notes.txt", test::three_pages);
  }
  const std::vector<std::string> args{"P", "-E", "notes.txt"};
  StalledRun run(dir, args,
                 cups.client_options({{"FORMPRNT_PRN", "cups:raw"},
                                      {"CUPS_SERVER", proxy.socket_path()}}),
                 false);
  // The stall: the withheld answer's request went out and the scheduler
  // made the job (for Send-Document: has the document), or the document is
  // on its way.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool stalled = false;
  while (!stalled && std::chrono::steady_clock::now() < deadline && run.running()) {
    if (c.fault == test::ProxyFault::withhold_answer) {
      const std::vector<test::QueueJob> jobs = cups.jobs();
      // Send-Document's answer is held once the scheduler has the whole
      // document: the job is no longer held for it.
      stalled = proxy.struck() && !jobs.empty() &&
                (c.withheld_operation != IPP_OP_SEND_DOCUMENT || jobs[0].state != IPP_JSTATE_HELD);
    } else {
      stalled = !cups.jobs().empty();
    }
    if (!stalled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(stalled) << cups.log();
  if (c.stop_scheduler) {
    ASSERT_EQ(kill(cups.pid(), SIGSTOP), 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the wait
  const auto from = std::chrono::steady_clock::now();
  if (c.signal_number != 0) {
    ASSERT_EQ(kill(run.pid(), c.signal_number), 0);
  }
  const bool ended =
      run.wait_for_end(c.signal_number != 0 ? 10 : request_timeout_seconds + run_margin_seconds);
  const auto took = std::chrono::steady_clock::now() - from;
  if (c.stop_scheduler) kill(cups.pid(), SIGCONT);
  ASSERT_TRUE(ended);
  const test::RunResult result = run.finish();
  EXPECT_EQ(result.status, c.status);
  if (c.signal_number != 0) {
    EXPECT_LT(took, std::chrono::seconds(2));
  } else if (c.open_fails) {
    EXPECT_TRUE(result.out.ends_with(open_failure("cups:raw"))) << test::escaped(result.out);
  } else {
    EXPECT_TRUE(result.out.ends_with("printer error\n" + test::final_line))
        << test::escaped(result.out);
  }
  if (c.job_state != 0) {
    const std::vector<test::QueueJob> jobs = cups.jobs();
    ASSERT_EQ(jobs.size(), 1u) << cups.log();
    EXPECT_EQ(jobs[0].state, c.job_state) << cups.log();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, CupsStall,
    ::testing::Values(
        StallCase{"CreateJobNeverAnsweredThenInterrupted", test::ProxyFault::withhold_answer,
                  IPP_OP_CREATE_JOB, false, SIGINT, 128 + SIGINT, false, IPP_JSTATE_CANCELED},
        StallCase{"CreateJobNeverAnswered", test::ProxyFault::withhold_answer, IPP_OP_CREATE_JOB,
                  false, 0, 1, true, IPP_JSTATE_CANCELED},
        StallCase{"DocumentNeverAnsweredThenInterrupted", test::ProxyFault::withhold_answer,
                  IPP_OP_SEND_DOCUMENT, false, SIGINT, 128 + SIGINT, false, 0},
        StallCase{"DocumentNeverAnswered", test::ProxyFault::withhold_answer,
                  IPP_OP_SEND_DOCUMENT, false, 0, 1, false, 0},
        StallCase{"SchedulerStoppedMidDocumentThenInterrupted", test::ProxyFault::none, 0, true,
                  SIGINT, 128 + SIGINT, false, 0},
        StallCase{"SchedulerStoppedMidDocument", test::ProxyFault::none, 0, true, 0, 1, false,
                  0}),
    stall_name);

}  // namespace

#endif
