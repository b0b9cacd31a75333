// Shift-JIS (code page 932) byte classes, for every part that walks text or
// paths two bytes at a time.
#pragma once

// Lead and trail bytes. 0x7F is no trail byte, and half-width katakana
// 0xA0-0xDF are no lead bytes: they stand for themselves.
constexpr bool is_lead_byte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
constexpr bool is_trail_byte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}
