// The printer device "prn": a buffered binary byte stream with an error
// indicator that every failed write and the final flush set. The path
// comes from the Environment; a regular file is truncated by the first
// open of a run and appended by later ones, anything else is opened as is.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

struct PrinterStream {
  std::FILE* file = nullptr;
  bool write_failed = false;
  // The file the stream writes to, as the system names it (device and
  // inode), taken when it is opened; unknown for a stream with no file.
  bool identity_known = false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
};

inline void printer_write(PrinterStream& printer, const char* data, std::size_t size) {
  if (size != 0 && fwrite_unlocked(data, 1, size, printer.file) != size) {
    printer.write_failed = true;
  }
}
inline void printer_write(PrinterStream& printer, std::string_view bytes) {
  printer_write(printer, bytes.data(), bytes.size());
}
inline void printer_put(PrinterStream& printer, char byte) {
  if (putc_unlocked(byte, printer.file) == EOF) printer.write_failed = true;
}

// Opens the device, with a clear error indicator. first_open_of_run
// truncates a regular file, later opens append. Returns false (and leaves
// file null) when it cannot be opened.
bool open_printer(PrinterStream& printer, const std::string& path, bool first_open_of_run);
// Flushes the buffered bytes; a failure sets write_failed. Returns !write_failed.
bool flush_printer(PrinterStream& printer);
// True when path names the very file the open stream writes to, by any name.
// Such a file must not be printed: reading it would meet the bytes the run
// itself appends, without end.
bool printer_writes_to(const PrinterStream& printer, const std::string& path);
// Closes the stream; the result of the close is not examined.
void close_printer(PrinterStream& printer);
