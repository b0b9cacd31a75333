// printf into a string sized to fit: used wherever the program formats its
// own texts and sequences, so no format and value can overflow a buffer.
#pragma once

#include <string>

__attribute__((format(printf, 1, 2))) std::string format_bytes(const char* format, ...);
