#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/printer_device.h"

namespace {

constexpr std::size_t printer_buffer_size = 64 * 1024;

}  // namespace

bool open_printer(PrinterStream& printer, const std::string& path, bool first_open_of_run) {
  printer = PrinterStream{};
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
  struct stat opened {};
  if (fstat(fd, &opened) == 0) {
    printer.identity_known = true;
    printer.device = opened.st_dev;
    printer.inode = opened.st_ino;
  }
  return true;
}

bool flush_printer(PrinterStream& printer) {
  if (printer.file != nullptr && std::fflush(printer.file) != 0) printer.write_failed = true;
  if (printer.file != nullptr && std::ferror(printer.file)) printer.write_failed = true;
  return !printer.write_failed;
}

bool printer_writes_to(const PrinterStream& printer, const std::string& path) {
  if (printer.file == nullptr || !printer.identity_known) return false;
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return false;
  return printer.device == file.st_dev && printer.inode == file.st_ino;
}

void close_printer(PrinterStream& printer) {
  if (printer.file != nullptr) std::fclose(printer.file);
  printer.file = nullptr;
}
