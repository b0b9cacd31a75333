// The console: standard output for every message and screen, standard
// error for the reasons behind a failure, and one key read for the key
// wait. The program's own texts are code page 932; in a
// UTF-8 locale they are converted as they are written, while bytes that
// came from outside (arguments, paths) always pass unchanged.
#pragma once

#include <cstdio>
#include <string_view>

struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;   // diagnostics: one "formprnt: " line each
  int input_fd = 0;          // where the key wait reads its key
  bool utf8 = false;         // convert own texts from CP932 to UTF-8
  // Standard output, standard error are terminals: bytes from outside are
  // then written with each control byte (below 0x20, and 0x7F) in the caret
  // form ("^[", "^?"), so that no file name can steer the terminal.
  bool out_terminal = false;
  bool err_terminal = false;
  // Set by a flush once any write to out has failed (a full disk, a reader
  // that has gone): the run goes on, and ends with status 1.
  bool write_failed = false;
  int write_error = 0;  // errno of the first failure, 0 when the system told none
};

// The program's own text (Shift-JIS bytes). Converted to UTF-8 when
// console.utf8; a byte that does not convert shows as U+FFFD.
void console_text(Console& console, std::string_view cp932_text);
// Bytes from outside the program: written as they stand in every locale,
// to a terminal with their control bytes in the caret form.
void console_raw(Console& console, std::string_view bytes);
// Own text, an outside argument, own text: "印刷中 : %s\n" and the like.
void console_text_with_arg(Console& console, std::string_view before, std::string_view arg,
                           std::string_view after);
// One diagnostic line on err: "formprnt: " + reason + "\n", in English,
// with arguments and paths inside it as typed (in the caret form when err
// is a terminal). Written at once, so it stands next to the console text it
// explains.
void console_reason(Console& console, std::string_view reason);
// Writes out what is buffered; a failure of this or any earlier write sets
// write_failed (and write_error, the first time).
void console_flush(Console& console);
// Flushes, then, when standard input and standard output are both
// terminals, waits for one key without echo; otherwise goes straight on. The
// rest of a key that sends several bytes is discarded, and the settings
// are restored afterwards, also when SIGINT, SIGTERM, SIGHUP or SIGQUIT
// ends the process during the wait.
void console_key_wait(Console& console);
