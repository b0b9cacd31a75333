#include <cups/cups.h>
#include <dlfcn.h>

#include <atomic>
#include <string>
#include <type_traits>

#include "platform/cups_job_posix.h"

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

bool succeeded(ipp_status_t status) { return status <= IPP_STATUS_OK_CONFLICTING; }

std::string last_error() {
  const char* text = cups_library().cupsLastErrorString();
  return text != nullptr ? text : "unknown error";
}

namespace {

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

// The timeout callback of a connection: a scheduler silent for the whole
// timeout is given up on, and the request fails; the flag given (libcups
// does not always say so itself) is set.
int give_up_waiting(http_t*, void* timed_out) {
  if (timed_out != nullptr) static_cast<std::atomic<bool>*>(timed_out)->store(true);
  return 0;
}

}  // namespace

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

// A connection of its own to the scheduler, every wait on it bounded: a
// connect of at most seconds, then no more than seconds of silence at any
// point of a request, after which timed_out (when given) is set. Null when
// the scheduler cannot be reached.
http_t* connect_scheduler(double seconds, std::atomic<bool>* timed_out) {
  const CupsLibrary& cups = cups_library();
  http_t* http =
      cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
                        cups.cupsEncryption(), 1, static_cast<int>(seconds * 1000), nullptr);
  if (http != nullptr) cups.httpSetTimeout(http, seconds, give_up_waiting, timed_out);
  return http;
}
