#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/printer_device.h"

#include "platform/descriptor_sinks.h"

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_protected(const PrinterDevice& device, const struct stat& opened) {
  for (const std::string& path : device.protected_paths) {
    struct stat file {};
    if (stat(path.c_str(), &file) == 0 && same_file(file, opened)) return true;
  }
  for (const int fd : device.protected_descriptors) {
    struct stat file {};
    if (fstat(fd, &file) == 0 && same_file(file, opened)) return true;
  }
  return false;
}

// False, with the reason, when what the path holds cannot be the printer.
bool refuse(PrinterDevice& device, int fd, const std::string& reason) {
  if (fd >= 0) close(fd);
  device.open_failure = reason;
  return false;
}

std::string system_reason(const char* what, const std::string& path, int error) {
  return std::string(what) + path + ": " + std::strerror(error);
}

// The first open of a run. A regular file is opened without truncation,
// so that a file the run must not write to is refused untouched, and is
// truncated only once the run holds its lock: a run that waited for
// another never cuts into that run's printout. A FIFO or a device is
// locked too, so that two runs never mix their pages on it.
bool open_device(PrinterDevice& device) {
  std::string destination;
  if (cups_destination(device.path, destination)) {
    device.cups_job = open_cups_job(destination, device.job_title, device.open_failure);
    return device.cups_job != nullptr;
  }
  const int fd = open(device.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return refuse(device, -1, system_reason("cannot open the printer ", device.path, errno));
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    return refuse(device, fd, system_reason("cannot open the printer ", device.path, errno));
  }
  if (S_ISREG(opened.st_mode) && is_protected(device, opened)) {
    return refuse(device, fd,
                  "the printer " + device.path +
                      " is one of the files to print; move it, or name another printer "
                      "with --printer or FORMPRNT_PRN");
  }
  // Whatever the printer is (a file, a FIFO, a device), one run at a time
  // has it: a second run waits here. A file system without locks still
  // prints: the lock is left out there.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  if (S_ISREG(opened.st_mode)) {
    if (ftruncate(fd, 0) != 0) {
      return refuse(device, fd, system_reason("cannot empty the printer file ", device.path, errno));
    }
  }
  device.fd = fd;
  return true;
}

}  // namespace

PrinterDevice::~PrinterDevice() { release_printer_device(*this); }

bool open_printer(PrinterStream& printer, PrinterDevice& device) {
  close_printer(printer);
  // The stream's blocks come first: a run without the memory for them ends
  // (std::bad_alloc) before the first open has truncated a printer file.
  reserve_blocks(printer);
  if (device.fd < 0 && device.cups_job == nullptr && !open_device(device)) return false;
  if (device.cups_job != nullptr) {
    std::unique_ptr<PrinterSink> sink = cups_job_sink(*device.cups_job);
    if (sink == nullptr) return false;
    attach_sink(printer, std::move(sink));
    return true;
  }
  // Each open is a sink of its own on the run's descriptor: its bytes
  // follow those of the earlier opens, and a FIFO's reader sees one stream.
  const int fd = fcntl(device.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    device.open_failure = system_reason("cannot open the printer ", device.path, errno);
    return false;
  }
  // Into a regular file, where the kernel's copy of the bytes takes about
  // as long as making them, a thread writes them while the next block fills.
  struct stat opened {};
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
    attach_sink(printer, make_background_sink(fd));
  } else {
    attach_sink(printer, make_descriptor_sink(fd));
  }
  return true;
}

bool finish_printout(PrinterDevice& device, std::string& failure) {
  return device.cups_job == nullptr || finish_cups_job(*device.cups_job, failure);
}

void release_printer_device(PrinterDevice& device) {
  if (device.fd >= 0) close(device.fd);
  device.fd = -1;
  device.cups_job.reset();
}
