// The printer device "prn": each open gives a PrinterStream
// (printer_stream.h) a sink on the device. The path comes from the
// Environment. A run reaches the device through one
// descriptor from its first open to its end: a regular file is truncated
// once and locked for the run, anything else (a device, a FIFO) is opened
// as it is, and every later open of the run writes on through it. A path
// "cups:NAME" or "cups:" is a CUPS destination: the run is one job there
// (cups_job.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/cups_job.h"
#include "platform/printer_stream.h"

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

// Opens the stream on the device, with a clear error indicator (a stream
// still open is closed first). The first open of the run opens the path:
// every printer is locked (waiting for a run that holds it), a regular file
// is truncated; a path that is a protected file fails. A CUPS destination
// gets its job (none when it cannot be reached or does not exist). Later
// opens write on after the bytes of the earlier ones, which a stream's
// close has put out. Into a regular file a thread writes a block while the
// next fills (descriptor_sinks.h). Returns false (the stream stays closed)
// when the device cannot be opened.
bool open_printer(PrinterStream& printer, PrinterDevice& device);
// Ends the run's printout once its last stream is flushed: a CUPS job is
// completed and starts to print. False, with the reason in failure, when
// the destination did not take it (a failed write counts); true for every
// other device.
bool finish_printout(PrinterDevice& device, std::string& failure);
// Ends the run's hold on the device: the descriptor is closed and the lock
// released; a CUPS job is completed if finish_printout has not done so.
// The destructor does the same.
void release_printer_device(PrinterDevice& device);
