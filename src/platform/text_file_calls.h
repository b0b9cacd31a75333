// The system calls under the text reader, kept in text_reader_posix.cc;
// what is read when, and the UTF-8 decision, are text_reader.cc's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text_reader.h"

// Reads up to size bytes of the reader's file into buffer, again after an
// interruption. Returns the bytes read, 0 at the end of the file, -1 on a
// read error; the first read error is kept in reader.read_error.
long read_text_file(TextReader& reader, char* buffer, std::size_t size);

// The same, the error not kept.
long read_text_file_unkept(TextReader& reader, char* buffer, std::size_t size);

// Where the next read of the file starts; false for a file that has no
// such place (a pipe).
bool text_file_offset(const TextReader& reader, std::uint64_t& offset);

// Moves the next read to offset; false when that fails.
bool seek_text_file(TextReader& reader, std::uint64_t offset);

// An unnamed temporary file, gone with its descriptor; -1 when none can be
// made.
int open_text_copy();

// Closes a copy the reader does not read on from.
void close_text_copy(int copy);
// Writes all of bytes[0..size) to the copy; false when it cannot.
bool write_text_copy(int copy, const char* bytes, std::size_t size);

// The reader reads on from the start of the copy, which it then owns; its
// file before (but standard input) is closed.
void read_on_from_copy(TextReader& reader, int copy);

// And the two steps of an open that text_reader.cc takes.
// A buffer that refills fill with up to capacity bytes.
void set_text_capacity(TextReader& reader, std::size_t capacity);
// Sets the reader up to convert its file if it turns out to be UTF-8 text
// (TextReadOptions::convert_utf8). spool: a file that cannot be read twice
// keeps what it needs in a copy.
void prepare_text_conversion(TextReader& reader, const TextReadOptions& options,
                             std::size_t read_size, bool spool);
