// The rules of DOS text mode in their plainest form, for the tests: a file
// read in chunks as fgets read it in text mode, a byte at a time over the
// reader's raw refills. The composer applies the same rules in its scan of
// the reader's buffer; the differential test holds the two together.
#pragma once

#include <cstddef>

#include "platform/text_reader.h"

namespace test {

// Reads one chunk: at most size - 1 bytes, ending after the first LF, a CR
// immediately followed by LF (also when the two arrive in different
// refills) stored as one LF, any other CR as it stands, and nothing read
// after 0x1A. A NUL follows in out[result]; NUL bytes of the file are stored
// like any other byte. Returns the bytes stored before the NUL; 0 means
// nothing more can be read. size >= 2.
std::size_t read_text_chunk(TextReader& reader, char* out, std::size_t size);

}  // namespace test
