// prn2pdf: the entry point. A run ends here with its status; a signal
// that ends it early removes its unfinished outputs first.
#include <malloc.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "program.h"
#include "signal_cleanup.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  install_signal_cleanup(SignalEnd::reraise);
  // Every page allocates and frees the same blocks again (cairo's for each
  // PDF page, a page's characters). Left to itself, the allocator gives the
  // top of the heap back after each page and takes it again for the next:
  // a stream of small pages then spends most of its time in the kernel
  // (two thirds of it for 100,000 pages of a character each). The heap
  // keeps up to 64 MiB it has no use for at the moment; memory stays what
  // one page needs all the same.
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  // Threads that allocate and free blocks of some hundred KB for every
  // page (its characters, its PNG) would map and unmap them each time,
  // and wait for one another on the process's memory map: blocks up to
  // 1 MiB come from the heap instead. (Larger ones, the PNG files of pages
  // at 600 dpi and more, are mapped still: every thread's heap would keep
  // the largest it made. Not for the PDF alone: cairo's tables for the
  // whole document grow in steps that the heap would hold twice at a
  // time.)
  CommandLine line;
  if (parse_command_line(args, line).empty() && !line.glyphs && !line.png_pattern.empty() &&
      line.jobs != 1) {
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  }
  return run_prn2pdf(args, ProgramMessages{});
}
