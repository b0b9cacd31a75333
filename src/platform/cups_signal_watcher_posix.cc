#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/cups_job_posix.h"

namespace {

// Each step of the cancel after a signal (connect, finding the job,
// cancelling it) waits this long at most.
constexpr double signal_cancel_timeout = 0.5;

// The signals that end a run from outside and cancel its job first.
constexpr std::array<int, 4> cancelling_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The watcher is stopped by a signal of its own, sent to it alone.
int stop_signal() { return SIGRTMIN; }

void watch_signals(CupsJob* job) {
  int signal_number = 0;
  while (sigwait(&job->watched, &signal_number) != 0) {
  }
  if (signal_number == stop_signal()) return;
  job->cancelling = true;
  // Kept to the end: the run cannot complete the job meanwhile. A run
  // waiting for the scheduler is not waited for: the cancel goes out
  // beside it, and the process ends within the two seconds a user waits.
  const bool locked = job->mutex.try_lock_for(std::chrono::milliseconds(200));
  (void)locked;  // held to the end either way: the process ends below
  cancel_job(*job, signal_cancel_timeout);
  // Ends the process as the signal would have without us.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

}  // namespace

// A signal the process ignores stays ignored (a run under nohup goes on).
bool start_watching(CupsJob& job) {
  sigemptyset(&job.watched);
  for (int signal_number : cancelling_signals) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      sigaddset(&job.watched, signal_number);
    }
  }
  sigaddset(&job.watched, stop_signal());
  if (pthread_sigmask(SIG_BLOCK, &job.watched, &job.saved_mask) != 0) return false;
  try {
    job.watcher = std::thread(watch_signals, &job);
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &job.saved_mask, nullptr);
    return false;
  }
  job.watching = true;
  return true;
}

// The watcher is ending the process: the run waits for that.
[[noreturn]] void wait_for_the_end(CupsJob& job) {
  job.watcher.join();
  _exit(1);
}

void stop_watching(CupsJob& job) {
  if (!job.watching) return;
  if (job.cancelling) wait_for_the_end(job);
  pthread_kill(job.watcher.native_handle(), stop_signal());
  job.watcher.join();
  // A cancelling signal that came after the watcher ended takes its
  // default action here.
  pthread_sigmask(SIG_SETMASK, &job.saved_mask, nullptr);
  job.watching = false;
}
