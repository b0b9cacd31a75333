/*
 * Runs the printer application as a child process and talks to it over IPP as a client would. An
 * AppServer chooses a loopback port and keeps spool, state and log in a temporary directory; both
 * last through stop() and start(), so a restarted program finds what it saved. print_job,
 * set_printer_defaults and wait_for_job each open a connection from the printer's URI and close it
 * before returning. The usual path is to start the server, send a document with print_job, and
 * give the id it returns to wait_for_job, which polls until the job has ended.
 */
#include "app/app_server.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace test {

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// socket is closed because the program has to bind the port itself. Returns 0 when no port was
// obtained.
int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(s);
  return port;
}

// Tells whether something listens on the port by connecting and hanging up at once. On loopback a
// port without a listener refuses immediately, so start() can ask often.
bool accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return ok;
}

// The resource and host of an ipp://localhost:port/ipp/print/name URI.
http_t* connect_to(const std::string& uri, std::string& resource) {
  char scheme[32], userpass[64], host[256], path[1024];
  int port = 0;
  httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, userpass,
                  sizeof userpass, host, sizeof host, &port, path, sizeof path);
  resource = path;
  // A blocking connection without encryption, given up after 30000 ms; null when it fails. The
  // caller closes it with httpClose.
  return httpConnect2(host, port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
}

}  // namespace

AppServer::AppServer(std::vector<std::string> extra,
                     std::vector<std::pair<std::string, std::string>> env)
    : extra_(std::move(extra)), env_(std::move(env)) {
  // Chosen once, not in start(), so that URIs handed out earlier stay right after a restart.
  port_ = free_port();
  dir_.mkdir("tmp");
  start();
}

// Does nothing more when a test has already stopped the program: stop() then only returns -1.
AppServer::~AppServer() { stop(); }

// Returns true once the program accepts connections, and at once if it is already running; false
// if it ended early or did not listen in time.
bool AppServer::start() {
  if (pid_ > 0) return true;
  std::vector<std::string> args{FORMPRNT_PRINTER_APP_BINARY, "run", "--port=" + std::to_string(port_),
                                "--spool=" + dir_.file("spool"), "--state=" + dir_.file("state"),
                                "--log=" + dir_.file("app.log"), "--log-level=debug"};
  args.insert(args.end(), extra_.begin(), extra_.end());
  std::vector<std::string> env;
  // Passes on the environment without the variables that would tie the result to the machine or
  // that are set again below. getenv finds the first entry of a name, so an inherited TMPDIR left
  // in place would hide the one added later.
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (text.rfind("LC_", 0) == 0 || text.rfind("LANG", 0) == 0 || text.rfind("TMPDIR=", 0) == 0 ||
        text.rfind("CUPS_", 0) == 0 || text.rfind("ASAN_OPTIONS=", 0) == 0) {
      continue;
    }
    env.push_back(text);
  }
  // libpappl has no frame pointers: the sanitizer's fast unwinder stops in
  // it, and the suppressions of PAPPL's own leaks need the whole stack.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Appended to the caller's own options: "a=1" becomes "a=1:fast_unwind_on_malloc=0". The last
  // setting of an option counts, so this one holds.
  env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                "fast_unwind_on_malloc=0");
  env.push_back("LC_ALL=C");
  env.push_back("TZ=UTC");
  env.push_back("TMPDIR=" + dir_.file("tmp"));
  env.push_back(std::string("FORMPRNT_APP_FORMPRNT=") + FORMPRNT_BINARY);
  for (const auto& [name, value] : env_) {
    // An empty value adds no entry at all, which is not the same as a variable set to nothing.
    if (!value.empty()) env.push_back(name + "=" + value);
  }
  // PAPPL 1.3 keeps 39 bytes of the footer when the system is deleted.
  if (!std::getenv("LSAN_OPTIONS")) env.push_back(std::string("LSAN_OPTIONS=suppressions=") + FORMPRNT_APP_LSAN_SUPPRESSIONS);
  // These point into the strings of args and env, which must not change from here until execve.
  // They are built before the fork because a child of a process with threads may not safely
  // allocate memory.
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, its death signal would never come. The child
    // would then have another parent than the one noted before the fork, and leaves instead of
    // running on alone. _exit skips the exit handlers and buffers copied from the test program.
    if (::getppid() != parent) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  pid_ = pid;
  // Asks every 20 ms, for about 15 seconds of waiting.
  for (int waited = 0; waited < 15000; waited += 20) {
    if (accepts(port_)) {
      sleep_ms(50);  // the printers are added right after the listeners open
      return true;
    }
    int status = 0;
    // The program ended before it listened. It has been reaped here, so pid_ is cleared to keep
    // stop() from signalling a process id that may since belong to another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    sleep_ms(20);
  }
  stop();
  return false;
}

// Asks with SIGTERM, waits about ten seconds, then kills. The child is reaped on either path, so
// start() may be called again. Returns -1 when nothing was running.
int AppServer::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int waited = 0; waited < 10000 && !ended; waited += 20) {
    ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
    if (!ended) sleep_ms(20);
  }
  if (!ended) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  // The shell's convention: the exit status, or 128 plus the signal, so 137 after SIGKILL.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string AppServer::printer_uri(const std::string& name) const {
  return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/" + name;
}

std::string AppServer::page_url(const std::string& name) const {
  return "http://localhost:" + std::to_string(port_) + "/" + name + "/formprnt";
}

// Read from the file at each call. The directory belongs to this object, so the log can still be
// read after the program has stopped.
std::string AppServer::log() const { return read_file(dir_.file("app.log")); }

// Returns the job's id, or 0 when the job was refused or no connection was made. error, if given,
// receives the IPP status and message after a success as well.
int print_job(const std::string& printer_uri, const std::string& file, const std::string& format,
              const std::string& job_name, const std::vector<JobAttribute>& attributes,
              std::string* error) {
  std::string resource;
  http_t* http = connect_to(printer_uri, resource);
  if (!http) {
    if (error) *error = "cannot connect";
    return 0;
  }
  // A pattern that is never sent itself: each attempt below sends a copy of it.
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job_name.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format.c_str());
  for (const JobAttribute& attribute : attributes) {
    const char* name = attribute.name.c_str();
    switch (attribute.syntax) {
      case JobAttribute::Syntax::integer:
        // IPP defines orientation-requested as an enum, so it needs that tag and not the one for
        // integers.
        ippAddInteger(request, IPP_TAG_JOB,
                      attribute.name == "orientation-requested" ? IPP_TAG_ENUM : IPP_TAG_INTEGER, name,
                      std::atoi(attribute.value.c_str()));
        break;
      case JobAttribute::Syntax::boolean:
        ippAddBoolean(request, IPP_TAG_JOB, name, attribute.value == "true");
        break;
      case JobAttribute::Syntax::keyword:
        if (attribute.name == "media-source") {
          // As clients send it: a member of media-col.
          ipp_t* col = ippNew();
          ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-source", nullptr, attribute.value.c_str());
          ippAddCollection(request, IPP_TAG_JOB, "media-col", col);
          // The request holds its own reference to the collection, so this gives up only the one
          // made by ippNew.
          ippDelete(col);
        } else {
          ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, name, nullptr, attribute.value.c_str());
        }
        break;
    }
  }
  // The printer takes one job at a time; a client sends again while busy.
  ipp_t* response = nullptr;
  // 6000 tries with 10 ms between them wait about a minute for a busy printer. Any other answer
  // ends the loop, a missing one included.
  for (int tries = 0; tries < 6000; ++tries) {
    // cupsDoFileRequest frees the request it is given, so every try needs a new one.
    // ippCopyAttributes copies attributes only, which is why operation and request id are set
    // separately.
    ipp_t* copy = ippNew();
    ippCopyAttributes(copy, request, 0, nullptr, nullptr);
    ippSetOperation(copy, IPP_OP_PRINT_JOB);
    ippSetRequestId(copy, tries + 1);
    response = cupsDoFileRequest(http, copy, resource.c_str(), file.c_str());
    if (ippGetStatusCode(response) != IPP_STATUS_ERROR_BUSY) break;
    ippDelete(response);
    response = nullptr;
    sleep_ms(10);
  }
  ippDelete(request);
  int id = 0;
  // The success codes run up to this one, so a job accepted with some attributes ignored or
  // replaced still gives its id.
  if (ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE) {
    id = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
  }
  if (error) *error = std::string(ippErrorString(ippGetStatusCode(response))) + ": " + cupsLastErrorString();
  ippDelete(response);
  httpClose(http);
  return id;
}

std::string set_printer_defaults(const std::string& printer_uri,
                                 const std::vector<JobAttribute>& defaults) {
  std::string resource;
  http_t* http = connect_to(printer_uri, resource);
  if (!http) return "cannot connect";
  ipp_t* request = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
  for (const JobAttribute& attribute : defaults) {
    // IPP names a printer's default after the job attribute: formprnt-columns becomes
    // formprnt-columns-default.
    const std::string name = attribute.name + "-default";
    switch (attribute.syntax) {
      case JobAttribute::Syntax::integer:
        ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_INTEGER, name.c_str(), std::atoi(attribute.value.c_str()));
        break;
      case JobAttribute::Syntax::boolean:
        ippAddBoolean(request, IPP_TAG_PRINTER, name.c_str(), attribute.value == "true");
        break;
      case JobAttribute::Syntax::keyword:
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, name.c_str(), nullptr, attribute.value.c_str());
        break;
    }
  }
  // This call frees the request; only the response is left to delete.
  ipp_t* response = cupsDoRequest(http, request, resource.c_str());
  const std::string status = ippErrorString(ippGetStatusCode(response));
  ippDelete(response);
  httpClose(http);
  return status;
}

// Asks every 50 ms until the job has ended or the seconds are used up. After a timeout the last
// state seen is returned, so callers have to check state.
JobState wait_for_job(const std::string& printer_uri, int job_id, int seconds) {
  std::string resource;
  JobState job;
  http_t* http = connect_to(printer_uri, resource);
  if (!http) return job;
  for (int waited = 0; waited < seconds * 1000; waited += 50) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
    ipp_t* response = cupsDoRequest(http, request, resource.c_str());
    job.state = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
    const char* message = ippGetString(ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT), 0, nullptr);
    job.message = message ? message : "";
    if (ipp_attribute_t* created = ippFindAttribute(response, "date-time-at-creation", IPP_TAG_DATE)) {
      job.created = static_cast<long long>(ippDateToTime(ippGetDate(created, 0)));
    }
    job.impressions = ippGetInteger(ippFindAttribute(response, "job-impressions-completed", IPP_TAG_INTEGER), 0);
    ippDelete(response);
    // The states from canceled on are final: 7 canceled, 8 aborted, 9 completed. 0 means that the
    // answer held no job-state, and asking again is given up.
    if (job.state >= IPP_JSTATE_CANCELED || job.state == 0) break;
    sleep_ms(50);
  }
  httpClose(http);
  return job;
}

void set_file_time(const std::string& path, long long seconds) {
  // Access and modification time both, in whole seconds.
  const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The first of the two usual places that holds an executable ipptool, or an empty string if
// neither does.
std::string ipptool_program() {
  for (const char* path : {"/usr/bin/ipptool", "/usr/local/bin/ipptool"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

}  // namespace test
