// What a document sent without a format (application/octet-stream) is,
// from its first bytes: a saved printout of formprnt, a PDF, or text.
#pragma once

#include <cstddef>

// "application/x-formprnt" for a stream that opens with the printer's
// set-up list (DC1, FS "]", ESC "Q400!A"), "application/pdf" for "%PDF",
// "text/plain" for bytes without a NUL (UTF-8, Shift-JIS and ASCII text
// alike: which of them it is, formprnt tells when it reads it), else nullptr.
const char* type_of_content(const unsigned char* header, std::size_t size);
