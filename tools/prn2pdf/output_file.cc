#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "signal_cleanup.h"

namespace {

// The folder part of a path, with its slash: "" for a bare name.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The permissions a new file gets: those of the file it replaces, or
// what the umask leaves of rw-rw-rw-. The umask is read by setting it, so
// the threads that write files read it one at a time.
mode_t mode_for(const std::string& target) {
  struct stat info;
  if (stat(target.c_str(), &info) == 0) return info.st_mode & 07777;
  static std::mutex umask_mutex;
  const std::lock_guard<std::mutex> lock(umask_mutex);
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string reason(int error) { return std::strerror(error); }

}  // namespace

OutputFile::~OutputFile() {
  if (file_ == nullptr || file_ == stdout) return;
  std::fclose(file_);
  file_ = nullptr;
  discard();
}

void OutputFile::discard() {
  if (temporary_.empty()) return;
  unlink(temporary_.c_str());
  forget_on_signal(temporary_.c_str());
  temporary_.clear();
}

bool OutputFile::open(const std::string& path, std::string& error) {
  path_ = path;
  if (path == "-") {
    file_ = stdout;
    return true;
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    file_ = std::fopen(path.c_str(), "wb");  // a device: nothing to rename
    if (file_ == nullptr) error = "cannot write " + path + ": " + reason(errno);
    return file_ != nullptr;
  }
  return open_temporary(path, error);
}

bool OutputFile::open_temporary(const std::string& path, std::string& error) {
  target_ = path;
  struct stat link_info;
  if (lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
    // A symbolic link to a file: the file it leads to is replaced.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved != nullptr) {
      target_ = resolved;
      std::free(resolved);
    }
  }
  std::string name = folder_of(target_) + "prn2pdf-XXXXXX.part";
  std::vector<char> templ(name.begin(), name.end());
  templ.push_back('\0');
  // The name is registered before a signal can end the run with the file
  // made and not yet known.
  const SignalsHeld held;
  const int fd = mkostemps(templ.data(), 5, O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write " + path + ": " + reason(errno);
    return false;
  }
  temporary_ = templ.data();
  remove_on_signal(temporary_.c_str());
  fchmod(fd, mode_for(target_));
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    error = "cannot write " + path + ": " + reason(errno);
    close(fd);
    discard();
    return false;
  }
  return true;
}

bool OutputFile::write(const void* data, std::size_t size) {
  if (size == 0 || std::fwrite(data, 1, size, file_) == size) return true;
  if (write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
  return false;
}

std::string OutputFile::write_error() const {
  return write_error_ != 0 ? reason(write_error_) : "";
}

std::string OutputFile::shown_name() const { return path_ == "-" ? "standard output" : path_; }

bool OutputFile::keep(std::string& error) {
  if (file_ == stdout) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout) && write_error_ == 0) return true;
    error = reason(write_error_ != 0 ? write_error_ : errno != 0 ? errno : EIO);
    return false;
  }
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  const int close_error = errno != 0 ? errno : EIO;
  file_ = nullptr;
  if (write_error_ != 0 || !closed) {
    error = reason(write_error_ != 0 ? write_error_ : close_error);
    discard();
    return false;
  }
  if (temporary_.empty()) return true;
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = reason(errno);
    discard();
    return false;
  }
  forget_on_signal(temporary_.c_str());
  temporary_.clear();
  return true;
}
