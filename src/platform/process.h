// What the process puts in order before it does anything else: standard
// descriptors that are closed, and the signals a reader that has gone away
// and a file-size limit would send. Called once, first thing, by main.
#pragma once

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so no
// file the program opens (the printer) can take its place and receive
// console text. Ignores SIGPIPE: a write to a printer or a console whose
// reader has gone fails (the printer reports "printer error") instead of
// ending the process. Ignores SIGXFSZ the same way: a write beyond the
// file-size limit fails with EFBIG ("printer error"). Programs the run
// starts get both signals back as usual.
void prepare_process();
