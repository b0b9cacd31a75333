/*
 * Reads bytes from one descriptor and, where that cannot seek, swaps it for a temporary copy.
 * open() notes the starting offset, make_rereadable() tests it and drains a pipe through
 * read_some(), and from then on fd_ is the copy, so reading and rewinding go the same way for
 * both. A read error is kept and looks like the end of the data, so a 0 has to be checked with
 * failed().
 */
#include "stream_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

StreamFile::~StreamFile() {
  if (spool_ != nullptr) {
    std::fclose(spool_);  // fd_ is its descriptor
  } else if (fd_ >= 0 && fd_ != STDIN_FILENO) {
    close(fd_);
  }
}

bool StreamFile::open(const std::string& path, std::string& error) {
  standard_input_ = path.empty() || path == "-";
  name_ = standard_input_ ? "standard input" : path;
  fd_ = standard_input_ ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    // Opening a directory for reading succeeds and only read() would fail, so it is turned down
    // here.
    error = "cannot read " + path + ": " + std::strerror(EISDIR);
    return false;
  }
  identity_ = identity_of_descriptor(fd_);
  // Not always 0: standard input may come partly read. On a pipe lseek gives -1.
  start_ = lseek(fd_, 0, SEEK_CUR);
  return true;
}

bool StreamFile::make_rereadable(std::string& error) {
  if (start_ >= 0) return true;
  spool_ = std::tmpfile();
  if (spool_ == nullptr) {
    error = std::string("cannot make a temporary file for the stream: ") + std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  std::size_t got;
  while ((got = read_some(buffer.data(), buffer.size())) > 0) {
    if (std::fwrite(buffer.data(), 1, got, spool_) != got) {
      error = std::string("cannot copy the stream to a temporary file: ") + std::strerror(errno);
      return false;
    }
  }
  // A read error ends the loop too; unchecked, a cut-off copy would pass for the whole stream.
  if (failed(error)) return false;
  // The copy is read by descriptor, past the buffer of stdio, so that must be empty first.
  if (std::fflush(spool_) != 0) {
    error = std::string("cannot copy the stream to a temporary file: ") + std::strerror(errno);
    return false;
  }
  if (fd_ != STDIN_FILENO) close(fd_);
  fd_ = fileno(spool_);
  start_ = 0;
  return rewind(error);
}

bool StreamFile::rewind(std::string& error) {
  if (lseek(fd_, start_, SEEK_SET) < 0) {
    error = "cannot read " + name_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::size_t StreamFile::read_some(char* buffer, std::size_t size) {
  if (stopped_ || read_errno_ != 0) return 0;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      read_errno_ = errno;
      return 0;
    }
  }
}

bool StreamFile::failed(std::string& error) const {
  if (read_errno_ == 0) return false;
  error = "cannot read " + name_ + ": " + std::strerror(read_errno_);
  return true;
}
