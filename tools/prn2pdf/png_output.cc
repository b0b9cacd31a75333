#include "png_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "output_file.h"
#include "signal_cleanup.h"

namespace {

// A batch is handed on when it holds this many pixels (two pages of A4 at
// 100 dpi, one at 150 dpi and more) or this many pages.
constexpr double batch_pixels = 2e6;
constexpr std::size_t batch_pages = 64;

}  // namespace

PngOutput::PngOutput(int jobs, const LoadedFont& font, const RenderOptions& options, double dpi,
                     const FilesRead& read)
    : jobs_(jobs < 1 ? 1 : jobs), font_(font), options_(options), dpi_(dpi), read_(read) {}

PngOutput::~PngOutput() {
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
  // reach the calling thread, which writes the files.
  const SignalsHeld held;
  for (auto& raster : rasters_) threads_.emplace_back(&PngOutput::work, this, std::ref(*raster));
  return true;
}

void PngOutput::draw(PageRaster& raster, Batch& batch) {
  batch.drawn.resize(batch.pages.size());
  for (std::size_t i = 0; i < batch.pages.size(); ++i) {
    Drawn& drawn = batch.drawn[i];
    drawn.paths = std::move(batch.paths[i]);
    drawn.fits = raster.draw_png(batch.pages[i], drawn.png);
    if (drawn.fits) drawn.png.shrink_to_fit();  // it waits to be written
    batch.pages[i] = Page{};                    // its characters are done with
  }
}

void PngOutput::work(PageRaster& raster) {
  try {
    for (;;) {
      std::pair<long, Batch> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++idle_threads_;
        work_ready_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        --idle_threads_;
        if (stopping_) return;  // what is left is not wanted any more
        job = std::move(waiting_.front());
        waiting_.pop_front();
      }
      draw(raster, job.second);
      bool next_to_write;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        drawn_.emplace(job.first, std::move(job.second));
        next_to_write = job.first == next_to_write_ && writer_waiting_;
      }
      // Only the batch the writer waits for is worth waking it.
      if (next_to_write) batch_drawn_.notify_one();
    }
  } catch (const std::bad_alloc&) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      out_of_memory_ = true;
    }
    batch_drawn_.notify_one();
  }
}

bool PngOutput::write(Drawn& drawn, std::string& error) {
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

bool PngOutput::write_ready(std::size_t most, std::string& error) {
  for (;;) {
    Batch batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (drawn_.count(next_to_write_) == 0) {
        const auto in_hand = static_cast<std::size_t>(next_sequence_ - next_to_write_);
        if (in_hand < most && !out_of_memory_) return true;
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
    }
    for (Drawn& drawn : batch.drawn) {
      if (!write(drawn, error)) {
        failed_ = true;
        return false;
      }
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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.emplace_back(next_sequence_++, std::move(filling_));
    // A thread that is drawing takes the next batch by itself; one that
    // waits is woken for as many batches as there are waiting threads.
    wake = idle_threads_ > 0 && waiting_.size() <= static_cast<std::size_t>(idle_threads_);
  }
  filling_ = Batch{};
  if (wake) work_ready_.notify_one();
  // Two batches in hand for each thread keep every thread busy while the
  // pages are written in order; once there are that many, what is drawn
  // is written until one for each thread is left. That bounds the memory:
  // the images of the threads, and the pages of twice as many batches.
  const auto threads = static_cast<std::size_t>(jobs_);
  if (static_cast<std::size_t>(next_sequence_ - next_to_write_) < 2 * threads) return true;
  return write_ready(threads, error);
}

bool PngOutput::add(Page& page, std::vector<std::string> paths, std::string& error) {
  if (failed_) return false;
  filling_.pixels += page.sheet_width * page.sheet_height * (dpi_ / 400) * (dpi_ / 400);
  // Pages wait in hand, some for each thread: without the room their
  // characters grew into, they take half the memory.
  page.chars.shrink_to_fit();
  filling_.pages.push_back(std::move(page));
  filling_.paths.push_back(std::move(paths));
  if (filling_.pixels < batch_pixels && filling_.pages.size() < batch_pages) return true;
  return send_batch(error);
}

bool PngOutput::finish(std::string& error) {
  if (failed_ || !send_batch(error)) return false;
  if (own_raster_ != nullptr) return true;
  return write_ready(1, error);
}
