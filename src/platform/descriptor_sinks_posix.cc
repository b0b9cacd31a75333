#include <errno.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/descriptor_sinks.h"

namespace {

// Writes all size bytes; the errno of the failure, or 0.
int write_all(int fd, const char* data, std::size_t size) {
  while (size != 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

class DescriptorSink final : public PrinterSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  ~DescriptorSink() override { close(fd_); }
  bool send(const char* data, std::size_t size) override {
    if (error_ == 0) error_ = write_all(fd_, data, size);
    return error_ == 0;
  }
  std::string failure() const override { return error_ == 0 ? "" : std::strerror(error_); }

 private:
  int fd_;
  int error_ = 0;
};

// Writes all size bytes at offset; the errno of the failure, or 0.
int write_all_at(int fd, const char* data, std::size_t size, off_t offset) {
  while (size != 0) {
    const ssize_t written = pwrite(fd, data, size, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return 0;
}

// The blocks the sink may hold at once: while the thread writes one, the
// next ones wait, so that neither side waits for the other at every block.
constexpr int background_blocks = 3;

// Each block is written at its own place in the file (pwrite), so the order
// in which blocks go in does not matter: when the stream needs back a block
// the thread has not started on (the thread did not get a processor in
// time, as on a busy machine), the stream writes it itself instead of
// waiting.
class BackgroundSink final : public PrinterSink {
 public:
  BackgroundSink(int fd, off_t start) : fd_(fd), next_offset_(start) {}
  // The thread is started by start(), once the sink stands where it stays.
  bool start() {
    try {
      thread_ = std::thread([this] { write_blocks(); });
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;  // no memory for a thread: the stream's thread writes
    }
    return true;
  }
  // Without a thread: the descriptor goes to another sink.
  void give_up_descriptor() { fd_ = -1; }
  ~BackgroundSink() override {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
      }
      changed_.notify_all();
      thread_.join();  // after the blocks it holds
    }
    if (fd_ < 0) return;
    // The descriptor's offset stands after the bytes, for the run's next open.
    lseek(fd_, next_offset_, SEEK_SET);
    close(fd_);
  }
  int blocks_held() const override { return background_blocks; }
  bool send(const char* data, std::size_t size) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The stream fills next the block handed over background_blocks sends
    // ago: that one must be out before send returns.
    if (count_ == background_blocks) {
      Block& oldest = blocks_[first_];
      if (oldest.state == BlockState::waiting) {
        oldest.state = BlockState::writing;
        const bool failed = error_ != 0;
        lock.unlock();
        const int error =
            failed ? 0 : write_all_at(fd_, oldest.data, oldest.size, oldest.offset);
        lock.lock();
        finish(oldest, error);
      }
      changed_.wait(lock, [this] { return count_ < background_blocks; });
    }
    if (error_ != 0) return false;
    blocks_[(first_ + count_) % background_blocks] = {data, size, next_offset_,
                                                       BlockState::waiting};
    ++count_;
    next_offset_ += static_cast<off_t>(size);
    lock.unlock();
    changed_.notify_all();
    return true;
  }
  bool drain() override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return count_ == 0; });
    return error_ == 0;
  }
  std::string failure() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_ == 0 ? "" : std::strerror(error_);
  }

 private:
  enum class BlockState { waiting, writing, done };
  struct Block {
    const char* data;
    std::size_t size;
    off_t offset;
    BlockState state;
  };

  // Under the mutex: the block is out (or failed); the blocks out from the
  // oldest on leave the queue.
  void finish(Block& block, int error) {
    if (error != 0 && error_ == 0) error_ = error;
    block.state = BlockState::done;
    while (count_ != 0 && blocks_[first_].state == BlockState::done) {
      first_ = (first_ + 1) % background_blocks;
      --count_;
    }
    changed_.notify_all();
  }

  // The oldest block still waiting, or null.
  Block* next_waiting() {
    for (int i = 0; i < count_; ++i) {
      Block& block = blocks_[(first_ + i) % background_blocks];
      if (block.state == BlockState::waiting) return &block;
    }
    return nullptr;
  }

  void write_blocks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Block* block = nullptr;
      changed_.wait(lock, [&] { return (block = next_waiting()) != nullptr || closing_; });
      if (block == nullptr) return;  // closing, with nothing left
      block->state = BlockState::writing;
      const bool failed = error_ != 0;
      lock.unlock();
      // After a failure the bytes are dropped: the stream fails from then on.
      const int error = failed ? 0 : write_all_at(fd_, block->data, block->size, block->offset);
      lock.lock();
      finish(*block, error);
    }
  }

  int fd_;
  off_t next_offset_;  // where the next block handed over goes
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // The blocks handed over that are not yet all out, oldest first.
  Block blocks_[background_blocks] = {};
  int first_ = 0;
  int count_ = 0;
  int error_ = 0;  // errno of the first failed write
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<PrinterSink> make_descriptor_sink(int fd) {
  return std::make_unique<DescriptorSink>(fd);
}

std::unique_ptr<PrinterSink> make_background_sink(int fd) {
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (start < 0) return make_descriptor_sink(fd);
  auto sink = std::make_unique<BackgroundSink>(fd, start);
  if (sink->start()) return sink;
  sink->give_up_descriptor();
  return make_descriptor_sink(fd);
}
