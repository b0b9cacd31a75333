// UTF-8 converted to code page 932 with the system's converter (iconv
// "CP932"), asked once per code point and remembered for the whole process
// (text/utf8_cp932.h does the walk over the bytes). Which files are
// converted, and when, is the text reader's business.
#pragma once

#include <cstddef>

#include "text/utf8_cp932.h"

// Whether the system can convert to code page 932 at all.
bool cp932_conversion_available();

// convert_utf8_to_cp932 of text/utf8_cp932.h with the process's table.
void convert_utf8_to_cp932(const unsigned char*& in, const unsigned char* in_end, char*& out,
                           char* out_end, bool input_complete);

// convert_checked_utf8_to_cp932 of text/utf8_cp932.h with the process's
// table.
Utf8Stop convert_checked_utf8_to_cp932(const unsigned char*& in, const unsigned char* in_end,
                                       char*& out);
