// What prn2pdf and the spooler filter do when SIGINT, SIGTERM or SIGHUP
// ends them: the temporary files of the outputs being written are removed
// first. SIGXFSZ is ignored, so a write past the file-size limit fails with
// EFBIG and is reported like any failed write. The names are kept in a
// small process-wide table that the signal handler reads; a file being
// written registers its temporary name while it exists.
#pragma once

#include <signal.h>

enum class SignalEnd {
  reraise,      // the process ends by the signal, as if it had no handler
  filter_error  // an "ERROR: " line on standard error, then status 1
};

// Sets the handlers; called once, by main.
void install_signal_cleanup(SignalEnd end);

// path (which must stay valid until forgotten) is removed if a signal
// ends the process. False when the table is full: the file is then not
// removed by a signal (it holds 256: at once a PDF is written, and a PNG
// on each drawing thread).
bool remove_on_signal(const char* path);
void forget_on_signal(const char* path);

// SIGINT, SIGTERM and SIGHUP held back on this thread while it lives (as
// they were before after it), and a handler running on another thread
// waits for it to end, so that a file is made and registered as one step
// on whichever thread. Once a handler has begun, it waits for the end.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};
