// PNG pages drawn on several threads at once. Each thread draws on a
// surface of its own that it keeps for the next page, with a font face of
// its own, and writes the files of the pages it drew; the calling thread
// takes the pages back in order, so a failure is reported as with one
// thread: that of the first page in order that could not be written. The
// files come out as with one thread, byte for byte.
#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_identity.h"
#include "font_loader.h"
#include "page_model.h"
#include "page_raster.h"

class PngOutput {
 public:
  // jobs threads (1: the pages are drawn on the calling thread). No file
  // is written over one of read (which must outlive this).
  PngOutput(int jobs, const LoadedFont& font, const RenderOptions& options, double dpi,
            const FilesRead& read);
  ~PngOutput();  // stops the threads; pages not yet written are not
  PngOutput(const PngOutput&) = delete;
  PngOutput& operator=(const PngOutput&) = delete;

  // Starts the threads. False with a message.
  bool start(std::string& error);
  // Hands on a page whose image goes to every file of paths. Waits while
  // many pages are in hand.
  // False with a message once a page could not be drawn or written; no
  // later page is drawn then.
  bool add(Page& page, std::vector<std::string> paths, std::string& error);
  // Draws and writes what is left. False with a message.
  bool finish(std::string& error);

 private:
  struct Drawn {
    bool fits = false;  // the page fits an image at this resolution
    std::string png;
    std::vector<std::string> paths;
  };
  // Pages go to the threads in batches, so that small pages (a thousand a
  // second and more) do not cost a hand-over each.
  struct Batch {
    std::vector<Page> pages;
    std::vector<std::vector<std::string>> paths;
    std::vector<Drawn> drawn;
    double pixels = 0;
    std::size_t bytes = 0;  // of its pages' characters until it is drawn
    bool failed = false;    // a page of it could not be written
    std::string error;      // why
  };

  void work(PageRaster& raster);
  static void draw(PageRaster& raster, Batch& batch);
  // Writes the files of the batch numbered sequence, unless an earlier
  // batch failed; notes its failure.
  void write_batch(long sequence, Batch& batch);
  bool write(const Drawn& drawn, std::string& error) const;
  bool send_batch(std::string& error);
  // Takes back the written batches that are next in order, waiting for
  // each while `most` batches or more are in hand, or they hold more than
  // most_bytes; false with the message of the first that failed.
  bool write_ready(std::size_t most, std::size_t most_bytes, std::string& error);

  int jobs_;
  const LoadedFont& font_;
  RenderOptions options_;
  double dpi_;
  const FilesRead& read_;
  std::unique_ptr<GlyphImages> glyphs_;               // for every raster
  std::unique_ptr<PageRaster> own_raster_;            // with one job
  std::vector<std::unique_ptr<PageRaster>> rasters_;  // one for each thread
  std::vector<std::thread> threads_;
  Batch filling_;  // the batch being filled, not yet handed on

  std::mutex mutex_;
  std::condition_variable work_ready_;  // a batch, or the end
  std::condition_variable batch_drawn_;
  std::deque<std::pair<long, Batch>> waiting_;  // by sequence number
  std::map<long, Batch> drawn_;
  long next_sequence_ = 0;             // of the next batch handed on
  long next_to_write_ = 0;             // of the next batch to take back
  std::size_t in_hand_bytes_ = 0;      // of the batches handed on and not yet written
  std::size_t largest_batch_png_ = 0;  // bytes of the largest batch's PNG files yet
  int drawing_ = 0;                    // threads drawing a batch
  int idle_threads_ = 0;               // threads waiting for a batch
  bool held_back_ = false;             // a thread waits for room, not for a batch
  bool writer_waiting_ = false;        // the calling thread waits for batch next_to_write_
  // Batches numbered above it are not written: the first that failed, or
  // -1 once the pages are not wanted any more.
  std::atomic<long> write_up_to_{LONG_MAX};
  bool stopping_ = false;
  bool out_of_memory_ = false;  // a thread ran out of memory
  bool failed_ = false;
};
