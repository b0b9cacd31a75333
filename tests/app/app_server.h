// The printer application under test: started by the test on a free
// loopback port with its spool, state, work folders and log in a temporary
// folder of its own, and stopped by its PID (SIGTERM, SIGKILL after ten
// seconds), also when the test fails. A small IPP client on libcups sends
// it jobs and reads their state.
//
//   test::AppServer app({"--pdf-printer=pdf=folder://" + out});
//   ASSERT_TRUE(app.running()) << app.log();
//   const int job = test::print_job(app.printer_uri("pdf"), text_path, "text/plain",
//                                   "listing.c", {{"formprnt-columns", 2}});
//   const test::JobState state = test::wait_for_job(app.printer_uri("pdf"), job);
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace test {

class AppServer {
 public:
  // extra: arguments after "run --port=... --spool=... --state=..."; env:
  // variables for the app (a CUPS scheduler's client_options().env, say),
  // an empty value leaving one out.
  explicit AppServer(std::vector<std::string> extra = {},
                     std::vector<std::pair<std::string, std::string>> env = {});
  ~AppServer();
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  bool running() const { return pid_ > 0; }
  // SIGTERM and wait; the exit status (128 + signal when killed).
  int stop();
  // Starts it again on the same port and state (after stop()).
  bool start();

  int port() const { return port_; }
  const std::string& folder() const { return dir_.path(); }
  std::string printer_uri(const std::string& name) const;
  std::string page_url(const std::string& name) const;  // the printer's FORMPRNT page
  std::string log() const;

 private:
  TempDir dir_;
  std::vector<std::string> extra_;
  std::vector<std::pair<std::string, std::string>> env_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// One job attribute of a test: integer, boolean or keyword by its syntax.
struct JobAttribute {
  enum class Syntax { integer, boolean, keyword } syntax;
  std::string name;
  std::string value;
};
inline JobAttribute integer_attribute(std::string name, int value) {
  return {JobAttribute::Syntax::integer, std::move(name), std::to_string(value)};
}
inline JobAttribute boolean_attribute(std::string name, bool value) {
  return {JobAttribute::Syntax::boolean, std::move(name), value ? "true" : "false"};
}
inline JobAttribute keyword_attribute(std::string name, std::string value) {
  return {JobAttribute::Syntax::keyword, std::move(name), std::move(value)};
}

// Print-Job of the file; the job id, or 0 with the status text in error.
int print_job(const std::string& printer_uri, const std::string& file, const std::string& format,
              const std::string& job_name, const std::vector<JobAttribute>& attributes,
              std::string* error = nullptr);

// Set-Printer-Attributes with each attribute as its NAME-default; the
// status text of the answer.
std::string set_printer_defaults(const std::string& printer_uri,
                                 const std::vector<JobAttribute>& defaults);

struct JobState {
  int state = 0;              // job-state, 9 completed, 8 aborted; 0 when not found
  std::string message;        // job-state-message
  long long created = 0;      // date-time-at-creation, seconds since 1970
  int impressions = 0;        // job-impressions-completed
};
// Waits until the job has ended (at most seconds).
JobState wait_for_job(const std::string& printer_uri, int job_id, int seconds = 60);

// Sets the modification time of path to a time in seconds since 1970.
void set_file_time(const std::string& path, long long seconds);

// ipptool, or "" where it is not installed.
std::string ipptool_program();

}  // namespace test
