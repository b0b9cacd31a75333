/*
 * Buffers printer output in a ring of blocks and passes each filled part to the sink. Writers
 * advance out towards end; hand_over_block sends what lies before out and points both at the next
 * block. A stream needs attach_sink before any write. The first failed send or drain latches
 * write_failed, after which blocks are refilled and their bytes dropped.
 */
#include "platform/printer_stream.h"

#include <utility>

namespace {

void start_block(PrinterStream& printer) {
  printer.out = printer.blocks[printer.current].get();
  printer.end = printer.out + printer.block_size;
}

void note_failure(PrinterStream& printer) {
  if (printer.write_failed) return;
  printer.write_failed = true;
  printer.failure = printer.sink->failure();
}

}  // namespace

PrinterStream::~PrinterStream() { close_printer(*this); }

void attach_sink(PrinterStream& printer, std::unique_ptr<PrinterSink> sink,
                 std::size_t block_size) {
  // On a closed stream this returns at once, so blocks made by reserve_blocks survive to be used
  // below.
  close_printer(printer);
  printer.write_failed = false;
  printer.failure.clear();
  // A sink holding 3 blocks gets 4: when block 0 fills again, only 1, 2 and 3 can still be being
  // read.
  printer.block_count = sink->blocks_held() + 1;
  if (printer.block_count > printer_max_blocks) printer.block_count = printer_max_blocks;
  if (block_size < printer_min_block) block_size = printer_min_block;
  if (block_size != printer.block_size) {
    for (auto& block : printer.blocks) block.reset();
  }
  printer.block_size = block_size;
  for (int i = 0; i < printer_max_blocks; ++i) {
    if (i >= printer.block_count) {
      printer.blocks[i].reset();
    } else if (printer.blocks[i] == nullptr) {
      printer.blocks[i].reset(new char[block_size]);
    }
  }
  printer.sink = std::move(sink);
  printer.current = 0;
  start_block(printer);
}

void reserve_blocks(PrinterStream& printer) {
  if (printer.block_size != printer_block_size) {
    for (auto& block : printer.blocks) block.reset();
  }
  printer.block_size = printer_block_size;
  for (auto& block : printer.blocks) {
    if (block == nullptr) block.reset(new char[printer_block_size]);
  }
}

void hand_over_block(PrinterStream& printer) {
  const char* start = printer.blocks[printer.current].get();
  const std::size_t size = static_cast<std::size_t>(printer.out - start);
  if (size != 0 && !printer.write_failed) {
    if (!printer.sink->send(start, size)) note_failure(printer);
    // The sink may still read the block it was handed: the next one fills.
    printer.current = (printer.current + 1) % printer.block_count;
  }
  start_block(printer);
}

void printer_write(PrinterStream& printer, const char* data, std::size_t size) {
  while (size != 0) {
    // A block filled exactly stays until more bytes or a flush come: 10000 bytes into empty
    // 4096-byte blocks send two and leave 1808 waiting.
    if (printer.out == printer.end) hand_over_block(printer);
    const std::size_t room = static_cast<std::size_t>(printer.end - printer.out);
    const std::size_t piece = size < room ? size : room;
    std::memcpy(printer.out, data, piece);
    printer.out += piece;
    data += piece;
    size -= piece;
  }
}

bool flush_printer(PrinterStream& printer) {
  // The failure flag outlives closing, so a closed stream still reports its last result.
  if (!printer_is_open(printer)) return !printer.write_failed;
  hand_over_block(printer);
  if (!printer.write_failed && !printer.sink->drain()) note_failure(printer);
  return !printer.write_failed;
}

void close_printer(PrinterStream& printer) {
  if (!printer_is_open(printer)) return;
  flush_printer(printer);
  // The sink goes before the blocks, since it may be reading them until its destructor has waited.
  printer.sink.reset();
  for (auto& block : printer.blocks) block.reset();
  printer.block_size = 0;
  printer.out = nullptr;
  printer.end = nullptr;
  printer.block_count = 0;
}
