#include <cups/cups.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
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
  decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
  decltype(&::cupsServer) cupsServer = nullptr;
  decltype(&::cupsStartDestDocument) cupsStartDestDocument = nullptr;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;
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
    ok = load(lib.cupsGetNamedDest, "cupsGetNamedDest") && ok;
    ok = load(lib.cupsServer, "cupsServer") && ok;
    ok = load(lib.cupsStartDestDocument, "cupsStartDestDocument") && ok;
    ok = load(lib.cupsWriteRequestData, "cupsWriteRequestData") && ok;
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

}  // namespace

struct CupsJob {
  cups_dest_t* dest = nullptr;
  cups_dinfo_t* info = nullptr;
  // Held while the job is created and finished, and by the signal watcher
  // from the cancel to the end of the process: the job is either complete
  // or cancelled, never half of each.
  std::mutex mutex;
  // Set by the watcher the moment a signal comes: nothing more is sent,
  // and the run waits for the watcher to end the process.
  std::atomic<bool> cancelling{false};
  int job_id = 0;
  bool document_open = false;
  bool write_failed = false;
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

// Cancels the job on a connection of its own (the run's may be in the
// middle of the document), given a few seconds.
void cancel_job(CupsJob& job) {
  if (job.job_id <= 0) return;
  http_t* http =
      cups_library().httpConnect2(cups_library().cupsServer(), cups_library().ippPort(), nullptr,
                                  AF_UNSPEC, cups_library().cupsEncryption(), 1, 10000, nullptr);
  if (http == nullptr) return;
  cups_library().httpSetTimeout(http, 10.0, nullptr, nullptr);
  cups_library().cupsCancelDestJob(http, job.dest, job.job_id);
  cups_library().httpClose(http);
}

void watch_signals(CupsJob* job) {
  int signal_number = 0;
  while (sigwait(&job->watched, &signal_number) != 0) {
  }
  if (signal_number == stop_signal()) return;
  job->cancelling = true;
  // Kept to the end: the run cannot complete the job meanwhile.
  job->mutex.lock();
  cancel_job(*job);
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

ssize_t write_to_job(void* cookie, const char* data, size_t size) {
  CupsJob& job = *static_cast<CupsJob*>(cookie);
  if (!job.write_failed && !job.finished && !job.cancelling &&
      cups_library().cupsWriteRequestData(CUPS_HTTP_DEFAULT, data, size) == HTTP_STATUS_CONTINUE) {
    return static_cast<ssize_t>(size);
  }
  job.write_failed = true;
  errno = EIO;
  return 0;
}

}  // namespace

CupsJob::~CupsJob() {
  if (document_open) finish_cups_job(*this);
  stop_watching(*this);
  if (info != nullptr) cups_library().cupsFreeDestInfo(info);
  if (dest != nullptr) cups_library().cupsFreeDests(1, dest);
}

void CupsJobDeleter::operator()(CupsJob* job) const { delete job; }

bool cups_destination(std::string_view printer_path, std::string& destination) {
  if (printer_path.substr(0, cups_prefix.size()) != cups_prefix) return false;
  destination = printer_path.substr(cups_prefix.size());
  return true;
}

CupsJobHandle open_cups_job(const std::string& destination, const std::string& title) {
  if (!cups_library().loaded) return nullptr;  // no CUPS on this machine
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
  if (job->dest == nullptr) return nullptr;
  job->info = cups_library().cupsCopyDestInfo(CUPS_HTTP_DEFAULT, job->dest);
  if (job->info == nullptr) return nullptr;
  const char* format = nullptr;
  for (const char* candidate : {formprnt_format, untyped_format}) {
    if (cups_library().cupsCheckDestSupported(CUPS_HTTP_DEFAULT, job->dest, job->info,
                                              "document-format", candidate)) {
      format = candidate;
      break;
    }
  }
  if (format == nullptr || !start_watching(*job)) return nullptr;

  const std::string name_of_job = job_name(title);
  std::lock_guard<std::mutex> lock(job->mutex);
  const ipp_status_t created = cups_library().cupsCreateDestJob(
      CUPS_HTTP_DEFAULT, job->dest, job->info, &job->job_id, name_of_job.c_str(), 0, nullptr);
  if (!succeeded(created) || job->job_id <= 0) {
    job->job_id = 0;
    return nullptr;
  }
  if (cups_library().cupsStartDestDocument(CUPS_HTTP_DEFAULT, job->dest, job->info, job->job_id,
                                           name_of_job.c_str(), format, 0, nullptr,
                                           1) != HTTP_STATUS_CONTINUE) {
    // A job without its document would wait at the scheduler for nothing.
    cups_library().cupsCancelDestJob(CUPS_HTTP_DEFAULT, job->dest, job->job_id);
    job->job_id = 0;
    return nullptr;
  }
  job->document_open = true;
  return job;
}

std::FILE* cups_job_stream(CupsJob& job) {
  cookie_io_functions_t functions{};
  functions.write = write_to_job;
  return fopencookie(&job, "wb", functions);
}

bool finish_cups_job(CupsJob& job) {
  if (!job.document_open || job.finished) return job.finish_result;
  std::unique_lock<std::mutex> lock(job.mutex);
  if (job.cancelling) {
    lock.unlock();
    wait_for_the_end(job);
  }
  job.finished = true;
  const ipp_status_t status =
      cups_library().cupsFinishDestDocument(CUPS_HTTP_DEFAULT, job.dest, job.info);
  job.finish_result = !job.write_failed && succeeded(status);
  return job.finish_result;
}

std::string printout_title(bool printing_files, std::string_view first_file, int file_count) {
  if (!printing_files || file_count <= 0) return "formprnt M";
  std::string title = "formprnt P ";
  title += first_file;
  if (file_count > 1) title += " (" + std::to_string(file_count) + " files)";
  return title;
}
