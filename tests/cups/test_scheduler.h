// A CUPS scheduler of the test's own, and a page printer on loopback for its
// raw queues. Nothing of the machine's own CUPS is used or touched: cupsd
// runs from a temporary folder that holds its configuration, spool, state,
// cache, logs and domain socket, and is stopped by its PID.
//
//   TEST(Printing, SomethingThroughAQueue) {
//     SKIP_WITHOUT_CUPSD();                    // skips only where cupsd is not installed
//     test::TestScheduler cups;                // with formprnt's MIME rules and filter
//     ASSERT_TRUE(cups.running()) << cups.failure();
//     const std::string pdf = cups.add_pdf_queue("pdf");   // the queue's PDF lands in pdf
//     test::LoopbackPrinter printer;
//     ASSERT_TRUE(cups.add_raw_queue("raw", printer.port()));
//     test::RunResult run = test::run_formprnt(dir, {"P", "a.txt"},
//                                              cups.client_options({{"FORMPRNT_PRN",
//                                              "cups:raw"}}));
//     ASSERT_TRUE(cups.wait_for_jobs()) << cups.log();
//     EXPECT_EQ(printer.wait_for_jobs(1).at(0), expected_bytes);
//   }
//
// client_options() gives a program the scheduler's CUPS_SERVER, a CUPS_SERVERROOT
// and HOME of its own (so no lpoptions or client.conf of the machine or the
// user is read) and no LPDEST or PRINTER, for run_formprnt or run_program.
// A scheduler has no default destination until set_default_queue; stop()
// before a run leaves a client nothing to reach. jobs() tells what became
// of each job (state, title, format) through libcups.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace test {

// Three pages: each form feed of notes.txt starts a page of one cell.
inline constexpr const char* three_pages = "alpha one\n\fbravo two\n\fcharlie three\n";
// The printout of formprnt P -E with these options of notes.txt (three_pages),
// saved as dir/prn and returned.
std::string save_printout(const TempDir& dir, const std::vector<std::string>& options);

// A program on PATH, or in the system folders where the CUPS tools live; "".
std::string find_program(const std::string& name);
// Where cupsd is installed, or "" (and why in reason) where it is not.
std::string cupsd_program(std::string* reason = nullptr);

#define SKIP_WITHOUT_CUPSD()                           \
  do {                                                 \
    std::string skip_reason;                           \
    if (::test::cupsd_program(&skip_reason).empty()) { \
      GTEST_SKIP() << skip_reason;                     \
    }                                                  \
  } while (false)

struct SchedulerOptions {
  // formprnt.types, formprnt.convs and the filter formprnttopdf given to the
  // scheduler, as an installed formprnt gives them to the machine's own.
  bool project_rules = true;
  // false: only the configuration is written (for cupsfilter -c), no cupsd.
  bool start = true;
};

// What a PDF holds, through poppler's pdfinfo and pdftotext: its page count
// (-1 when it is no PDF) and its text layer.
int pdf_page_count(const std::string& pdf_path);
std::string pdf_text(const std::string& pdf_path);

// One job the scheduler knows, finished or not.
struct QueueJob {
  int id = 0;
  std::string queue;
  std::string title;   // job-name
  std::string format;  // document-format
  int state = 0;       // job-state: IPP_JSTATE_PENDING (3) to IPP_JSTATE_COMPLETED (9)
};

class TestScheduler {
 public:
  explicit TestScheduler(SchedulerOptions options = {});
  ~TestScheduler();  // stops cupsd and removes the folder
  TestScheduler(const TestScheduler&) = delete;
  TestScheduler& operator=(const TestScheduler&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }  // cupsd's, for a test that stops it (SIGSTOP)
  // Why the scheduler is not running, with the end of its log.
  const std::string& failure() const { return failure_; }
  // Stops cupsd (SIGTERM, SIGKILL after ten seconds) and waits for it.
  void stop();

  const std::string& folder() const { return dir_.path(); }
  const std::string& socket_path() const { return socket_; }  // CUPS_SERVER
  std::string files_conf() const;                             // cups-files.conf
  std::string log() const;                                    // cupsd's error log

  // The environment for a client of this scheduler, with extra variables
  // added or overriding (an empty value unsets one).
  RunOptions client_options(std::vector<std::pair<std::string, std::string>> env = {}) const;
  // Runs a CUPS client (lp, lpstat, lpadmin, cupsfilter, ...) found on PATH
  // in the scheduler's folder, with client_options().
  RunResult client(const std::string& program, const std::vector<std::string>& args,
                   const RunOptions& options = {}) const;

  // A queue whose driver takes application/pdf and writes it to a file:
  // returns that file's path ("" on failure, ADD_FAILURE with the reason).
  std::string add_pdf_queue(const std::string& name);
  // A raw queue: every job's bytes, as they are, to 127.0.0.1:port.
  bool add_raw_queue(const std::string& name, int port);
  // A queue on an IPP printer with the driver cupsd makes from the printer's
  // attributes (lpadmin -m everywhere). A cupsd older than 2.4.8 makes that
  // PPD in a thread of its own after lpadmin has returned: until then the
  // queue is a raw one, and a job it starts while the thread puts the PPD in
  // place (the queue no longer raw, its conversions not yet there) is
  // aborted, "Unable to convert file 0 to printable format". So this returns
  // only once cupsd answers with the PPD's make and model (its
  // printer-make-and-model, read under the lock that thread holds until the
  // conversions are in), or after seconds with ADD_FAILURE, what the queue
  // answered and the log. A later cupsd answers lpadmin once the PPD is in.
  bool add_everywhere_queue(const std::string& name, const std::string& printer_uri,
                            int seconds = 60);
  bool set_default_queue(const std::string& name);

  // Waits until no job is pending or printing; false after the time.
  bool wait_for_jobs(int seconds = 60) const;
  // Every job of every queue and user, completed ones too, by id.
  std::vector<QueueJob> jobs() const;

 private:
  void write_configuration(bool project_rules);
  void start_daemon();
  bool admin(const std::vector<std::string>& args);
  // What cupsd answers for the queue's printer-make-and-model ("" if none).
  std::string make_and_model(const std::string& queue) const;

  TempDir dir_;
  std::string socket_;
  pid_t pid_ = -1;
  std::string failure_;
};

// A page printer on 127.0.0.1: accepts connections on a free port and keeps
// the bytes of each connection (one raw job each) until it closes.
class LoopbackPrinter {
 public:
  LoopbackPrinter();
  ~LoopbackPrinter();
  LoopbackPrinter(const LoopbackPrinter&) = delete;
  LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

  int port() const { return port_; }
  // The jobs received so far, each whole, in order.
  std::vector<std::string> jobs() const;
  // Waits until count jobs are whole (at most seconds) and returns them.
  std::vector<std::string> wait_for_jobs(std::size_t count, int seconds = 60) const;

 private:
  void serve();

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> jobs_;
  std::thread thread_;
};

}  // namespace test
