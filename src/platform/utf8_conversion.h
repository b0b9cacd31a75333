// UTF-8 in its standard form (text/utf8_check.h): checked many bytes at a
// time, and converted to code page 932, a piece at a time and in one pass
// over the bytes. The code page comes from the system's converter (iconv
// "CP932"), asked once per code point and remembered for the whole process.
// Which files are converted, and when, is the text reader's business.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/utf8_check.h"

// Checks the text of a file, bytes[0..size), as the next piece after those
// check has seen. The text ends at a 0x1A between two sequences (inside one
// it is an invalid byte): then text_ended is set and the bytes before it are
// returned. Otherwise returns size; check.valid tells whether an invalid
// byte was met, and where it was does not count.
std::size_t check_utf8_text(Utf8Check& check, const unsigned char* bytes, std::size_t size,
                            bool& text_ended);

// Whether the system can convert to code page 932 at all.
bool cp932_conversion_available();

// Converts UTF-8 from [in, in_end) to code page 932 into [out, out_end) as
// far as both go, moving in and out on. Each code point that code page 932
// cannot hold becomes "〓" (0x81 0xAC). ASCII stays as it is. A sequence
// cut short by in_end waits for more input, unless input_complete: then it
// becomes "〓". Bytes that are no valid UTF-8 (the text was checked, but a
// file can change) become one "〓" for each sequence they seem to begin.
// Stops early only where the next character needs more room than is left;
// room for four bytes always makes progress.
void convert_utf8_to_cp932(const unsigned char*& in, const unsigned char* in_end, char*& out,
                           char* out_end, bool input_complete);
