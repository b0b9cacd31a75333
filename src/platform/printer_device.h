// The printer device "prn": a buffered binary byte stream with an error
// indicator that every failed write and the final flush set. The path
// comes from the Environment. A run reaches the device through one
// descriptor from its first open to its end: a regular file is truncated
// once and locked for the run, anything else (a device, a FIFO) is opened
// as it is, and every later open of the run writes on through it. A path
// "cups:NAME" or "cups:" is a CUPS destination: the run is one job there
// (cups_job.h).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cups_job.h"

struct BackgroundWriter;

// Bytes the stream gathers before it writes them: a page of the densest
// layouts in one or two system calls. Into a regular file, where the
// kernel's copy of the bytes takes about as long as making them, the
// stream gathers half as many and a thread of its own writes them while
// the next half fills (background_writer.h); what flush_printer returns
// from is in the file.
inline constexpr std::size_t printer_buffer_size = 256 * 1024;

// One open of the device. A test may set file itself (open_memstream,
// /dev/full); open_printer gives the stream a buffer of its own.
struct PrinterStream {
  std::FILE* file = nullptr;
  bool write_failed = false;
  int error = 0;  // errno of the first failed write, 0 when the system told none
  std::unique_ptr<char[]> buffer;  // the stream's buffer, when open_printer opened it
  // The thread that writes the stream's bytes into a regular file
  // (background_writer.h), when open_printer made one; the stream's close
  // ends it.
  BackgroundWriter* writer = nullptr;

  PrinterStream() = default;
  PrinterStream(const PrinterStream&) = delete;
  PrinterStream& operator=(const PrinterStream&) = delete;
  // A stream open_printer opened and nobody closed is closed here, before
  // its buffer goes.
  ~PrinterStream();
};

// Sets the error indicator, keeping the system's reason for the first failure.
inline void note_write_failure(PrinterStream& printer) {
  if (!printer.write_failed) printer.error = errno;
  printer.write_failed = true;
}

inline void printer_write(PrinterStream& printer, const char* data, std::size_t size) {
  if (size != 0 && fwrite_unlocked(data, 1, size, printer.file) != size) {
    note_write_failure(printer);
  }
}
inline void printer_write(PrinterStream& printer, std::string_view bytes) {
  printer_write(printer, bytes.data(), bytes.size());
}
inline void printer_put(PrinterStream& printer, char byte) {
  if (putc_unlocked(byte, printer.file) == EOF) note_write_failure(printer);
}

// What a run keeps of the device between its opens. Released (the lock
// too) when it goes, also when the run ends early.
struct PrinterDevice {
  std::string path;
  // Files the device must never write to (the files a P run prints). When
  // the path names one of them by any name (device and inode), the first
  // open fails before anything is written or truncated.
  std::vector<std::string> protected_paths;
  std::vector<int> protected_descriptors;  // the same for open files (standard input)
  // The name of the run's job on a CUPS destination (printout_title).
  std::string job_title;
  // Why the last open_printer failed, for a user to act on ("cannot open
  // the printer PATH: Permission denied").
  std::string open_failure;
  int fd = -1;  // the run's descriptor, from the first open on
  CupsJobHandle cups_job;  // or the run's CUPS job, from the first open on

  PrinterDevice() = default;
  explicit PrinterDevice(std::string device_path) : path(std::move(device_path)) {}
  PrinterDevice(const PrinterDevice&) = delete;
  PrinterDevice& operator=(const PrinterDevice&) = delete;
  ~PrinterDevice();
};

// Opens the stream on the device, with a clear error indicator. The first
// open of the run opens the path: a regular file is locked (waiting for a
// run that holds it) and truncated; a path that is a protected file fails.
// A CUPS destination gets its job (none when it cannot be reached or does
// not exist). Later opens write on after the bytes of the earlier ones.
// Returns false (and leaves file null, and the reason in open_failure) when
// the device cannot be opened.
bool open_printer(PrinterStream& printer, PrinterDevice& device);
// Flushes the buffered bytes; a failure sets write_failed. Returns !write_failed.
bool flush_printer(PrinterStream& printer);
// Closes the stream (its buffered bytes go out first); the result of the
// close is not examined. The device stays open for the run's next open.
void close_printer(PrinterStream& printer);
// Ends the run's printout once its last stream is flushed: a CUPS job is
// completed and starts to print. False when the destination did not take
// it (a failed write counts); true for every other device.
bool finish_printout(PrinterDevice& device);
// Ends the run's hold on the device: the descriptor is closed and the lock
// released; a CUPS job is completed if finish_printout has not done so.
// The destructor does the same.
void release_printer_device(PrinterDevice& device);
