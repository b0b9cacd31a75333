// The byte scanner: the text of an open file, scanned where the text reader
// holds it, into composition operations. It applies the text-mode rules
// (CR LF as one LF, 0x1A ends the text, chunks of at most
// read_buffer_size - 1 bytes) and the byte rules of the settings: line
// numbers, tabs, caret controls, form feeds, double-byte characters never
// split across two cell lines, and the break markers that end a column.
#pragma once

#include <cstddef>

#include "compose/composer.h"
#include "platform/text_reader.h"

// A chunk is at most read_buffer_size - 1 bytes of the file, ending after
// its first LF. Only a chunk that begins a line gets a line number, and a
// NUL of the file ends its chunk early.
inline constexpr std::size_t read_buffer_size = 1024;

// Puts the text of a file just opened in reader, from its first byte to its
// end (the end of the file, 0x1A or a read error), at the cursor.
void print_text(Composer& composer, TextReader& reader);

// Ends the source line in the page image: a cell line ending in "/**/",
// "PAGE" or "SKIP" (the last two in any case) ends its column when that
// break is on; any other ends just the line.
void end_line(Composer& composer);
