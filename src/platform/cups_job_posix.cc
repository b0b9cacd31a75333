#include <cups/cups.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/cups_job.h"
#include "platform/cups_job_posix.h"
#include "text/utf8_check.h"

namespace {

constexpr char formprnt_format[] = "application/x-formprnt";
// What a scheduler takes as data of a type it finds out itself; one
// without formprnt's rules passes it through a raw queue as it is.
constexpr char untyped_format[] = "application/octet-stream";
constexpr std::string_view cups_prefix = "cups:";

// After a failure, the cancel of the job that will not print.
constexpr double failure_cancel_timeout = 5.0;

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

// A raw queue has no driver: the scheduler names it so.
bool is_raw_queue(const cups_dest_t& dest) {
  for (int i = 0; i < dest.num_options; ++i) {
    if (std::string_view(dest.options[i].name) == "printer-make-and-model") {
      return std::string_view(dest.options[i].value) == "Local Raw Printer";
    }
  }
  return false;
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
