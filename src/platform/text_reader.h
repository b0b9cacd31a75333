// Reading a text file the way DOS text mode read it: the file is opened in
// binary, a CR immediately followed by LF becomes one LF (also when the two
// bytes arrive in different reads), any other CR stays, and 0x1A ends the
// file. A read error ends the file as its end would. What the bytes mean is
// left to the composer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr std::size_t text_read_size = 64 * 1024;

// How a file is read. Kept apart from the reader state so that the print run
// can set it once for every file; a conversion of the input (for example
// UTF-8 to code page 932) belongs here and in the reader, not in the composer.
struct TextReadOptions {
  std::size_t read_size = text_read_size;  // bytes asked of the system per read, at least 1
};

struct TextReader {
  int fd = -1;
  std::vector<char> buffer;  // raw bytes of the last read, buffer[pos..end) not yet taken
  std::size_t pos = 0;
  std::size_t end = 0;
  bool at_end = false;  // end of file, 0x1A or a read error: nothing more comes
};

// Opens path for reading. Returns false when it cannot be opened; the reader
// is then closed and reads nothing.
bool open_text_file(TextReader& reader, const std::string& path,
                    const TextReadOptions& options = {});

// Reads one chunk, as fgets does: at most size - 1 bytes, ending after the
// first LF, followed by a NUL in buffer[result]. NUL bytes of the file are
// stored like any other byte. Returns the number of bytes stored before the
// terminating NUL; 0 means nothing could be read (end of file). size >= 2.
std::size_t read_text_chunk(TextReader& reader, char* out, std::size_t size);

void close_text_file(TextReader& reader);
