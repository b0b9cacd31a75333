// What the files of the CUPS job share: libcups as loaded, the job's
// record, the requests on the scheduler and the signal watcher. The job's
// life is in cups_job_posix.cc, the connection and its requests in
// cups_connection_posix.cc, the watcher in cups_signal_watcher_posix.cc.
#pragma once

#include <cups/cups.h>
#include <signal.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "platform/cups_job.h"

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

const CupsLibrary& cups_library();

// The longest the scheduler may stay silent in a request of the run's job
// (formprnt.1 says it): a stalled scheduler is a printer error then.
inline constexpr double request_timeout = 30.0;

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

// The connection and its requests (cups_connection_posix.cc).
bool succeeded(ipp_status_t status);
std::string last_error();
std::string missing_destination(const std::string& name);
std::string silence_failure();
std::string sending_failure();
http_t* connect_scheduler(double seconds, std::atomic<bool>* timed_out = nullptr);

// The job's cancel (cups_job_posix.cc), also the watcher's.
void cancel_job(CupsJob& job, double seconds);

// The signal watcher (cups_signal_watcher_posix.cc).
bool start_watching(CupsJob& job);
[[noreturn]] void wait_for_the_end(CupsJob& job);
void stop_watching(CupsJob& job);
