// A byte stream whose writes to a descriptor are made on a thread of its
// own, so that the kernel's copy of one block into a file overlaps the
// making of the next. The stream's write copies its bytes into one of two
// blocks the thread holds and returns; it waits only while both are still
// being written. A thread with nothing to write sleeps, and has a block's
// time to wake. The order of the bytes, and of writes through other
// streams on the same file after drain_background_stream or the close, is
// kept.
#pragma once

#include <cstddef>
#include <cstdio>

struct BackgroundWriter;

// Opens a write stream on fd, which it owns from then on (the close closes
// it and ends the thread after the last block), with buffer (size bytes,
// the caller's, outliving the stream) as the stream's buffer and two blocks
// of that size for the thread. Returns null, and closes nothing, when the
// thread or the stream cannot be made (no memory for them included); writer
// is then null too.
std::FILE* open_background_stream(int fd, char* buffer, std::size_t size,
                                  BackgroundWriter*& writer);

// Waits until the thread has written every byte handed over so far (flush
// the stream first). False when a write has failed: the stream's later
// writes then fail too, and the bytes after the failure are dropped.
bool drain_background_stream(BackgroundWriter& writer);
