#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "platform/printer_device.h"

#include "platform/background_writer.h"

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_protected(const PrinterDevice& device, const struct stat& opened) {
  for (const std::string& path : device.protected_paths) {
    struct stat file {};
    if (stat(path.c_str(), &file) == 0 && same_file(file, opened)) return true;
  }
  return false;
}

// The first open of a run. A regular file is opened without truncation,
// so that a file the run must not write to is refused untouched, and is
// truncated only once the run holds its lock: a run that waited for
// another never cuts into that run's printout.
bool open_device(PrinterDevice& device) {
  std::string destination;
  if (cups_destination(device.path, destination)) {
    device.cups_job = open_cups_job(destination, device.job_title);
    return device.cups_job != nullptr;
  }
  const int fd = open(device.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    close(fd);
    return false;
  }
  if (S_ISREG(opened.st_mode)) {
    if (is_protected(device, opened)) {
      close(fd);
      return false;
    }
    // A file system without locks still prints: the lock is left out there.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (ftruncate(fd, 0) != 0) {
      close(fd);
      return false;
    }
  }
  device.fd = fd;
  return true;
}

}  // namespace

PrinterStream::~PrinterStream() {
  if (buffer != nullptr && file != nullptr) std::fclose(file);
}

PrinterDevice::~PrinterDevice() { release_printer_device(*this); }

bool open_printer(PrinterStream& printer, PrinterDevice& device) {
  close_printer(printer);
  printer.file = nullptr;
  printer.write_failed = false;
  // The stream's buffer comes first: a run without the memory for it ends
  // before the first open has truncated a printer file.
  std::unique_ptr<char[]> buffer(new char[printer_buffer_size]);
  if (device.fd < 0 && device.cups_job == nullptr && !open_device(device)) return false;
  if (device.cups_job != nullptr) {
    printer.file = cups_job_stream(*device.cups_job);
    if (printer.file == nullptr) return false;
  } else {
    // Each open is a stream of its own on the run's descriptor: its bytes
    // follow those of the earlier opens, and a FIFO's reader sees one stream.
    const int fd = fcntl(device.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    // Into a regular file the stream's thread writes half a buffer at a
    // time (printer_buffer_size); without a thread the stream writes on its
    // own.
    struct stat opened {};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
      printer.file = open_background_stream(fd, buffer.get(), printer_buffer_size / 2,
                                            printer.writer);
      if (printer.file != nullptr) {
        printer.buffer = std::move(buffer);
        return true;
      }
    }
    printer.file = fdopen(fd, "wb");
    if (printer.file == nullptr) {
      const int error = errno;
      close(fd);
      if (error == ENOMEM) throw std::bad_alloc();  // no memory, not a printer fault
      return false;
    }
  }
  // The buffer belongs to the stream: without one of its own the stream
  // would write in pieces of the file's block size.
  printer.buffer = std::move(buffer);
  std::setvbuf(printer.file, printer.buffer.get(), _IOFBF, printer_buffer_size);
  return true;
}

bool flush_printer(PrinterStream& printer) {
  if (printer.file != nullptr && std::fflush(printer.file) != 0) printer.write_failed = true;
  if (printer.file != nullptr && std::ferror(printer.file)) printer.write_failed = true;
  // Flushed is written: the thread's last block too.
  if (printer.writer != nullptr && !drain_background_stream(*printer.writer)) {
    printer.write_failed = true;
  }
  return !printer.write_failed;
}

void close_printer(PrinterStream& printer) {
  if (printer.file != nullptr) std::fclose(printer.file);  // the thread's end too
  printer.file = nullptr;
  printer.writer = nullptr;
  printer.buffer.reset();
}

bool finish_printout(PrinterDevice& device) {
  return device.cups_job == nullptr || finish_cups_job(*device.cups_job);
}

void release_printer_device(PrinterDevice& device) {
  if (device.fd >= 0) close(device.fd);
  device.fd = -1;
  device.cups_job.reset();
}
