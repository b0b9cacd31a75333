/*
 * Runs formprnt as a child process to lay out a job, and draws the stream it leaves behind as PDF
 * or PNG. A caller makes a WorkFolder, passes its path to run_formprnt, and hands the stream path
 * of the LayoutRun to draw_pdf or draw_png. refusal_text and summary_text read the captured output
 * of a run. The WorkFolder must outlive all use of the stream, as its destructor deletes the
 * files. Runs share no state in this process, but drawings take turns on drawing_mutex.
 */
#include "layout_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "program.h"

namespace {

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string strip_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The drawing library keeps stores for the process (the code page table,
// fontconfig's); one drawing at a time keeps them simple to share.
std::mutex drawing_mutex;

// Collects what the drawing prints in memory and turns it, with the status, into a Drawing.
Drawing draw(const std::vector<std::string>& args) {
  Drawing drawing;
  char* text = nullptr;
  size_t size = 0;
  std::FILE* messages = open_memstream(&text, &size);
  if (!messages) return {false, 0, "no memory for prn2pdf's messages"};
  int status = 0;
  {
    std::lock_guard<std::mutex> lock(drawing_mutex);
    status = run_prn2pdf(args, ProgramMessages{messages, "", "", messages});
  }
  // Closing comes before reading: open_memstream brings text and size up to date only on a flush
  // or close. The buffer then belongs to this function, hence the free.
  std::fclose(messages);
  drawing.message = strip_end(std::string(text, size));
  std::free(text);
  drawing.ok = status == 0;
  // atoi reads the number at the start of the message and gives 0 when there are no leading
  // digits.
  drawing.pages = std::atoi(drawing.message.c_str());
  return drawing;
}

}  // namespace

WorkFolder::WorkFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/formprnt-app-XXXXXX";
  // mkdtemp replaces the X's in the string itself and makes the folder open to its owner alone. On
  // failure path_ stays empty, so ok() is false and the destructor removes nothing.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

WorkFolder::~WorkFolder() {
  if (path_.empty()) return;
  std::error_code error;
  // The overload with an error code is used so that a failed removal does not throw out of the
  // destructor.
  std::filesystem::remove_all(path_, error);
}

LayoutRun run_formprnt(const std::string& formprnt_path, const std::string& folder,
                       const std::vector<std::string>& args) {
  LayoutRun run;
  run.stream = folder + "/prn";
  const std::string console_path = folder + "/.console";
  const std::string reasons_path = folder + "/.reasons";

  // This is the child's whole environment; other variables of the server are not passed on.
  std::vector<std::string> env{"LC_ALL=C.UTF-8", "FORMPRNT_PRN=" + run.stream};
  for (const char* name : {"TZ", "PATH"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> env_pointers;
  // Pointers are taken only after the last string has been added, since a growing vector moves its
  // strings and would leave earlier pointers dangling. The same order is kept for argv.
  for (std::string& entry : env) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);

  std::vector<std::string> argv_strings{formprnt_path};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Output goes to files, not pipes, so the child cannot block on a full pipe while this process
  // waits for it to end.
  posix_spawn_file_actions_addopen(&actions, 1, console_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, reasons_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // formprnt gets the signals' defaults, whatever the server ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGHUP);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  // Ignored signals and the signal mask are inherited through exec, so both are reset: otherwise a
  // SIGTERM ignored or blocked in the server would be so in formprnt too.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &no_mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, formprnt_path.c_str(), &actions, &attributes, argv.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself and does not report through errno. The run then
  // has started false, status -1 and this text as its reasons.
  if (spawned != 0) {
    run.reasons = formprnt_path + ": " + std::strerror(spawned);
    return run;
  }
  run.started = true;
  int status = 0;
  // A signal handled in the server can interrupt the wait; without the retry, status would be read
  // before the child has ended.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is given as a shell gives it: signal 9 becomes 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.console = read_whole(console_path);
  run.reasons = read_whole(reasons_path);
  unlink(console_path.c_str());
  unlink(reasons_path.c_str());
  return run;
}

// A last console line "X" with the reasons "a" and "b" gives "X (a; b)"; when one side is empty,
// the other stands alone.
std::string refusal_text(const LayoutRun& run) {
  if (!run.started) return run.reasons;
  std::string last;
  std::istringstream console(run.console);
  for (std::string line; std::getline(console, line);) {
    line = strip_end(line);
    if (!line.empty()) last = line;
  }
  if (last.rfind("FORMPRNT:", 0) == 0) last.erase(0, 9);
  std::string reasons;
  std::istringstream reason_lines(run.reasons);
  for (std::string line; std::getline(reason_lines, line);) {
    if (line.rfind("formprnt: ", 0) == 0) line.erase(0, 10);
    if (!line.empty()) reasons += (reasons.empty() ? "" : "; ") + line;
  }
  if (reasons.empty()) return last;
  return last.empty() ? reasons : last + " (" + reasons + ")";
}

std::string summary_text(const LayoutRun& run) {
  // The console: the title line, an empty line, then the summary line.
  std::istringstream console(run.console);
  std::string line;
  for (int number = 0; std::getline(console, line); ++number) {
    // Counted from 0, so 2 is the third line; a console with fewer lines gives "".
    if (number == 2) return strip_end(line);
  }
  return "";
}

Drawing draw_pdf(const std::string& stream, const std::string& pdf_path) {
  return draw({"--copies", "-o", pdf_path, "--", stream});
}

Drawing draw_png(const std::string& stream, const std::string& pattern, int last, int dpi) {
  return draw({"--png=" + pattern, "--pages=1-" + std::to_string(last),
               "--dpi=" + std::to_string(dpi), "--", stream});
}

// Follows the kernel's link to the running executable, so the result depends neither on the
// working directory nor on how the program was called.
std::string formprnt_beside_program() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "";
  const std::filesystem::path beside = self.parent_path() / "formprnt";
  return access(beside.c_str(), X_OK) == 0 ? beside.string() : "";
}
