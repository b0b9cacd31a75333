// formprnttopdf: the spooler filter that turns a saved printout of formprnt
// (application/x-formprnt) into PDF with prn2pdf's emulator and renderer.
// The spooler calls it as
//   formprnttopdf job user title copies options [file]
// with the stream in file or on standard input; the PDF goes to standard
// output, messages to standard error with the spooler's ERROR: and INFO:
// prefixes. The copies setting inside the stream is honoured, as with
// prn2pdf --copies; the spooler's own copies and page ranges are the
// spooler's to apply, so copies and options are not read here.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "program.h"
#include "signal_cleanup.h"

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fputs("ERROR: usage: formprnttopdf job user title copies options [file]\n", stderr);
    return 1;
  }
  std::vector<std::string> args{"--copies", "-o", "-", "--"};
  args.push_back(argc == 7 ? argv[6] : "-");
  install_signal_cleanup(SignalEnd::filter_error);
  // As in prn2pdf's main: the heap keeps what one page frees for the next.
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  return run_prn2pdf(args, ProgramMessages{stderr, "ERROR: ", "INFO: "});
}
