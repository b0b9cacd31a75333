// The process entry point and the only place that ends the process.
#include <unistd.h>

#include <cstdio>

#include "cli/formprnt_main.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  prepare_process();
  const Environment env = read_environment();
  Console console;
  console.out = stdout;
  console.err = stderr;
  console.input_fd = STDIN_FILENO;
  console.utf8 = env.utf8_locale;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = formprnt_main(args, env, console);
  std::fflush(stdout);
  return status;
}
