/*
 * Runs the POSIX calls beneath a TextReader: open, read, seek and close, plus the nameless
 * temporary files that hold copied bytes. Opening resets the whole reader, sets its capacity and
 * only then prepares a conversion, if asked for. Once filled, a copy can replace the reader's
 * descriptor, and the same read functions then serve it unchanged.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/text_file_calls.h"
#include "platform/text_reader.h"

namespace {

// Reads into buffer, again after an interruption.
ssize_t read_raw(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

long read_text_file(TextReader& reader, char* buffer, std::size_t size) {
  const ssize_t n = read_raw(reader.fd, buffer, size);
  // Only the first errno is kept; later failures still return a negative count but do not
  // overwrite it.
  if (n < 0 && reader.read_error == 0) reader.read_error = errno;
  return n;
}

// A failure leaves read_error untouched, so the caller has to act on the negative result itself.
long read_text_file_unkept(TextReader& reader, char* buffer, std::size_t size) {
  return read_raw(reader.fd, buffer, size);
}

bool text_file_offset(const TextReader& reader, std::uint64_t& offset) {
  const off_t at = lseek(reader.fd, 0, SEEK_CUR);
  // A pipe has no offset and fails here, which tells the caller that the input cannot be read
  // twice.
  if (at < 0) return false;
  offset = static_cast<std::uint64_t>(at);
  return true;
}

bool seek_text_file(TextReader& reader, std::uint64_t offset) {
  const auto at = static_cast<off_t>(offset);
  return lseek(reader.fd, at, SEEK_SET) == at;
}

int open_text_copy() {
  const int fd = open(P_tmpdir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  char name[] = P_tmpdir "/formprnt-XXXXXX";  // a file system without O_TMPFILE
  const int named = mkostemp(name, O_CLOEXEC);
  // The open descriptor keeps the file alive without its name, and the space is freed at the last
  // close.
  if (named >= 0) unlink(name);
  return named;
}

void close_text_copy(int copy) { close(copy); }

bool write_text_copy(int copy, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(copy, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    // A write may be short: if 40000 of 65536 bytes go out, the loop goes round for the other
    // 25536. A result of 0 counts as failure, or the loop might never end.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void read_on_from_copy(TextReader& reader, int copy) {
  // Writing left the offset behind the last byte, where a read would find only the end.
  lseek(copy, 0, SEEK_SET);
  if (reader.owns_fd) close(reader.fd);  // standard input stays open, at its end
  reader.fd = copy;
  // The reader now closes the copy itself, even when it began on standard input.
  reader.owns_fd = true;
}

bool open_text_file(TextReader& reader, const std::string& path, const TextReadOptions& options) {
  // Drops the old state without closing its descriptor, so a reader still open must be closed
  // first.
  reader = TextReader{};
  // O_NONBLOCK: a FIFO without a writer does not hold the open, and a
  // device does not wait; neither is read.
  reader.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (reader.fd < 0) {
    reader.open_error = errno;
    reader.at_end = true;
    if (reader.open_error == ENOMEM) throw std::bad_alloc();  // no memory, not a missing file
    return false;
  }
  struct stat opened {};
  const bool unknown = fstat(reader.fd, &opened) != 0;
  if (unknown || !S_ISREG(opened.st_mode)) {
    if (unknown) {
      reader.open_error = errno;
    } else {
      reader.not_regular = true;
    }
    // Comes after errno is saved, since close may change it.
    close_text_file(reader);
    return false;
  }
  // Reads of a regular file never wait anyway; the flag goes for clarity.
  if (const int flags = fcntl(reader.fd, F_GETFL); flags >= 0) {
    fcntl(reader.fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  // A read of 0 bytes returns 0, which looks like the end of the file.
  const std::size_t read_size = std::max<std::size_t>(options.read_size, 1);
  set_text_capacity(reader, read_size);
  if (options.convert_utf8) prepare_text_conversion(reader, options, read_size, false);
  reader.watching_utf8 = options.watch_utf8 && !reader.conversion;
  return true;
}

void open_standard_input(TextReader& reader, const TextReadOptions& options) {
  reader = TextReader{};
  reader.fd = STDIN_FILENO;
  reader.owns_fd = false;
  const std::size_t read_size = std::max<std::size_t>(options.read_size, 1);
  set_text_capacity(reader, read_size);
  if (options.convert_utf8) prepare_text_conversion(reader, options, read_size, true);
  reader.watching_utf8 = options.watch_utf8 && !reader.conversion;
}

void close_text_file(TextReader& reader) {
  if (reader.fd >= 0 && reader.owns_fd) close(reader.fd);
  // With fd at -1 a second close does nothing; the error fields stay for the report.
  reader.fd = -1;
  reader.at_end = true;
  reader.pos = reader.end = 0;
  reader.conversion.reset();
}
