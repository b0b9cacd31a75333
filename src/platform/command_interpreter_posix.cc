#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

#include "platform/command_interpreter.h"

extern char** environ;

bool run_command_interpreter(const std::string& interpreter, const std::string& command) {
  std::string program = interpreter;
  std::string flag = "/c";
  std::string text = command;
  std::vector<char*> argv{program.data(), flag.data(), text.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}
