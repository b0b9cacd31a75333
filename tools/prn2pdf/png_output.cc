#include "png_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "output_file.h"
#include "signal_cleanup.h"

namespace {

// A batch is handed on when it holds this many pixels (two pages of A4 at
// 100 dpi, one at 150 dpi and more), this many pages, or pages of this
// many bytes.
constexpr double batch_pixels = 2e6;
constexpr std::size_t batch_pages = 64;
constexpr std::size_t batch_bytes = 1 << 20;

// The pages handed on and not yet drawn, and the PNG files being made, are
// held under this many bytes, at any resolution and on any number of
// threads: once the pages pass it, the calling thread waits for them to be
// drawn and written, in order, until they are under half of it.
constexpr std::size_t in_hand_bytes_limit = 16 << 20;

std::size_t bytes_of(const Page& page) { return page.chars.capacity() * sizeof(PlacedChar); }

}  // namespace

PngOutput::PngOutput(int jobs, const LoadedFont& font, const RenderOptions& options, double dpi,
                     const FilesRead& read)
    : jobs_(jobs < 1 ? 1 : jobs), font_(font), options_(options), dpi_(dpi), read_(read) {}

PngOutput::~PngOutput() {
  write_up_to_.store(-1);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool PngOutput::start(std::string& error) {
  glyphs_ = std::make_unique<GlyphImages>(font_, dpi_);
  if (!glyphs_->open(error)) return false;
  if (jobs_ == 1) {
    own_raster_ = std::make_unique<PageRaster>(font_, *glyphs_, options_, dpi_);
    return true;
  }
  for (int i = 0; i < jobs_; ++i) {
    rasters_.push_back(std::make_unique<PageRaster>(font_, *glyphs_, options_, dpi_));
  }
  // The threads start with SIGINT, SIGTERM and SIGHUP held back, so those
  // reach the calling thread; the files that the threads are writing are
  // removed all the same.
  const SignalsHeld held;
  for (auto& raster : rasters_) threads_.emplace_back(&PngOutput::work, this, std::ref(*raster));
  return true;
}

void PngOutput::draw(PageRaster& raster, Batch& batch) {
  batch.drawn.resize(batch.pages.size());
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < batch.pages.size(); ++i) {
    Drawn& drawn = batch.drawn[i];
    drawn.paths = std::move(batch.paths[i]);
    drawn.fits = raster.draw_png(batch.pages[i], drawn.png);
    if (drawn.fits) drawn.png.shrink_to_fit();  // it waits to be written
    bytes += drawn.png.capacity();
    batch.pages[i] = Page{};  // its characters are done with
  }
  batch.bytes = bytes;
}

void PngOutput::write_batch(long sequence, Batch& batch) {
  for (Drawn& drawn : batch.drawn) {
    if (sequence > write_up_to_.load()) break;  // an earlier page failed
    if (!write(drawn, batch.error)) {
      batch.failed = true;
      long up_to = write_up_to_.load();
      while (sequence < up_to && !write_up_to_.compare_exchange_weak(up_to, sequence)) {
      }
      break;
    }
    drawn.png = std::string();  // written: its bytes are done with
  }
  batch.drawn.clear();
}

void PngOutput::work(PageRaster& raster) {
  try {
    for (;;) {
      std::pair<long, Batch> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++idle_threads_;
        // A thread starts a batch while the PNG files it may make, as
        // large as the largest yet (twice that while they grow), fit
        // beside what is in hand and what the other threads are making.
        // One thread always may; until a batch is drawn, only one does.
        // A thread held back that way is woken when room is made; one that
        // waits for a batch only by the next batch handed on.
        work_ready_.wait(lock, [&] {
          if (stopping_) return true;
          if (waiting_.empty()) return false;
          const std::size_t making =
              static_cast<std::size_t>(drawing_ + 1) * 2 * largest_batch_png_;
          const bool fits = drawing_ == 0 || (largest_batch_png_ > 0 &&
                                              in_hand_bytes_ + making <= in_hand_bytes_limit);
          if (!fits) held_back_ = true;
          return fits;
        });
        --idle_threads_;
        if (stopping_) return;  // what is left is not wanted any more
        job = std::move(waiting_.front());
        waiting_.pop_front();
        ++drawing_;
      }
      const std::size_t page_bytes = job.second.bytes;
      draw(raster, job.second);
      const std::size_t png_bytes = job.second.bytes;
      write_batch(job.first, job.second);
      job.second.bytes = 0;
      bool next_to_write;
      bool room = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        in_hand_bytes_ -= page_bytes;
        largest_batch_png_ = std::max(largest_batch_png_, png_bytes);
        --drawing_;
        room = std::exchange(held_back_, false);
        drawn_.emplace(job.first, std::move(job.second));
        next_to_write = job.first == next_to_write_ && writer_waiting_;
      }
      // Only the batch the writer waits for is worth waking it.
      if (next_to_write) batch_drawn_.notify_one();
      if (room) work_ready_.notify_all();  // the others may start now
    }
  } catch (const std::bad_alloc&) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      out_of_memory_ = true;
    }
    batch_drawn_.notify_one();
  }
}

bool PngOutput::write(const Drawn& drawn, std::string& error) const {
  for (const std::string& path : drawn.paths) {
    if (!drawn.fits) {
      error = "cannot write " + path + ": page too large for an image at this resolution";
      return false;
    }
    const std::string conflict = read_.conflict(identity_of_path(path));
    if (!conflict.empty()) {
      error = "cannot write " + path + conflict;
      return false;
    }
    OutputFile out;
    if (!out.open(path, error)) return false;
    std::string reason;
    if (!out.write(drawn.png.data(), drawn.png.size())) {
      error = "cannot write " + path + ": " + out.write_error();
      return false;
    }
    if (!out.keep(reason)) {
      error = "cannot write " + path + ": " + reason;
      return false;
    }
  }
  return true;
}

bool PngOutput::write_ready(std::size_t most, std::size_t most_bytes, std::string& error) {
  for (;;) {
    Batch batch;
    bool room = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (drawn_.count(next_to_write_) == 0) {
        const auto in_hand = static_cast<std::size_t>(next_sequence_ - next_to_write_);
        const bool few = in_hand < most && in_hand_bytes_ <= most_bytes;
        if ((in_hand == 0 || few) && !out_of_memory_) return true;
        writer_waiting_ = true;
        batch_drawn_.wait(lock,
                          [&] { return out_of_memory_ || drawn_.count(next_to_write_) != 0; });
        writer_waiting_ = false;
      }
      if (out_of_memory_) throw std::bad_alloc();
      const auto next = drawn_.find(next_to_write_);
      batch = std::move(next->second);
      drawn_.erase(next);
      ++next_to_write_;
      in_hand_bytes_ -= batch.bytes;
      room = std::exchange(held_back_, false);
    }
    // Woken for room alone: every wake of a thread that has nothing to
    // draw costs the others the lock and this thread its processor.
    if (room) work_ready_.notify_all();
    if (batch.failed) {
      error = std::move(batch.error);
      failed_ = true;
      return false;
    }
  }
}

bool PngOutput::send_batch(std::string& error) {
  if (filling_.pages.empty()) return true;
  if (own_raster_ != nullptr) {
    draw(*own_raster_, filling_);
    for (Drawn& drawn : filling_.drawn) {
      if (!write(drawn, error)) {
        failed_ = true;
        break;
      }
    }
    filling_ = Batch{};
    return !failed_;
  }
  bool wake = false;
  bool over = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    in_hand_bytes_ += filling_.bytes;
    over = in_hand_bytes_ > in_hand_bytes_limit;
    waiting_.emplace_back(next_sequence_++, std::move(filling_));
    // A thread that is drawing takes the next batch by itself; one that
    // waits is woken for as many batches as there are waiting threads.
    wake = idle_threads_ > 0 && waiting_.size() <= static_cast<std::size_t>(idle_threads_);
  }
  filling_ = Batch{};
  if (wake) work_ready_.notify_one();
  // Two batches in hand for each thread keep every thread busy while the
  // pages are taken back in order; once there are that many, or they hold
  // more than in_hand_bytes_limit, what is written is taken back until one
  // for each thread is left and they hold less than half of it. That
  // bounds the memory: the surfaces of the threads and the pages they draw
  // and write, and what waits.
  const auto threads = static_cast<std::size_t>(jobs_);
  if (!over && static_cast<std::size_t>(next_sequence_ - next_to_write_) < 2 * threads) {
    return true;
  }
  return write_ready(threads, in_hand_bytes_limit / 2, error);
}

bool PngOutput::add(Page& page, std::vector<std::string> paths, std::string& error) {
  if (failed_) return false;
  filling_.pixels += page.sheet_width * page.sheet_height * (dpi_ / 400) * (dpi_ / 400);
  // Pages wait in hand, some for each thread: without the room their
  // characters grew into, they take half the memory.
  page.chars.shrink_to_fit();
  filling_.bytes += bytes_of(page);
  filling_.pages.push_back(std::move(page));
  filling_.paths.push_back(std::move(paths));
  if (filling_.pixels < batch_pixels && filling_.pages.size() < batch_pages &&
      filling_.bytes < batch_bytes) {
    return true;
  }
  return send_batch(error);
}

bool PngOutput::finish(std::string& error) {
  if (failed_ || !send_batch(error)) return false;
  if (own_raster_ != nullptr) return true;
  return write_ready(1, 0, error);
}
