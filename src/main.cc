// The process entry point. A run ends here with its status; only the
// signal watcher of a CUPS job (platform/cups_job_posix.cc) ends it elsewhere,
// once it has cancelled the job.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "cli/formprnt_main.h"
#include "layout/run_messages.h"
#include "platform/process.h"

namespace {

// Memory held back from the start and given up when an allocation first
// fails, so that the failure can still be thrown and reported however
// little is left. Every failed allocation throws std::bad_alloc, which
// formprnt_main (or main, before it) reports as "memory overflow".
constexpr std::size_t reserve_size = 64 * 1024;
void* reserve = nullptr;

void give_up_reserve() {
  std::free(reserve);
  reserve = nullptr;
  throw std::bad_alloc();
}

}  // namespace

int main(int argc, char** argv) {
  prepare_process();
  Console console;
  console.out = stdout;
  console.err = stderr;
  console.input_fd = STDIN_FILENO;
  console.out_terminal = isatty(STDOUT_FILENO) == 1;
  console.err_terminal = isatty(STDERR_FILENO) == 1;
  reserve = std::malloc(reserve_size);
  if (reserve == nullptr) {
    report_memory_overflow(console);
    return 1;
  }
  std::set_new_handler(give_up_reserve);
  int status = 1;
  try {
    const Environment env = read_environment();
    console.utf8 = env.utf8_locale;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    status = formprnt_main(args, env, console);
  } catch (const std::bad_alloc&) {
    report_memory_overflow(console);  // before the run began
  }
  std::fflush(stdout);
  return status;
}
