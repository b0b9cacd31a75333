#include <iconv.h>

#include <cstring>
#include <mutex>

#include "platform/utf8_conversion.h"

namespace {

// Code page 932 "〓", for a code point the code page cannot hold.
constexpr char geta_mark[] = "\x81\xac";

std::size_t encode_utf8(char32_t cp, char* out) {
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | cp >> 6);
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | cp >> 18);
  out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The converter's answer for every code point of one page, one at a time
// (code page 932 keeps no state from one character to the next). It gives
// at most two bytes; some code points it passes over without a byte.
void fill_page(iconv_t cd, std::size_t page, Cp932Code* codes) {
  for (std::size_t i = 0; i < Cp932Codes::page_size; ++i) {
    const char32_t cp = static_cast<char32_t>(page << Cp932Codes::page_bits | i);
    Cp932Code& code = codes[i];
    code.length = 2;
    std::memcpy(code.bytes, geta_mark, 2);
    if (cp < 0x80 || (cp >= 0xD800 && cp < 0xE000)) continue;  // never looked up
    char utf8[4];
    char* in = utf8;
    std::size_t in_left = encode_utf8(cp, utf8);
    char converted[8];
    char* out = converted;
    std::size_t out_left = sizeof converted;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) || in_left != 0) {
      continue;
    }
    // And what closes the character (nothing, for a code page without shifts).
    if (iconv(cd, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) continue;
    const std::size_t length = sizeof converted - out_left;
    if (length > 2) continue;
    code.length = static_cast<uint8_t>(length);
    std::memcpy(code.bytes, converted, length);
  }
}

// The system's converter, opened the first time it is asked for and kept
// for the process.
struct Cp932Converter {
  std::mutex opening;
  iconv_t cd = nullptr;  // when opened
  bool tried = false;
  bool opened = false;
};
constinit Cp932Converter cp932_converter;

bool open_converter() {
  Cp932Converter& converter = cp932_converter;
  const std::lock_guard<std::mutex> lock(converter.opening);
  if (!converter.tried) {
    converter.tried = true;
    const iconv_t cd = iconv_open("CP932", "UTF-8");
    converter.opened = cd != reinterpret_cast<iconv_t>(-1);
    if (converter.opened) converter.cd = cd;
  }
  return converter.opened;
}

// A page of the table as the converter gives it, or all "〓" without one.
// (Called under the table's own lock, one page at a time.)
void fill_page_from_converter(std::size_t page, Cp932Code* codes) {
  if (open_converter()) {
    fill_page(cp932_converter.cd, page, codes);
    return;
  }
  for (std::size_t i = 0; i < Cp932Codes::page_size; ++i) {
    codes[i].length = 2;
    std::memcpy(codes[i].bytes, geta_mark, 2);
  }
}

// The converter's answers are the same for every file and every run, so
// they are kept for the process.
Cp932Code cp932_codes[unicode_code_points];  // zero until their page is made
constinit Cp932Codes cp932_table(fill_page_from_converter, cp932_codes);

}  // namespace

bool cp932_conversion_available() { return open_converter(); }

void convert_utf8_to_cp932(const unsigned char*& in, const unsigned char* in_end, char*& out,
                           char* out_end, bool input_complete) {
  convert_utf8_to_cp932(cp932_table, in, in_end, out, out_end, input_complete);
}

Utf8Stop convert_checked_utf8_to_cp932(const unsigned char*& in, const unsigned char* in_end,
                                       char*& out) {
  return convert_checked_utf8_to_cp932(cp932_table, in, in_end, out);
}
