#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/printer_device.h"

namespace {

constexpr std::size_t printer_buffer_size = 64 * 1024;

}  // namespace

bool open_printer(PrinterStream& printer, const std::string& path, bool first_open_of_run) {
  printer.path = path;
  printer.file = nullptr;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  struct stat st{};
  const bool regular = stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  if (regular) flags |= first_open_of_run ? O_TRUNC : O_APPEND;
  const int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) return false;
  printer.file = fdopen(fd, "wb");
  if (printer.file == nullptr) {
    close(fd);
    return false;
  }
  // Pages go out in writes of this size rather than the file's block size:
  // a listing of some MB otherwise costs more in system calls than in
  // composing. The bytes and the error indicator stay as they are.
  std::setvbuf(printer.file, nullptr, _IOFBF, printer_buffer_size);
  return true;
}

bool flush_printer(PrinterStream& printer) {
  if (printer.file != nullptr && std::fflush(printer.file) != 0) printer.write_failed = true;
  if (printer.file != nullptr && std::ferror(printer.file)) printer.write_failed = true;
  return !printer.write_failed;
}

bool printer_writes_to(const PrinterStream& printer, const std::string& path) {
  if (printer.file == nullptr) return false;
  const int fd = fileno(printer.file);
  struct stat device {};
  struct stat file {};
  if (fd < 0 || fstat(fd, &device) != 0 || stat(path.c_str(), &file) != 0) return false;
  return device.st_dev == file.st_dev && device.st_ino == file.st_ino;
}

void close_printer(PrinterStream& printer) {
  if (printer.file != nullptr) std::fclose(printer.file);
  printer.file = nullptr;
}
