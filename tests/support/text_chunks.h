// The rules of DOS text mode and the byte rules in their plainest form, for
// the tests and the fuzz targets: a file read in chunks as fgets read it in
// text mode, a byte at a time over the reader's raw refills, and each byte
// of a chunk put on its own through the composition operations. The
// composer applies the same rules in its scan of the reader's buffer; the
// differential test and the composition fuzz target hold the two together.
#pragma once

#include <cstddef>

#include "compose/composer.h"
#include "platform/text_reader.h"

namespace test {

// Reads one chunk: at most size - 1 bytes, ending after the first LF, a CR
// immediately followed by LF (also when the two arrive in different
// refills) stored as one LF, any other CR as it stands, and nothing read
// after 0x1A. A NUL follows in out[result]; NUL bytes of the file are stored
// like any other byte. Returns the bytes stored before the NUL; 0 means
// nothing more can be read. size >= 2.
std::size_t read_text_chunk(TextReader& reader, char* out, std::size_t size);

// Puts the text of a file just opened in reader at the cursor, as
// print_text does: chunks by read_text_chunk, a line number (with -N)
// before each chunk that begins a line, then each byte by the byte rules.
void print_text_plainly(Composer& composer, TextReader& reader);

}  // namespace test
