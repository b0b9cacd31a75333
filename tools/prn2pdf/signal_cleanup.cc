#include "signal_cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// The temporary files: one PDF and one PNG at a time, with room to spare.
constexpr int slot_count = 8;
std::atomic<const char*> slots[slot_count];
std::atomic<SignalEnd> how_to_end{SignalEnd::reraise};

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

extern "C" void end_by_signal(int signal_number) {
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
}

SignalsHeld::SignalsHeld() {
  const sigset_t set = ending_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalsHeld::~SignalsHeld() {
  const sigset_t set = ending_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
