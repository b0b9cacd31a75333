// The code page 932 decoding table of the printer emulator: every single
// byte and every lead/trail pair mapped once to its Unicode code point.
// The emulator frames the stream itself; this table only answers "which
// character is this code", so no converter ever sees a control sequence.
// Its lead and trail byte classes are deliberately its own, not formprnt's
// text/shift_jis.h: a printer sharing the program's rules could not catch it.
#pragma once

#include <string>
#include <vector>

struct Cp932Table {
  // Indexed by the byte; 0 where the byte is no character on its own.
  std::vector<char32_t> single_byte;
  // Indexed by lead * 256 + trail; 0 where code page 932 has no character.
  std::vector<char32_t> double_byte;
};

// Fills the table through iconv ("CP932"). Returns false with a message in
// error when the system has no such converter.
bool load_cp932_table(Cp932Table& table, std::string& error);

inline bool is_cp932_lead_byte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
inline bool is_cp932_trail_byte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}
