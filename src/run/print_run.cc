// Placeholder until the print run is written.
#include "run/print_run.h"

#include "cli/fatal_error.h"

void print_run(int16_t, PrintJob&, const Environment&, Console& console) {
  fatal_error(console, "print run not built yet");
}
