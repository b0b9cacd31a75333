#include "output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

OutputFile::~OutputFile() {
  if (file_ == nullptr || file_ == stdout) return;
  std::fclose(file_);
  if (removable_) std::remove(path_.c_str());
}

bool OutputFile::open(const std::string& path, std::string& error) {
  path_ = path;
  if (path == "-") {
    file_ = stdout;
    return true;
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info;
  removable_ = fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode);
  return true;
}

std::string OutputFile::shown_name() const { return path_ == "-" ? "standard output" : path_; }

bool OutputFile::keep() {
  if (file_ == stdout) return std::fflush(stdout) == 0 && !std::ferror(stdout);
  const bool written = !std::ferror(file_);
  const bool closed = std::fclose(file_) == 0 && written;
  file_ = nullptr;
  if (!closed && removable_) std::remove(path_.c_str());
  return closed;
}
