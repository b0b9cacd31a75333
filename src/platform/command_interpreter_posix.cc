/*
 * Resolves an interpreter name to a program path, starts that program with posix_spawn and blocks
 * until it ends. Search path entries are tried from left to right and the first match wins; an
 * empty result returns before anything is spawned. The child gets this process's environment.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/command_interpreter.h"

extern char** environ;

std::string find_interpreter(const std::string& name, std::string_view search_path) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return name;
  while (true) {
    const std::size_t colon = search_path.find(':');
    const std::string_view entry = search_path.substr(0, colon);
    if (!entry.empty() && entry[0] == '/') {
      std::string candidate(entry);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      struct stat info {};
      // The regular-file test is needed because access with X_OK also succeeds on a searchable
      // directory.
      if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return {};
    search_path.remove_prefix(colon + 1);
  }
}

bool run_command_interpreter(const std::string& interpreter, const std::string& command,
                             std::string_view search_path) {
  std::string program = find_interpreter(interpreter, search_path);
  if (program.empty()) return false;
  // argv[0] is the name as given, as a shell would pass it.
  std::string name = interpreter;
  std::string flag = "/c";
  std::string text = command;
  // The pointers lead into the local strings, which must stay alive and unchanged until
  // posix_spawn returns.
  std::vector<char*> argv{name.data(), flag.data(), text.data(), nullptr};
  // The program ignores SIGPIPE and SIGXFSZ for itself; the command gets
  // the defaults back, as it would from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGXFSZ);
  // Ignored signals stay ignored across exec; this set takes effect only with the
  // POSIX_SPAWN_SETSIGDEF flag.
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return false;
  int status = 0;
  // A signal handler can interrupt the wait, so EINTR retries. The exit status is not examined:
  // true means started, not succeeded.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}
