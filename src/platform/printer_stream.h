// The printer byte stream: blocks the stream owns, filled in place by its
// writers (emit_page stores a page's lines straight into the block) and
// handed whole, without a copy, to one sink that takes them out of the
// process: a descriptor, a thread writing a descriptor, a CUPS job, memory
// in the tests. The stream alone keeps the failure rule; a sink only says
// whether its bytes went out and, when not, why.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// Where the full blocks of a stream go. A sink is handed each block once,
// in order, and owns what it writes to (its descriptor, its place in a job):
// destroying it waits for the bytes handed over and closes that.
class PrinterSink {
 public:
  virtual ~PrinterSink() = default;
  // The blocks handed over that the sink may still be reading when send
  // returns: 0 for a sink that is done with a block at once, up to
  // printer_max_blocks - 1 for one that writes on a thread of its own while
  // the next blocks fill.
  virtual int blocks_held() const { return 0; }
  // Takes size bytes (size > 0). False when these bytes, or bytes handed
  // over before, did not go out; failure() then says why.
  virtual bool send(const char* data, std::size_t size) = 0;
  // Returns once every byte handed over is out; false as for send.
  virtual bool drain() { return true; }
  // Why the sink failed, in words for the user (strerror's for a system
  // call); "" while nothing has failed.
  virtual std::string failure() const = 0;
};

// The bytes a block gathers before a sink takes them: a page of the densest
// layouts in one or two system calls. A sink that holds blocks while the
// next fills has a block more than it holds, so that pages still leave the
// process while the next ones are made: the four blocks of a sink with a
// thread take the memory the stream and its thread took before.
inline constexpr std::size_t printer_block_size = 96 * 1024;
// The least room a writer may ask for at once (printer_room).
inline constexpr std::size_t printer_min_block = 4096;
inline constexpr int printer_max_blocks = 4;

// One open of the printer. Bytes go into the current block; a full block
// goes to the sink. The first failure sets write_failed and keeps its
// reason; from then on every byte is dropped and the sink is not called
// again, whatever the sink: a printout with a hole is no printout.
struct PrinterStream {
  bool write_failed = false;
  std::string failure;  // the sink's reason for the first failure
  // The room left in the current block, from out to end.
  char* out = nullptr;
  char* end = nullptr;

  std::unique_ptr<PrinterSink> sink;
  std::unique_ptr<char[]> blocks[printer_max_blocks];
  int current = 0;
  int block_count = 0;
  std::size_t block_size = 0;

  PrinterStream() = default;
  PrinterStream(const PrinterStream&) = delete;
  PrinterStream& operator=(const PrinterStream&) = delete;
  // Closes the stream as close_printer does.
  ~PrinterStream();
};

// Gives the stream (closed first) its sink and blocks of block_size bytes
// (at least printer_min_block), one more than the sink holds, with a clear
// error indicator. Blocks reserved before are used; those the sink does
// not need are freed.
void attach_sink(PrinterStream& printer, std::unique_ptr<PrinterSink> sink,
                 std::size_t block_size = printer_block_size);
// Makes every block a closed stream may need, of printer_block_size: the
// allocation that could fail (std::bad_alloc) comes before anything is
// opened.
void reserve_blocks(PrinterStream& printer);
inline bool printer_is_open(const PrinterStream& printer) { return printer.sink != nullptr; }

// Hands the filled part of the current block to the sink (or drops it after
// a failure) and starts the next block.
void hand_over_block(PrinterStream& printer);

// Room for at least size bytes (at most printer_min_block) at the returned
// position; the writer stores its bytes there and moves printer.out past
// them. Nothing goes to the sink until room runs out or the stream flushes.
inline char* printer_room(PrinterStream& printer, std::size_t size) {
  if (static_cast<std::size_t>(printer.end - printer.out) < size) hand_over_block(printer);
  return printer.out;
}

// Bytes of any length, copied into the blocks.
void printer_write(PrinterStream& printer, const char* data, std::size_t size);
inline void printer_write(PrinterStream& printer, std::string_view bytes) {
  printer_write(printer, bytes.data(), bytes.size());
}
inline void printer_put(PrinterStream& printer, char byte) {
  *printer_room(printer, 1) = byte;
  ++printer.out;
}

// Hands the filled part of the block over and waits until the sink has
// every byte out; a failure sets write_failed. Returns !write_failed.
bool flush_printer(PrinterStream& printer);
// Flushes, then ends the sink (its descriptor closes, its thread ends). The
// result is not examined: a caller that cares flushes first.
void close_printer(PrinterStream& printer);
