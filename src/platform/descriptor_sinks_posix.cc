#include <errno.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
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

// The blocks the thread may hold at once: while it writes one, the next
// ones wait, so that neither side sleeps while the other works (a thread
// woken for every block would spend its time waking).
constexpr int background_blocks = 3;

class BackgroundSink final : public PrinterSink {
 public:
  explicit BackgroundSink(int fd) : fd_(fd) {}
  // The thread is started by start(), once the sink stands where it stays.
  bool start() {
    try {
      thread_ = std::thread([this] { write_blocks(); });
    } catch (const std::system_error&) {
      return false;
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
    if (fd_ >= 0) close(fd_);
  }
  int blocks_held() const override { return background_blocks; }
  bool send(const char* data, std::size_t size) override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queued_ < background_blocks; });
    if (error_ != 0) return false;
    queue_[(first_ + queued_) % background_blocks] = {data, size};
    ++queued_;
    const bool wake = queued_ == 1;  // the thread sleeps only on an empty queue
    lock.unlock();
    if (wake) changed_.notify_all();
    return true;
  }
  bool drain() override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queued_ == 0; });
    return error_ == 0;
  }
  std::string failure() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_ == 0 ? "" : std::strerror(error_);
  }

 private:
  struct Block {
    const char* data;
    std::size_t size;
  };

  void write_blocks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return queued_ != 0 || closing_; });
      if (queued_ == 0) return;  // closing, with nothing left
      const Block block = queue_[first_];
      const bool failed = error_ != 0;
      lock.unlock();
      // After a failure the bytes are dropped: the stream fails from then on.
      const int error = failed ? 0 : write_all(fd_, block.data, block.size);
      lock.lock();
      if (error != 0) error_ = error;
      first_ = (first_ + 1) % background_blocks;
      --queued_;
      // The stream waits only on a full queue, or for the last block.
      if (queued_ == background_blocks - 1 || queued_ == 0) changed_.notify_all();
    }
  }

  int fd_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // The blocks handed over and not yet written, the first being written.
  Block queue_[background_blocks] = {};
  int first_ = 0;
  int queued_ = 0;
  int error_ = 0;  // errno of the first failed write
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<PrinterSink> make_descriptor_sink(int fd) {
  return std::make_unique<DescriptorSink>(fd);
}

std::unique_ptr<PrinterSink> make_background_sink(int fd) {
  auto sink = std::make_unique<BackgroundSink>(fd);
  if (sink->start()) return sink;
  sink->give_up_descriptor();
  return make_descriptor_sink(fd);
}
