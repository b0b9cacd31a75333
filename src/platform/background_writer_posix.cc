#include "platform/background_writer.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Blocks the thread may hold at once: while it writes one, the stream fills
// the next, and a thread that was asleep has one block's time to wake.
constexpr int writer_blocks = 2;
// Set in handed once the stream is done: the thread ends after the blocks
// handed over before.
constexpr uint64_t closing_bit = uint64_t{1} << 63;

}  // namespace

struct BackgroundWriter {
  int fd = -1;
  std::size_t capacity = 0;
  std::unique_ptr<char[]> blocks[writer_blocks];
  std::size_t lengths[writer_blocks] = {};
  // Blocks handed over by the stream and blocks written by the thread, in
  // all; block n is blocks[n % writer_blocks]. The stream owns the blocks
  // from written to written + writer_blocks that are not yet handed over,
  // the thread those from written to handed.
  std::atomic<uint64_t> handed{0};
  std::atomic<uint64_t> written{0};
  // Set by the thread before it counts the block written, read by the
  // stream after it has seen the count.
  bool failed = false;
  int error = 0;  // errno of the first failed write
  std::thread thread;
};

namespace {

// Writes all size bytes; false, with errno, when the system says no.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size != 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void write_blocks(BackgroundWriter& writer) {
  for (uint64_t next = 0;; ++next) {
    uint64_t handed = writer.handed.load(std::memory_order_acquire);
    while ((handed & ~closing_bit) == next) {
      if ((handed & closing_bit) != 0) return;
      writer.handed.wait(handed, std::memory_order_acquire);
      handed = writer.handed.load(std::memory_order_acquire);
    }
    const int slot = static_cast<int>(next % writer_blocks);
    // After a failure the bytes are dropped: the stream fails from then on.
    if (!writer.failed &&
        !write_all(writer.fd, writer.blocks[slot].get(), writer.lengths[slot])) {
      writer.failed = true;
      writer.error = errno;
    }
    writer.written.store(next + 1, std::memory_order_release);
    writer.written.notify_one();
  }
}

// Waits until the thread has written every block handed over before the
// last writer_blocks - room ones, and returns the count written.
uint64_t wait_for_room(BackgroundWriter& writer, uint64_t handed, int room) {
  uint64_t written = writer.written.load(std::memory_order_acquire);
  while (handed - written > static_cast<uint64_t>(writer_blocks - room)) {
    writer.written.wait(written, std::memory_order_acquire);
    written = writer.written.load(std::memory_order_acquire);
  }
  return written;
}

ssize_t stream_write(void* cookie, const char* data, std::size_t size) {
  BackgroundWriter& writer = *static_cast<BackgroundWriter*>(cookie);
  std::size_t done = 0;
  while (done < size) {
    const uint64_t handed = writer.handed.load(std::memory_order_relaxed);
    wait_for_room(writer, handed, 1);
    if (writer.failed) {
      errno = writer.error;
      return -1;
    }
    const int slot = static_cast<int>(handed % writer_blocks);
    const std::size_t length = size - done < writer.capacity ? size - done : writer.capacity;
    std::memcpy(writer.blocks[slot].get(), data + done, length);
    writer.lengths[slot] = length;
    writer.handed.store(handed + 1, std::memory_order_release);
    writer.handed.notify_one();
    done += length;
  }
  return static_cast<ssize_t>(size);
}

// Ends the thread after its last block; the stream's buffer was flushed.
void end_thread(BackgroundWriter& writer) {
  writer.handed.fetch_or(closing_bit, std::memory_order_release);
  writer.handed.notify_one();
  writer.thread.join();
}

int stream_close(void* cookie) {
  BackgroundWriter* writer = static_cast<BackgroundWriter*>(cookie);
  end_thread(*writer);
  const bool failed = writer->failed;
  const int closed = close(writer->fd);
  delete writer;
  return failed || closed != 0 ? -1 : 0;
}

}  // namespace

std::FILE* open_background_stream(int fd, char* buffer, std::size_t size,
                                  BackgroundWriter*& writer) {
  writer = nullptr;
  // Without the memory for the blocks or the thread, the caller writes on
  // its own.
  std::unique_ptr<BackgroundWriter> made;
  try {
    made = std::make_unique<BackgroundWriter>();
    made->fd = fd;
    made->capacity = size;
    for (auto& block : made->blocks) block.reset(new char[size]);
    made->thread = std::thread(write_blocks, std::ref(*made));
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::system_error&) {
    return nullptr;
  }
  cookie_io_functions_t functions{};
  functions.write = stream_write;
  functions.close = stream_close;
  std::FILE* file = fopencookie(made.get(), "wb", functions);
  if (file == nullptr) {
    end_thread(*made);
    return nullptr;
  }
  std::setvbuf(file, buffer, _IOFBF, size);
  writer = made.release();
  return file;
}

bool drain_background_stream(BackgroundWriter& writer) {
  wait_for_room(writer, writer.handed.load(std::memory_order_relaxed), writer_blocks);
  return !writer.failed;
}
