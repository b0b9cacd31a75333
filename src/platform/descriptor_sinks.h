// Sinks that write a printer stream's blocks to a descriptor: one that
// writes each block as it is handed over, and one whose thread writes
// blocks while the stream fills the next, so that the kernel's copy of one
// block into a file overlaps the making of the next. Either owns its
// descriptor and closes it when it goes, after the last byte handed over.
#pragma once

#include <memory>

#include "platform/printer_stream.h"

// Writes each block before send returns.
std::unique_ptr<PrinterSink> make_descriptor_sink(int fd);
// For a regular file: writes on a thread of its own, holding a few blocks
// (blocks_held() > 0), each at its place in the file from the descriptor's
// offset on; a block the thread has not started on when the stream needs it
// back the stream's own thread writes. A drain returns once the blocks are
// in the file; the end leaves the offset after them. Where no thread can
// be made, or the descriptor has no offset, the descriptor sink instead.
std::unique_ptr<PrinterSink> make_background_sink(int fd);
