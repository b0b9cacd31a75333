#include "signal_cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// The temporary files: one PDF, and one PNG on each drawing thread.
constexpr int slot_count = 256;
std::atomic<const char*> slots[slot_count];
std::atomic<SignalEnd> how_to_end{SignalEnd::reraise};
// Set by the handler before it removes the files: a thread that would
// make or let go of a file then waits for the end instead.
std::atomic<bool> ending{false};
// Threads making a file and registering its name, which the handler waits
// for.
std::atomic<int> making{0};

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

void write_text(const char* text) {
  const std::size_t length = std::strlen(text);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t wrote = write(STDERR_FILENO, text + done, length - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

// A thread other than the one ending the process waits here for the end.
[[noreturn]] void wait_for_the_end() {
  for (;;) pause();  // the ending signals are held back on this thread
}

extern "C" void end_by_signal(int signal_number) {
  ending.store(true);
  // A thread making a file takes a few system calls; should one never
  // finish (waiting for a lock this thread held when the signal came),
  // the files known after a second are removed all the same.
  for (int waits = 0; making.load() > 0 && waits < 10000; ++waits) {
    const timespec pause_time{0, 100000};
    nanosleep(&pause_time, nullptr);
  }
  for (std::atomic<const char*>& slot : slots) {
    const char* path = slot.exchange(nullptr);
    if (path != nullptr) unlink(path);
  }
  if (how_to_end.load() == SignalEnd::filter_error) {
    write_text(signal_number == SIGINT    ? "ERROR: interrupted (SIGINT)\n"
               : signal_number == SIGTERM ? "ERROR: terminated (SIGTERM)\n"
                                          : "ERROR: hung up (SIGHUP)\n");
    _exit(1);
  }
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);  // delivered as the handler returns
}

sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : ending_signals) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

void install_signal_cleanup(SignalEnd end) {
  how_to_end.store(end);
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = end_by_signal;
  action.sa_mask = ending_set();  // one handler at a time
  for (const int signal_number : ending_signals) sigaction(signal_number, &action, nullptr);
}

bool remove_on_signal(const char* path) {
  for (std::atomic<const char*>& slot : slots) {
    const char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, path)) return true;
  }
  return false;
}

void forget_on_signal(const char* path) {
  for (std::atomic<const char*>& slot : slots) {
    const char* expected = path;
    if (slot.compare_exchange_strong(expected, nullptr)) return;
  }
  // Taken by the handler on another thread, which may still be reading it.
  if (ending.load()) wait_for_the_end();
}

SignalsHeld::SignalsHeld() {
  const sigset_t set = ending_set();
  pthread_sigmask(SIG_BLOCK, &set, &before_);
  making.fetch_add(1);
  if (ending.load()) {
    making.fetch_sub(1);
    wait_for_the_end();
  }
}

SignalsHeld::~SignalsHeld() {
  making.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}
