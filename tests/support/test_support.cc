/*
 * Gives the tests what they run against: throwaway directories, child processes with captured
 * output, and a console and a printer that write to memory. A run takes its environment from
 * program_environment; run_program then forks, feeds standard input and collects both outputs in
 * one poll loop, and reaps the child last. The in-memory console and printer may hold back what
 * they are given, so their readers flush before they copy. same_bytes and escaped make byte
 * differences readable, and sjis builds expected CP932 text.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/formprnt-test-XXXXXX";
  // mkdtemp writes the chosen name over the six X's in place, so it needs the string's own
  // writable buffer, and templ holds the real path only afterwards.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable again (tests take permissions away).
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The walk enters a subdirectory only on the next increment, so access given back here lets it
    // read a directory that a test had closed.
    if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0755);
  }
  ::chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
  const std::string full = file(name);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  write_file(full, bytes);
  return full;
}

std::string TempDir::read(std::string_view name) const { return read_file(file(name)); }

void TempDir::mkdir(std::string_view name) const { std::filesystem::create_directories(file(name)); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> program_environment(const TempDir& dir, const RunOptions& options) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const char* name : {"LANG", "LANGUAGE", "COMSPEC"}) vars.erase(name);
  // rfind from position 0 matches a prefix only. This sweep has to come before LC_ALL is set, or
  // it would remove that too.
  for (auto it = vars.begin(); it != vars.end();) {
    it = it->first.rfind("LC_", 0) == 0 ? vars.erase(it) : std::next(it);
  }
  vars["LC_ALL"] = std::string("C");
  vars["TZ"] = std::string("UTC");
  vars["FORMPRNT_PRN"] = dir.file("prn");
  for (const auto& [name, value] : options.env) {
    if (value.empty()) {
      vars.erase(name);
    } else {
      vars[name] = value;
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

RunResult run_program(const std::string& program, const TempDir& dir,
                      const std::vector<std::string>& args, const RunOptions& options) {
  // argv and envp hold pointers into these strings, so neither vector of strings may change before
  // execve.
  std::vector<std::string> env_strings = program_environment(dir, options);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  const std::string cwd = options.cwd.empty() ? dir.path() : options.cwd;
  // A program that ends before it has read all of stdin_bytes makes the
  // write fail (EPIPE), not the test process end.
  signal(SIGPIPE, SIG_IGN);
  int terminal = -1;  // held open for the run, so the terminal does not hang up
  int terminal_slave = -1;
  if (options.stdin_terminal && openpty(&terminal, &terminal_slave, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty");
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // A write end of in_pipe left open in the child would keep its standard input from ever
    // reaching end of file.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    if (terminal_slave >= 0) {
      if (dup2(terminal_slave, 0) < 0) _exit(126);
      close(terminal_slave);
      close(terminal);
    }
    if (!options.stdin_file.empty()) {
      const int in = open(options.stdin_file.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(126);
      close(in);
    }
    // stdin_file was opened from the test's own directory; from here on a relative stdout_file or
    // program is looked up in cwd.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (!options.stdout_file.empty()) {
      const int out = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out < 0 || dup2(out, 1) < 0) _exit(126);
      close(out);
    }
    // Once both ends are closed after the dup2, descriptor 1 is a write end without a reader. The
    // ignored SIGPIPE survives execve, so unless the program changes that, its write fails with
    // EPIPE instead of ending it.
    if (options.stdout_reader_gone) {
      int gone[2];
      if (pipe(gone) != 0 || dup2(gone[1], 1) < 0) _exit(126);
      close(gone[0]);
      close(gone[1]);
    }
    // Closed last, because an open or pipe before this point would take the lowest free number and
    // fill the gap again.
    for (int fd : options.closed_descriptors) close(fd);
    execve(program.c_str(), argv.data(), envp.data());
    // _exit leaves the stdio buffers copied from the parent unflushed. 127 means execve failed,
    // 126 that a step before it did.
    _exit(127);
  }
  // The parent's write ends must go, or reading the outputs would never report end of file and the
  // loop below would not finish.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  size_t fed = 0;
  int in_fd = in_pipe[1];
  if (options.stdin_bytes.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // A blocking write of a large input could stall while the program itself waits for its output
    // to be read. Non-blocking, a write takes what fits and fed remembers how far it got.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  bool killed = false;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    int wait_ms = -1;
    if (options.timeout_seconds > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The kill happens once; afterwards poll waits without limit for the outputs to close. The
      // cast drops fractions, so one millisecond is added: with 1.7 ms left, count is 1 and poll
      // may wait 2, past the deadline.
      if (left.count() <= 0 && !killed) {
        kill(pid, SIGKILL);
        killed = true;
      }
      wait_ms = killed ? -1 : static_cast<int>(left.count()) + 1;
    }
    const int ready = poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t w = write(in_fd, options.stdin_bytes.data() + fed, options.stdin_bytes.size() - fed);
        if (w > 0) fed += static_cast<size_t>(w);
        if (w < 0 || fed == options.stdin_bytes.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      const ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r <= 0) {
        if (fds[i].fd == out_pipe[0]) out_open = false; else err_open = false;
        continue;
      }
      (fds[i].fd == out_pipe[0] ? result.out : result.err).append(buf, static_cast<size_t>(r));
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (terminal_slave >= 0) close(terminal_slave);
  if (terminal >= 0) close(terminal);
  // A program ended by SIGKILL (9) gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

RunResult run_formprnt(const TempDir& dir, const std::vector<std::string>& args,
                       const RunOptions& options) {
  return run_program(FORMPRNT_BINARY, dir, args, options);
}

std::string escaped(std::string_view bytes) {
  std::string out;
  static const char hex[] = "0123456789abcdef";
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // A difference at 100 shows bytes 60 to 179 of each side. As at never passes the shorter
  // string's end, "<end>" appears just for an empty string.
  const size_t from = at > 40 ? at - 40 : 0;
  auto around = [&](std::string_view s) {
    return from >= s.size() ? std::string("<end>") : escaped(s.substr(from, 120));
  };
  return ::testing::AssertionFailure()
         << "bytes differ at offset " << at << " (expected " << expected.size() << " bytes, got "
         << actual.size() << ")\n  expected from " << from << ": " << around(expected)
         << "\n  actual   from " << from << ": " << around(actual);
}

MemoryConsole::MemoryConsole() {
  // open_memstream brings the buffer pointer and size up to date only on a flush or close, and may
  // move the buffer as it grows, so both are read only after fflush.
  console_.out = open_memstream(&buffer_, &size_);
  console_.err = open_memstream(&err_buffer_, &err_size_);
  console_.input_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  console_.utf8 = false;
}

MemoryConsole::~MemoryConsole() {
  // fclose comes before free because it may still write to the buffer and move it; freeing the
  // memory is then up to the caller.
  std::fclose(console_.out);
  std::fclose(console_.err);
  if (console_.input_fd >= 0) ::close(console_.input_fd);
  std::free(buffer_);
  std::free(err_buffer_);
}

std::string MemoryConsole::text() {
  std::fflush(console_.out);
  return std::string(buffer_, size_);
}

std::string MemoryConsole::reasons() {
  std::fflush(console_.err);
  return std::string(err_buffer_, err_size_);
}

// The stream takes its sink as a unique_ptr, which would delete it, so it gets this small object
// and not the MemoryPrinter that contains the stream.
class MemoryPrinter::Forward final : public PrinterSink {
 public:
  explicit Forward(MemoryPrinter& printer) : printer_(printer) {}
  bool send(const char* data, std::size_t size) override { return printer_.send(data, size); }
  std::string failure() const override { return printer_.failure(); }

 private:
  MemoryPrinter& printer_;
};

MemoryPrinter::MemoryPrinter(std::size_t block_size) {
  attach_sink(stream_, std::make_unique<Forward>(*this), block_size);
}

bool MemoryPrinter::send(const char* data, std::size_t size) {
  bytes_.append(data, size);
  return true;
}

std::string MemoryPrinter::bytes() {
  flush_printer(stream_);
  return bytes_;
}

bool set_example_date(const std::string& path, int hour, int minute) {
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 91 and 11 mean December 1991; timegm reads the
  // fields as UTC whatever TZ says.
  tm.tm_year = 91;
  tm.tm_mon = 11;
  tm.tm_mday = 18;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  const time_t t = timegm(&tm);
  const utimbuf times{t, t};
  return utime(path.c_str(), &times) == 0;
}

std::string sjis(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv CP932");
  // A CP932 character takes at most two bytes and comes from at least one byte of UTF-8, so the
  // room suffices: a 3-byte kanji gets 10 bytes, uses 2 and leaves out_left at 8.
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* dst = out.data();
  size_t out_left = out.size();
  const size_t rc = iconv(cd, &in, &in_left, &dst, &out_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("text does not convert to CP932");
  out.resize(out.size() - out_left);
  return out;
}

std::string default_setup_list() {
  std::string bytes;
  for (const std::string& entry : default_setup_entries) bytes += entry;
  return bytes;
}

}  // namespace test
