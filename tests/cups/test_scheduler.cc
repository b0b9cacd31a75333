/*
 * Runs a private cupsd inside a temporary folder, with the machine's filters and backends linked
 * in and formprnt's own rules added on request. The constructor writes the configuration first and
 * then starts the daemon, unless it is told not to; a problem is kept as text in failure_ and not
 * thrown. Client programs reach this scheduler through their environment, while some queries go
 * straight to its socket through libcups. A loopback printer takes the jobs of raw queues on a
 * thread of its own. Helpers make printouts and read PDFs back with outside programs.
 */
#include "cups/test_scheduler.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace test {

namespace {

namespace fs = std::filesystem;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The end of a log, for failure messages.
std::string tail(const std::string& text, std::size_t bytes = 4000) {
  return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

// Each file of a system folder linked into ours, except the names in skip.
void link_each(const std::string& from, const std::string& to,
               const std::vector<std::string>& skip) {
  // With an error code the iterator of a folder that does not exist is empty, so nothing is linked
  // and nothing is thrown.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    const std::string name = entry.path().filename();
    if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    // A link that cannot be made is passed over, and the rest of the folder is still linked.
    fs::create_symlink(entry.path(), fs::path(to) / name, ec);
  }
}

// A driver that takes PDF as it comes: the file device gets the filter's PDF.
constexpr const char* pdf_ppd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PDFFILE.PPD"
*Manufacturer: "FORMPRNT tests"
*Product: "(PDF file)"
*ModelName: "PDF file"
*ShortNickName: "PDF file"
*NickName: "PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*cupsFilter2: "application/pdf application/pdf 0 -"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: ""
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
)ppd";

// The NickName of a PPD's text ("" when it has none): what cupsd gives as
// the make and model of a queue that runs with it.
std::string ppd_nick_name(const std::string& ppd) {
  // The newline ties the key to the start of a line. For pdf_ppd the result is "PDF file".
  const std::string key = "\n*NickName: \"";
  const std::size_t start = ppd.find(key);
  if (start == std::string::npos) return "";
  const std::size_t from = start + key.size();
  const std::size_t end = ppd.find('"', from);
  return end == std::string::npos ? "" : ppd.substr(from, end - from);
}

bool executable(const std::string& path) {
  // Folders also pass the X_OK test, so the regular-file test is needed to keep them out.
  return !path.empty() && ::access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path);
}

}  // namespace

// Prints three_pages into the file prn of dir and returns the stream's bytes. The options go
// between -E and the file name: {"-C2"} runs P -E -C2 notes.txt. A failed run is recorded in the
// test, but the function still returns.
std::string save_printout(const TempDir& dir, const std::vector<std::string>& options) {
  dir.write("notes.txt", three_pages);
  std::vector<std::string> args{"P", "-E"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("notes.txt");
  const RunResult run = run_formprnt(dir, args);
  EXPECT_EQ(run.status, 0) << run.out;
  return dir.read("prn");
}

std::string find_program(const std::string& name) {
  std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // The system folders are searched last, so a program found through PATH wins. They are added
  // because cupsd and lpadmin often live in sbin folders that a user's PATH leaves out.
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    // The last entry has no colon after it, so the end of the text closes it: "/a:/b" gives 0 to
    // 2, then 3 to 5, and start becomes 6, past the size of 5.
    const std::size_t end = std::min(path.find(':', start), path.size());
    const std::string folder = path.substr(start, end - start);
    if (!folder.empty() && executable(folder + "/" + name)) return folder + "/" + name;
    start = end + 1;
  }
  return "";
}

// Sets reason just when cupsd is not found and leaves it alone otherwise. A null reason is
// allowed.
std::string cupsd_program(std::string* reason) {
  const std::string path = find_program("cupsd");
  if (path.empty() && reason != nullptr) {
    *reason = "cupsd is not installed (scripts/install-deps installs cups-daemon)";
  }
  return path;
}

// Gives -1 when the pages cannot be counted, also for a file that was never written. A test can
// therefore expect -1 where no PDF should arrive; a missing pdfinfo is recorded as a failure as
// well.
int pdf_page_count(const std::string& pdf_path) {
  const std::string pdfinfo = find_program("pdfinfo");
  if (pdfinfo.empty()) {
    ADD_FAILURE() << "pdfinfo is not installed (scripts/install-deps installs poppler-utils)";
    return -1;
  }
  TempDir dir;
  const RunResult run = run_program(pdfinfo, dir, {pdf_path});
  const std::size_t at = run.out.find("\nPages:");
  if (run.status != 0 || at == std::string::npos) return -1;
  // The key "\nPages:" is 7 characters long, and atoi skips the blanks before the number.
  return std::atoi(run.out.c_str() + at + 7);
}

std::string pdf_text(const std::string& pdf_path) {
  const std::string pdftotext = find_program("pdftotext");
  if (pdftotext.empty()) {
    ADD_FAILURE() << "pdftotext is not installed (scripts/install-deps installs poppler-utils)";
    return "";
  }
  TempDir dir;
  // The final "-" sends the text to standard output. The exit status is not looked at here, so a
  // caller that needs a valid PDF checks the page count too.
  return run_program(pdftotext, dir, {"-layout", pdf_path, "-"}).out;
}

// With start off only the files are written, which is enough for cupsfilter, as it reads the
// configuration without a running scheduler.
TestScheduler::TestScheduler(SchedulerOptions options) {
  // Filters run as the scheduler's user (lp when it runs as root): the
  // folders must let it through, and cupsd refuses a filter in a folder that
  // others can write to.
  ::chmod(dir_.path().c_str(), 0755);
  // Set before the configuration is written, because the Listen line takes its path from here.
  socket_ = dir_.file("cups.sock");
  write_configuration(options.project_rules);
  if (options.start) start_daemon();
}

// The daemon must end before the members go, since dir_ holds its socket, spool and logs.
TestScheduler::~TestScheduler() { stop(); }

std::string TestScheduler::files_conf() const { return dir_.file("root/cups-files.conf"); }

std::string TestScheduler::log() const { return dir_.read("log/error_log"); }

// Lays out a whole CUPS tree under dir_. The filter, backend and mime folders are real folders
// filled with links, so files can be left out or added without touching the system's own.
void TestScheduler::write_configuration(bool project_rules) {
  for (const char* folder : {"root", "bin/filter", "bin/backend", "data/mime", "spool/tmp", "cache",
                             "state", "log", "out", "home"}) {
    dir_.mkdir(folder);
  }
  const std::string system_bin = FORMPRNT_SYSTEM_CUPS_SERVERBIN;
  std::error_code ec;
  fs::create_directory_symlink(system_bin + "/daemon", dir_.file("bin/daemon"), ec);
  link_each(system_bin + "/backend", dir_.file("bin/backend"), {});
  // An installed formprnttopdf is left out so that it cannot stand in for the built one. Its link
  // would also make the copy below throw, because copy_file does not overwrite by default.
  link_each(system_bin + "/filter", dir_.file("bin/filter"), {"formprnttopdf"});
  // The machine's data, but none of formprnt's rules that an installed
  // formprnt left there: the scheduler has ours only when they are given.
  const std::string system_data = FORMPRNT_SYSTEM_CUPS_DATADIR;
  // mime is skipped here because our own data/mime already exists; the next call fills it file by
  // file.
  link_each(system_data, dir_.file("data"), {"mime"});
  link_each(system_data + "/mime", dir_.file("data/mime"), {"formprnt.types", "formprnt.convs"});
  if (project_rules) {
#ifdef FORMPRNTTOPDF_BINARY
    // A copy and not a link, so the change of mode below leaves the built program alone.
    fs::copy_file(FORMPRNTTOPDF_BINARY, dir_.file("bin/filter/formprnttopdf"));
    ::chmod(dir_.file("bin/filter/formprnttopdf").c_str(), 0755);
    // CUPS reads type and conversion rules from ServerRoot as well as from the mime data folder,
    // so root is enough for them.
    for (const char* rules : {"formprnt.types", "formprnt.convs"}) {
      fs::copy_file(std::string(FORMPRNT_CUPS_RULES_DIR) + "/" + rules,
                    dir_.file(std::string("root/") + rules));
    }
#else
    // Kept as a failure, which makes start_daemon return before it forks.
    failure_ = "formprnttopdf is not built (FORMPRNT_PRN2PDF is off)";
#endif
  }
  const std::string& d = dir_.path();
  // Every folder and log named here lies under dir_, so the machine's own CUPS setup is not
  // written to. FileDevice lets cupsd accept the file: device that add_pdf_queue uses.
  dir_.write("root/cups-files.conf", "ServerRoot " + d +
                                         "/root\n"
                                         "ServerBin " +
                                         d +
                                         "/bin\n"
                                         "DataDir " +
                                         d +
                                         "/data\n"
                                         "RequestRoot " +
                                         d +
                                         "/spool\n"
                                         "TempDir " +
                                         d +
                                         "/spool/tmp\n"
                                         "CacheDir " +
                                         d +
                                         "/cache\n"
                                         "StateDir " +
                                         d +
                                         "/state\n"
                                         "ErrorLog " +
                                         d +
                                         "/log/error_log\n"
                                         "AccessLog " +
                                         d +
                                         "/log/access_log\n"
                                         "PageLog " +
                                         d +
                                         "/log/page_log\n"
                                         "Printcap " +
                                         d +
                                         "/state/printcap\n"
                                         "FileDevice Yes\n");
  // Listening on the domain socket alone takes no TCP port, so several test schedulers can run
  // side by side. The debug level puts the detail into log() that tests search. No authentication
  // is asked for, so lpadmin works without a password.
  dir_.write("root/cupsd.conf",
             "LogLevel debug\n"
             "Listen " +
                 socket_ +
                 "\n"
                 "Browsing No\n"
                 "WebInterface No\n"
                 // A failed filter ends its job; the queue goes on with the next.
                 "ErrorPolicy abort-job\n"
                 "DefaultAuthType None\n"
                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  dir_.write("pdf.ppd", pdf_ppd);
}

// Starts cupsd and returns once it accepts a connection, or with failure_ set. A failure left by
// the configuration is kept, and nothing is started.
void TestScheduler::start_daemon() {
  if (!failure_.empty()) return;
  // When cupsd is missing, this call writes the reason into failure_ itself.
  const std::string cupsd = cupsd_program(&failure_);
  if (cupsd.empty()) return;
  // These strings are built before the fork, so the child need not allocate memory, which could
  // hang if another thread held the allocator's lock at the fork.
  const std::string conf = dir_.file("root/cupsd.conf");
  const std::string files = files_conf();
  const std::string output = dir_.file("log/cupsd-output");
  const pid_t pid = ::fork();
  if (pid < 0) {
    failure_ = "fork failed";
    return;
  }
  if (pid == 0) {
    // Ends with the test process, also when that one dies.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Catches what cupsd prints before its error log is open; the message for a failed start shows
    // both.
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDONLY);
    // _exit skips the exit handlers and buffered output that the child has copied from the test
    // process.
    if (out < 0 || null < 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // -f keeps cupsd in the foreground, so the pid from fork is the daemon's own and waitpid and
    // kill reach it.
    char* const argv[] = {const_cast<char*>(cupsd.c_str()),
                          const_cast<char*>("-f"),
                          const_cast<char*>("-c"),
                          const_cast<char*>(conf.c_str()),
                          const_cast<char*>("-s"),
                          const_cast<char*>(files.c_str()),
                          nullptr};
    // A fixed environment keeps the tester's settings out of the scheduler, and the C locale keeps
    // its messages in English.
    char* const envp[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"),
                          const_cast<char*>("LC_ALL=C"), nullptr};
    ::execve(cupsd.c_str(), argv, envp);
    ::_exit(127);
  }
  pid_ = pid;
  // Ready when its socket takes a connection.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // Looked at in each round, so a daemon that refuses its configuration is reported at once and
    // not after 30 s.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The process has been reaped and its number may be used again, so stop must not signal it.
      pid_ = -1;
      failure_ = "cupsd ended at start:\n" + read_file(output) + tail(log());
      return;
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and one byte is left free, so the path always ends in a NUL.
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    const bool ready =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    if (ready) return;
    sleep_ms(20);
  }
  // Stopped before the log is read, so the message also has what cupsd wrote while it was ending.
  stop();
  failure_ = "cupsd did not answer on " + socket_ + " within 30 s:\n" + tail(log());
}

// Does nothing when no daemon runs, so it can be called after a failed start and again from the
// destructor.
void TestScheduler::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Asks politely for up to 10 s, in steps of 20 ms, before SIGKILL. The waitpid calls also reap
  // the child, so no zombie is left.
  for (int waited = 0; waited < 10000; waited += 20) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    sleep_ms(20);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

// Points a CUPS client at this scheduler and away from the user's own settings: HOME is a folder
// of ours because clients read saved printer options from there.
RunOptions TestScheduler::client_options(
    std::vector<std::pair<std::string, std::string>> env) const {
  RunOptions options;
  options.env = {{"CUPS_SERVER", socket_},
                 {"CUPS_SERVERROOT", dir_.file("root")},
                 {"HOME", dir_.file("home")},
                 {"LPDEST", ""},
                 {"PRINTER", ""}};
  options.env.insert(options.env.end(), env.begin(), env.end());
  return options;
}

// Runs a CUPS program against this scheduler. A program that is not installed gives status 127, as
// a shell does, so callers handle it like any failed run.
RunResult TestScheduler::client(const std::string& program, const std::vector<std::string>& args,
                                const RunOptions& options) const {
  // A fresh set of options is filled in, so just env, stdin_bytes and cwd are taken from the
  // caller's; a further field would need its own line here.
  RunOptions all = client_options(options.env);
  all.stdin_bytes = options.stdin_bytes;
  all.cwd = options.cwd;
  const std::string path = find_program(program);
  if (path.empty()) return RunResult{127, "", program + " is not installed\n"};
  return run_program(path, dir_, args, all);
}

// Records a failed lpadmin in the test with the end of the log, so callers need only pass the
// result on.
bool TestScheduler::admin(const std::vector<std::string>& args) {
  const RunResult run = client("lpadmin", args);
  if (run.status != 0) {
    ADD_FAILURE() << "lpadmin failed (" << run.status << "): " << run.out << run.err << tail(log());
    return false;
  }
  return true;
}

// Returns the file that the queue's device writes, out/pdf.pdf for the name "pdf", or "" when
// lpadmin fails. The path is the same for each job, so read it before printing the next one.
std::string TestScheduler::add_pdf_queue(const std::string& name) {
  const std::string output = dir_.file("out/" + name + ".pdf");
  // The place of -E matters: after -p it enables the queue and lets it accept jobs, before it
  // lpadmin would take it as a request for encryption.
  if (!admin({"-p", name, "-E", "-v", "file://" + output, "-P", dir_.file("pdf.ppd")})) return "";
  return output;
}

// No driver is given, which makes the queue raw: the job's bytes go to the port unfiltered.
bool TestScheduler::add_raw_queue(const std::string& name, int port) {
  return admin({"-p", name, "-E", "-v", "socket://127.0.0.1:" + std::to_string(port)});
}

// Success of lpadmin is not enough here, so the function polls until the queue answers with the
// name in its new PPD, or the time is up.
bool TestScheduler::add_everywhere_queue(const std::string& name, const std::string& printer_uri,
                                         int seconds) {
  if (!admin({"-p", name, "-E", "-v", printer_uri, "-m", "everywhere"})) return false;
  // The PPD appears whole (cupsd renames it into place); its NickName is
  // what the queue answers as its make and model once it runs with it.
  const std::string ppd_path = dir_.file("root/ppd/" + name + ".ppd");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string nick_name;
  std::string answered;
  // The loop also ends when the scheduler dies, without waiting out the time.
  while (running() && std::chrono::steady_clock::now() < deadline) {
    nick_name = ppd_nick_name(read_file(ppd_path));
    answered = make_and_model(name);
    // Two empty texts are equal too, before there is a PPD and while no answer comes, so the name
    // must not be empty.
    if (!nick_name.empty() && answered == nick_name) return true;
    sleep_ms(20);
  }
  ADD_FAILURE() << "queue " << name << " has no driver of its own after " << seconds
                << " s: it answers printer-make-and-model \"" << answered
                << "\", its PPD's NickName is \"" << nick_name << "\"\n"
                << tail(log());
  return false;
}

// Asks the scheduler directly over its socket. No connection, no answer and no such attribute all
// give "".
std::string TestScheduler::make_and_model(const std::string& queue) const {
  // A host name that begins with a slash is taken as a domain socket. The connection attempt is
  // given up after 10000 ms.
  http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                              10000, nullptr);
  if (http == nullptr) return "";
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  const std::string uri = "ipp://localhost/printers/" + queue;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "printer-make-and-model");
  ipp_t* response = cupsDoRequest(http, request, "/");  // frees request
  std::string result;
  // IPP_TAG_ZERO accepts the attribute whatever its value type is.
  if (ipp_attribute_t* attr = ippFindAttribute(response, "printer-make-and-model", IPP_TAG_ZERO)) {
    // The text belongs to the response, so it is copied before ippDelete frees it.
    if (const char* text = ippGetString(attr, 0, nullptr)) result = text;
  }
  ippDelete(response);
  httpClose(http);
  return result;
}

bool TestScheduler::set_default_queue(const std::string& name) { return admin({"-d", name}); }

// True once no job is pending or printing. A job that failed has left the list as well, so true
// does not mean that anything was printed. False means that the time ran out or the scheduler
// ended.
bool TestScheduler::wait_for_jobs(int seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (running() && std::chrono::steady_clock::now() < deadline) {
    const RunResult run = client("lpstat", {"-o"});
    // Both tests are needed: an lpstat that cannot reach the scheduler may print nothing on
    // standard output either.
    if (run.status == 0 && run.out.empty()) return true;
    sleep_ms(100);
  }
  return false;
}

// Lists finished jobs as well as waiting ones. The list is empty when the scheduler cannot be
// reached.
std::vector<QueueJob> TestScheduler::jobs() const {
  std::vector<QueueJob> result;
  http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                              10000, nullptr);
  if (http == nullptr) return result;
  cups_job_t* list = nullptr;
  // The null name asks for every queue and the 0 for the jobs of every user.
  const int count = cupsGetJobs2(http, &list, nullptr, 0, CUPS_WHICHJOBS_ALL);
  for (int i = 0; i < count; ++i) {
    // The strings belong to the list and may be null. They are copied before cupsFreeJobs, with ""
    // for null, as a std::string cannot be built from a null pointer.
    const cups_job_t& job = list[i];
    result.push_back({job.id, job.dest != nullptr ? job.dest : "",
                      job.title != nullptr ? job.title : "", job.format != nullptr ? job.format : "",
                      static_cast<int>(job.state)});
  }
  cupsFreeJobs(count, list);
  httpClose(http);
  // cupsd numbers jobs upward, so order by id is the order in which they were submitted.
  std::sort(result.begin(), result.end(),
            [](const QueueJob& a, const QueueJob& b) { return a.id < b.id; });
  return result;
}

// Throws when no port can be had. Otherwise clients can connect as soon as it returns, even before
// the thread first runs.
LoopbackPrinter::LoopbackPrinter() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, so tests running at the same time do not collide;
  // getsockname then tells which one it was.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error(std::string("loopback printer: ") + std::strerror(errno));
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackPrinter::~LoopbackPrinter() {
  // The thread is joined before the listener is closed, so it never polls a closed descriptor.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

// Takes one connection at a time and keeps all its bytes as one job. A second client waits in the
// listen queue until the first has closed.
void LoopbackPrinter::serve() {
  while (!stopping_) {
    pollfd wait{listener_, POLLIN, 0};
    // The short wait brings the loop back to stopping_ even when no client comes.
    if (::poll(&wait, 1, 50) <= 0) continue;
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) continue;
    std::string bytes;
    char buffer[65536];
    // When the printer stops in the middle of a connection, the bytes read so far are not kept as
    // a job.
    while (!stopping_) {
      pollfd data{connection, POLLIN, 0};
      if (::poll(&data, 1, 50) <= 0) continue;
      const ssize_t got = ::read(connection, buffer, sizeof buffer);
      // The peer's close marks the end of the job. A read error ends it as well, with the bytes
      // that came before it.
      if (got <= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(bytes));
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(connection);
  }
}

std::vector<std::string> LoopbackPrinter::jobs() const {
  // The copy is made under the lock, because the serving thread may be adding a job.
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_;
}

// Returns all jobs so far once there are at least count of them. After the time limit it returns
// what there is, perhaps fewer, so the caller must check the size.
std::vector<std::string> LoopbackPrinter::wait_for_jobs(std::size_t count, int seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      // The lock is released before the sleep; held through it, it would keep the serving thread
      // from storing a job.
      std::lock_guard<std::mutex> lock(mutex_);
      if (jobs_.size() >= count) return jobs_;
    }
    sleep_ms(20);
  }
  return jobs();
}

}  // namespace test
