#include <cups/cups.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

#include "platform/cups_job.h"
#include "text/utf8_check.h"

namespace {

// libcups, loaded the first time a run prints to a CUPS destination: every
// other run (a file, a device) starts without it and the thirty libraries it
// brings. The functions are looked up once and kept for the process.
struct CupsLibrary {
  bool loaded = false;
  decltype(&::cupsCancelDestJob) cupsCancelDestJob = nullptr;
  decltype(&::cupsCheckDestSupported) cupsCheckDestSupported = nullptr;
  decltype(&::cupsCopyDestInfo) cupsCopyDestInfo = nullptr;
  decltype(&::cupsCreateDestJob) cupsCreateDestJob = nullptr;
  decltype(&::cupsEncryption) cupsEncryption = nullptr;
  decltype(&::cupsFinishDestDocument) cupsFinishDestDocument = nullptr;
  decltype(&::cupsFreeDestInfo) cupsFreeDestInfo = nullptr;
  decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
  decltype(&::cupsGetDefault2) cupsGetDefault2 = nullptr;
  decltype(&::cupsLastErrorString) cupsLastErrorString = nullptr;
  decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
  decltype(&::cupsServer) cupsServer = nullptr;
  decltype(&::cupsStartDestDocument) cupsStartDestDocument = nullptr;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;
  decltype(&::cupsDoRequest) cupsDoRequest = nullptr;
  decltype(&::cupsFreeJobs) cupsFreeJobs = nullptr;
  decltype(&::cupsGetJobs2) cupsGetJobs2 = nullptr;
  decltype(&::cupsUser) cupsUser = nullptr;
  decltype(&::ippAddInteger) ippAddInteger = nullptr;
  decltype(&::ippAddString) ippAddString = nullptr;
  decltype(&::ippDelete) ippDelete = nullptr;
  decltype(&::ippFindAttribute) ippFindAttribute = nullptr;
  decltype(&::ippGetCount) ippGetCount = nullptr;
  decltype(&::ippGetString) ippGetString = nullptr;
  decltype(&::ippGetStatusCode) ippGetStatusCode = nullptr;
  decltype(&::ippNewRequest) ippNewRequest = nullptr;
  decltype(&::httpClose) httpClose = nullptr;
  decltype(&::httpConnect2) httpConnect2 = nullptr;
  decltype(&::httpSetTimeout) httpSetTimeout = nullptr;
  decltype(&::ippPort) ippPort = nullptr;
};

const CupsLibrary& cups_library() {
  static const CupsLibrary library = [] {
    CupsLibrary lib;
    void* handle = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return lib;
    bool ok = true;
    auto load = [handle](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
      return function != nullptr;
    };
    ok = load(lib.cupsCancelDestJob, "cupsCancelDestJob") && ok;
    ok = load(lib.cupsCheckDestSupported, "cupsCheckDestSupported") && ok;
    ok = load(lib.cupsCopyDestInfo, "cupsCopyDestInfo") && ok;
    ok = load(lib.cupsCreateDestJob, "cupsCreateDestJob") && ok;
    ok = load(lib.cupsEncryption, "cupsEncryption") && ok;
    ok = load(lib.cupsFinishDestDocument, "cupsFinishDestDocument") && ok;
    ok = load(lib.cupsFreeDestInfo, "cupsFreeDestInfo") && ok;
    ok = load(lib.cupsFreeDests, "cupsFreeDests") && ok;
    ok = load(lib.cupsGetDefault2, "cupsGetDefault2") && ok;
    ok = load(lib.cupsLastErrorString, "cupsLastErrorString") && ok;
    ok = load(lib.cupsGetNamedDest, "cupsGetNamedDest") && ok;
    ok = load(lib.cupsServer, "cupsServer") && ok;
    ok = load(lib.cupsStartDestDocument, "cupsStartDestDocument") && ok;
    ok = load(lib.cupsWriteRequestData, "cupsWriteRequestData") && ok;
    ok = load(lib.cupsDoRequest, "cupsDoRequest") && ok;
    ok = load(lib.cupsFreeJobs, "cupsFreeJobs") && ok;
    ok = load(lib.cupsGetJobs2, "cupsGetJobs2") && ok;
    ok = load(lib.cupsUser, "cupsUser") && ok;
    ok = load(lib.ippAddInteger, "ippAddInteger") && ok;
    ok = load(lib.ippAddString, "ippAddString") && ok;
    ok = load(lib.ippDelete, "ippDelete") && ok;
    ok = load(lib.ippFindAttribute, "ippFindAttribute") && ok;
    ok = load(lib.ippGetCount, "ippGetCount") && ok;
    ok = load(lib.ippGetString, "ippGetString") && ok;
    ok = load(lib.ippGetStatusCode, "ippGetStatusCode") && ok;
    ok = load(lib.ippNewRequest, "ippNewRequest") && ok;
    ok = load(lib.httpClose, "httpClose") && ok;
    ok = load(lib.httpConnect2, "httpConnect2") && ok;
    ok = load(lib.httpSetTimeout, "httpSetTimeout") && ok;
    ok = load(lib.ippPort, "ippPort") && ok;
    lib.loaded = ok;
    return lib;
  }();
  return library;
}

}  // namespace

namespace {

constexpr char formprnt_format[] = "application/x-formprnt";
// What a scheduler takes as data of a type it finds out itself; one
// without formprnt's rules passes it through a raw queue as it is.
constexpr char untyped_format[] = "application/octet-stream";
constexpr std::string_view cups_prefix = "cups:";

// The longest the scheduler may stay silent in a request of the run's job
// (formprnt.1 says it): a stalled scheduler is a printer error then.
constexpr double request_timeout = 30.0;
// Each step of the cancel after a signal (connect, finding the job,
// cancelling it) waits this long at most.
constexpr double signal_cancel_timeout = 0.5;
// After a failure, the cancel of the job that will not print.
constexpr double failure_cancel_timeout = 5.0;

// The signals that end a run from outside and cancel its job first.
constexpr std::array<int, 4> cancelling_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Job names are UTF-8 of at most 255 bytes; the scheduler calls a job of
// any other name "Untitled". A file name is only bytes: what is not UTF-8,
// and control bytes, show as '?', and a name too long is cut before the
// character that does not fit.
std::string job_name(std::string_view title) {
  constexpr std::size_t max_name = 255;
  std::string name;
  std::size_t at = 0;
  while (at < title.size()) {
    const auto lead = static_cast<unsigned char>(title[at]);
    std::size_t length = utf8_sequence_length(title, at);
    // A control byte, and each byte that is not UTF-8, shows as "?".
    const bool valid = length > 1 || (length == 1 && lead >= 0x20 && lead != 0x7f);
    if (!valid) length = 1;
    const std::string_view piece = valid ? title.substr(at, length) : std::string_view("?");
    if (name.size() + piece.size() > max_name) break;
    name += piece;
    at += length;
  }
  return name;
}

bool succeeded(ipp_status_t status) { return status <= IPP_STATUS_OK_CONFLICTING; }

std::string last_error() {
  const char* text = cups_library().cupsLastErrorString();
  return text != nullptr ? text : "unknown error";
}

// Whether the scheduler answers at all: asked only once a destination was
// not found, since libcups reports a scheduler it cannot reach as a
// destination that does not exist.
bool scheduler_reachable() {
  http_t* http =
      cups_library().httpConnect2(cups_library().cupsServer(), cups_library().ippPort(), nullptr,
                                  AF_UNSPEC, cups_library().cupsEncryption(), 1, 5000, nullptr);
  if (http == nullptr) return false;
  cups_library().httpClose(http);
  return true;
}

// Why the destination (NAME, or "" for the default) was not found.
std::string missing_destination(const std::string& name) {
  if (!scheduler_reachable()) {
    return std::string("cannot reach the CUPS scheduler at ") + cups_library().cupsServer();
  }
  if (!name.empty()) return "no such CUPS destination '" + name + "'";
  // The error names what chose the missing default: LPDEST or PRINTER.
  const std::string error = last_error();
  const char* chosen = cups_library().cupsGetDefault2(CUPS_HTTP_DEFAULT);
  if (chosen == nullptr || *chosen == '\0') {
    // A default that lpoptions names and the scheduler lacks ends here too.
    return "no default CUPS destination, or the one lpoptions names does not exist; choose one "
           "with lpoptions -d, LPDEST or PRINTER, or name it as cups:NAME";
  }
  const char* by = error.rfind("LPDEST", 0) == 0    ? "LPDEST"
                   : error.rfind("PRINTER", 0) == 0 ? "PRINTER"
                                                    : "the user's defaults";
  return std::string("no such CUPS destination '") + chosen + "', chosen by " + by;
}

// A raw queue has no driver: the scheduler names it so.
bool is_raw_queue(const cups_dest_t& dest) {
  for (int i = 0; i < dest.num_options; ++i) {
    if (std::string_view(dest.options[i].name) == "printer-make-and-model") {
      return std::string_view(dest.options[i].value) == "Local Raw Printer";
    }
  }
  return false;
}

// The timeout callback of a connection: a scheduler silent for the whole
// timeout is given up on, and the request fails; the flag given (libcups
// does not always say so itself) is set.
int give_up_waiting(http_t*, void* timed_out) {
  if (timed_out != nullptr) static_cast<std::atomic<bool>*>(timed_out)->store(true);
  return 0;
}

// The reason of a request the scheduler left unanswered.
std::string silence_failure() {
  return "the scheduler did not answer for " + std::to_string(static_cast<int>(request_timeout)) +
         " seconds";
}

// What libcups says of the last request that failed.
std::string sending_failure() {
  const char* said = cups_library().cupsLastErrorString();
  return std::string("the scheduler did not take the document: ") +
         (said != nullptr && *said != '\0' ? said : "no answer");
}

}  // namespace

struct CupsJob {
  cups_dest_t* dest = nullptr;
  cups_dinfo_t* info = nullptr;
  // The job's own connection, whose every wait for the scheduler is bounded
  // (request_timeout); null until the job is created.
  http_t* http = nullptr;
  std::string name;  // the job's name as the scheduler has it (job_name)
  // Held while the job is created and finished, and by the signal watcher
  // from the cancel to the end of the process: the job is either complete
  // or cancelled, never half of each. The watcher waits for it a moment
  // only: a run stuck in a request still ends at once.
  std::timed_mutex mutex;
  // Set by the watcher the moment a signal comes: nothing more is sent,
  // and the run waits for the watcher to end the process.
  std::atomic<bool> cancelling{false};
  // The job's id once the scheduler has told it; before that, whether
  // Create-Job went out and the scheduler's clock may show a job of ours
  // created from created_after on.
  std::atomic<int> job_id{0};
  std::atomic<bool> create_sent{false};
  std::atomic<time_t> created_after{0};
  // Set when the scheduler left a request of the job unanswered for the
  // whole request_timeout: nothing more is asked of it on that connection.
  std::atomic<bool> timed_out{false};
  bool document_open = false;
  bool write_failed = false;
  std::string failure;  // why the document or the job failed, for the user
  bool finished = false;
  bool finish_result = false;

  // The watcher: a thread that waits for the cancelling signals, blocked in
  // every thread meanwhile, so that the job is cancelled whatever the run
  // is doing (a signal handler could not talk to the scheduler).
  bool watching = false;
  sigset_t watched{};
  sigset_t saved_mask{};
  std::thread watcher;

  CupsJob() = default;
  CupsJob(const CupsJob&) = delete;
  CupsJob& operator=(const CupsJob&) = delete;
  ~CupsJob();
};

namespace {

// The watcher is stopped by a signal of its own, sent to it alone.
int stop_signal() { return SIGRTMIN; }

// A connection of its own to the scheduler, every wait on it bounded: a
// connect of at most seconds, then no more than seconds of silence at any
// point of a request, after which timed_out (when given) is set. Null when
// the scheduler cannot be reached.
http_t* connect_scheduler(double seconds, std::atomic<bool>* timed_out = nullptr) {
  const CupsLibrary& cups = cups_library();
  http_t* http =
      cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
                        cups.cupsEncryption(), 1, static_cast<int>(seconds * 1000), nullptr);
  if (http != nullptr) cups.httpSetTimeout(http, seconds, give_up_waiting, timed_out);
  return http;
}

// Cancels the job on a connection of its own (the run's may be in the
// middle of the document), each wait bounded by seconds. A job whose id
// never came is found by its name among the user's jobs not yet done that
// the scheduler made since Create-Job went out.
void cancel_job(CupsJob& job, double seconds) {
  const int id = job.job_id.load();
  if (id <= 0 && !job.create_sent.load()) return;
  const CupsLibrary& cups = cups_library();
  http_t* http = connect_scheduler(seconds);
  if (http == nullptr) return;
  if (id > 0) {
    cups.cupsCancelDestJob(http, job.dest, id);
  } else {
    cups_job_t* jobs = nullptr;
    const int count = cups.cupsGetJobs2(http, &jobs, job.dest->name, 1, CUPS_WHICHJOBS_ACTIVE);
    for (int i = 0; i < count; ++i) {
      // (The scheduler's clock is this machine's, or one a second apart.)
      if (jobs[i].title != nullptr && job.name == jobs[i].title &&
          jobs[i].creation_time + 1 >= job.created_after.load()) {
        cups.cupsCancelDestJob(http, job.dest, jobs[i].id);
      }
    }
    if (jobs != nullptr) cups.cupsFreeJobs(count, jobs);
  }
  cups.httpClose(http);
}

void watch_signals(CupsJob* job) {
  int signal_number = 0;
  while (sigwait(&job->watched, &signal_number) != 0) {
  }
  if (signal_number == stop_signal()) return;
  job->cancelling = true;
  // Kept to the end: the run cannot complete the job meanwhile. A run
  // waiting for the scheduler is not waited for: the cancel goes out
  // beside it, and the process ends within the two seconds a user waits.
  const bool locked = job->mutex.try_lock_for(std::chrono::milliseconds(200));
  (void)locked;  // held to the end either way: the process ends below
  cancel_job(*job, signal_cancel_timeout);
  // Ends the process as the signal would have without us.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

// A signal the process ignores stays ignored (a run under nohup goes on).
bool start_watching(CupsJob& job) {
  sigemptyset(&job.watched);
  for (int signal_number : cancelling_signals) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      sigaddset(&job.watched, signal_number);
    }
  }
  sigaddset(&job.watched, stop_signal());
  if (pthread_sigmask(SIG_BLOCK, &job.watched, &job.saved_mask) != 0) return false;
  try {
    job.watcher = std::thread(watch_signals, &job);
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &job.saved_mask, nullptr);
    return false;
  }
  job.watching = true;
  return true;
}

// The watcher is ending the process: the run waits for that.
[[noreturn]] void wait_for_the_end(CupsJob& job) {
  job.watcher.join();
  _exit(1);
}

void stop_watching(CupsJob& job) {
  if (!job.watching) return;
  if (job.cancelling) wait_for_the_end(job);
  pthread_kill(job.watcher.native_handle(), stop_signal());
  job.watcher.join();
  // A cancelling signal that came after the watcher ended takes its
  // default action here.
  pthread_sigmask(SIG_SETMASK, &job.saved_mask, nullptr);
  job.watching = false;
}

// Whether the scheduler has the job's whole document: its job is no longer
// "job-incoming" (as it stays when the end of the document was lost on the
// way, whatever the answer said). A job the scheduler no longer knows has
// printed and gone.
bool has_whole_document(CupsJob& job) {
  const CupsLibrary& cups = cups_library();
  ipp_t* request = cups.ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(job.job_id.load());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                    cups.cupsUser());
  ipp_t* response = cups.cupsDoRequest(job.http, request, "/jobs/");  // frees the request
  if (response == nullptr) return false;
  const ipp_status_t status = cups.ippGetStatusCode(response);
  bool whole = status == IPP_STATUS_ERROR_NOT_FOUND;
  if (succeeded(status)) {
    whole = true;
    ipp_attribute_t* reasons =
        cups.ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD);
    const int count = reasons != nullptr ? cups.ippGetCount(reasons) : 0;
    for (int i = 0; i < count; ++i) {
      const char* reason = cups.ippGetString(reasons, i, nullptr);
      if (reason != nullptr && std::string_view(reason) == "job-incoming") whole = false;
    }
  }
  cups.ippDelete(response);
  return whole;
}

class CupsJobSink final : public PrinterSink {
 public:
  explicit CupsJobSink(CupsJob& job) : job_(job) {}
  bool send(const char* data, std::size_t size) override {
    if (!job_.write_failed && !job_.finished && !job_.cancelling &&
        cups_library().cupsWriteRequestData(job_.http, data, size) == HTTP_STATUS_CONTINUE &&
        !job_.timed_out) {
      return true;
    }
    if (!job_.write_failed) job_.failure = job_.timed_out ? silence_failure() : sending_failure();
    job_.write_failed = true;
    return false;
  }
  std::string failure() const override { return job_.failure; }

 private:
  CupsJob& job_;
};

}  // namespace

CupsJob::~CupsJob() {
  std::string ignored;
  if (document_open) finish_cups_job(*this, ignored);
  stop_watching(*this);
  if (http != nullptr) cups_library().httpClose(http);
  if (info != nullptr) cups_library().cupsFreeDestInfo(info);
  if (dest != nullptr) cups_library().cupsFreeDests(1, dest);
}

void CupsJobDeleter::operator()(CupsJob* job) const { delete job; }

bool cups_destination(std::string_view printer_path, std::string& destination) {
  if (printer_path.substr(0, cups_prefix.size()) != cups_prefix) return false;
  destination = printer_path.substr(cups_prefix.size());
  return true;
}

CupsJobHandle open_cups_job(const std::string& destination, const std::string& title,
                            std::string& reason) {
  const auto fail = [&reason, &destination](const std::string& why) {
    reason = std::string(cups_prefix) + destination + ": " + why;
    return nullptr;
  };
  reason.clear();
  if (!cups_library().loaded) {
    return fail("CUPS cannot be used: libcups.so.2 cannot be loaded (is libcups2 installed?)");
  }
  // "NAME/INSTANCE" as lp -d takes it.
  std::string name = destination;
  std::string instance;
  const std::size_t slash = name.find('/');
  if (slash != std::string::npos) {
    instance = name.substr(slash + 1);
    name.resize(slash);
  }
  CupsJobHandle job(new CupsJob);
  // No name: the default destination, from lpoptions, LPDEST, PRINTER or
  // the scheduler, as for lp.
  job->dest =
      cups_library().cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(),
                                      instance.empty() ? nullptr : instance.c_str());
  if (job->dest == nullptr) return fail(missing_destination(name));
  job->info = cups_library().cupsCopyDestInfo(CUPS_HTTP_DEFAULT, job->dest);
  if (job->info == nullptr) {
    return fail("the scheduler tells nothing of the destination: " + last_error());
  }
  // A scheduler without formprnt's rules would print the stream as text, or
  // not at all, on any queue but a raw one, which passes the bytes on.
  const char* format = nullptr;
  if (cups_library().cupsCheckDestSupported(CUPS_HTTP_DEFAULT, job->dest, job->info,
                                            "document-format", formprnt_format)) {
    format = formprnt_format;
  } else if (is_raw_queue(*job->dest) &&
             cups_library().cupsCheckDestSupported(CUPS_HTTP_DEFAULT, job->dest, job->info,
                                                   "document-format", untyped_format)) {
    format = untyped_format;
  } else {
    return fail(std::string("the destination cannot take ") + formprnt_format +
                ": CUPS has not loaded the formprnt rules; restart CUPS after installing "
                "formprnt");
  }
  if (!start_watching(*job)) return fail("cannot watch for the signals that cancel the job");

  job->http = connect_scheduler(request_timeout, &job->timed_out);
  if (job->http == nullptr) {
    return fail(std::string("cannot reach the CUPS scheduler at ") + cups_library().cupsServer());
  }
  job->name = job_name(title);
  std::lock_guard<std::timed_mutex> lock(job->mutex);
  job->created_after = std::time(nullptr);
  job->create_sent = true;
  int id = 0;
  const ipp_status_t created = cups_library().cupsCreateDestJob(job->http, job->dest, job->info,
                                                                &id, job->name.c_str(), 0, nullptr);
  if (succeeded(created) && id > 0 && !job->timed_out) job->job_id = id;
  if (job->job_id <= 0 ||
      cups_library().cupsStartDestDocument(job->http, job->dest, job->info, id, job->name.c_str(),
                                           format, 0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
    // A job without its document would wait at the scheduler for nothing;
    // one whose answer never came is found by its name. (A Create-Job the
    // scheduler refused made no job.)
    const std::string why = job->timed_out    ? silence_failure()
                            : job->job_id <= 0 ? "the scheduler did not take the job: " + last_error()
                                               : sending_failure();
    if (job->job_id > 0 || job->timed_out) cancel_job(*job, failure_cancel_timeout);
    return fail(why);
  }
  job->document_open = true;
  return job;
}

std::unique_ptr<PrinterSink> cups_job_sink(CupsJob& job) {
  return std::make_unique<CupsJobSink>(job);
}

bool finish_cups_job(CupsJob& job, std::string& failure) {
  if (!job.document_open || job.finished) {
    if (!job.finish_result) failure = job.failure;
    return job.finish_result;
  }
  std::unique_lock<std::timed_mutex> lock(job.mutex);
  if (job.cancelling) {
    lock.unlock();
    wait_for_the_end(job);
  }
  job.finished = true;
  // After a request that had no answer nothing more is asked on the
  // connection: the job is cancelled on another.
  const ipp_status_t status =
      job.timed_out ? IPP_STATUS_ERROR_SERVICE_UNAVAILABLE
                    : cups_library().cupsFinishDestDocument(job.http, job.dest, job.info);
  if (!job.write_failed) {  // (else the write's failure stands)
    if (job.timed_out) {
      job.failure = silence_failure();
    } else if (!succeeded(status)) {
      job.failure = sending_failure();
    } else if (!has_whole_document(job)) {
      job.failure = job.timed_out ? silence_failure()
                                  : "the scheduler does not have the whole document of job " +
                                        std::to_string(job.job_id.load());
    }
  }
  job.finish_result = job.failure.empty();
  if (!job.finish_result) {
    // A job that will not print what was sent must not print a part.
    cancel_job(job, failure_cancel_timeout);
    failure = job.failure;
  }
  return job.finish_result;
}

std::string printout_title(bool printing_files, std::string_view first_file, int file_count) {
  if (!printing_files || file_count <= 0) return "formprnt M";
  std::string title = "formprnt P ";
  title += first_file;
  if (file_count > 1) title += " (" + std::to_string(file_count) + " files)";
  return title;
}
