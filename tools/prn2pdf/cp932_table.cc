/*
 * Builds the decoding table by putting candidate codes through iconv one at a time.
 * load_cp932_table walks the single bytes, then the lead and trail pairs, and stores what
 * convert_one returns. All calls share one converter, so each starts by resetting it.
 */
#include "cp932_table.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Converts one code (one or two bytes) to a single code point, 0 when the
// converter rejects it or yields anything but exactly one character.
char32_t convert_one(iconv_t converter, const unsigned char* bytes, size_t size) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  char in[2];
  std::memcpy(in, bytes, size);
  unsigned char out[8];
  char* in_ptr = in;
  size_t in_left = size;
  char* out_ptr = reinterpret_cast<char*>(out);
  size_t out_left = sizeof out;
  // UTF-32LE takes four bytes a character and has no byte order mark here, so any other output
  // length means none or several characters.
  if (iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) ||
      in_left != 0 || sizeof out - out_left != 4) {
    return 0;
  }
  // Lowest byte first: 42 30 00 00 gives U+3042 on any host.
  return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                               static_cast<uint32_t>(out[3]) << 24);
}

}  // namespace

bool load_cp932_table(Cp932Table& table, std::string& error) {
  iconv_t converter = iconv_open("UTF-32LE", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    error = std::string("no code page 932 converter (iconv CP932): ") + std::strerror(errno);
    return false;
  }
  table.single_byte.assign(256, 0);
  table.double_byte.assign(65536, 0);
  // Control codes below 0x20 are skipped and keep the 0 from assign, as lead bytes do.
  for (unsigned byte = 0x20; byte < 256; ++byte) {
    if (is_cp932_lead_byte(static_cast<unsigned char>(byte))) continue;
    const unsigned char code[1] = {static_cast<unsigned char>(byte)};
    table.single_byte[byte] = convert_one(converter, code, 1);
  }
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (!is_cp932_lead_byte(static_cast<unsigned char>(lead))) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (!is_cp932_trail_byte(static_cast<unsigned char>(trail))) continue;
      const unsigned char code[2] = {static_cast<unsigned char>(lead),
                                     static_cast<unsigned char>(trail)};
      // The pair 82 A0 lands at 130 * 256 + 160 = 33440.
      table.double_byte[lead * 256 + trail] = convert_one(converter, code, 2);
    }
  }
  iconv_close(converter);
  return true;
}
