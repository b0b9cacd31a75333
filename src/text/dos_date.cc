/*
 * Clamps a broken-down time to what the two words can hold, then shifts its fields into place.
 */
#include "text/dos_date.h"

void pack_dos_date_time(const std::tm& local, bool valid, uint16_t& date, uint16_t& time) {
  std::tm t = local;
  if (!valid || t.tm_year < 80) {
    t = std::tm{};
    t.tm_year = 80;
    t.tm_mday = 1;
  } else if (t.tm_year > 207) {
    t = std::tm{};
    t.tm_year = 207;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
  }
  // 2024-03-05 has tm_year 124 and tm_mon 2: 44 << 9 | 3 << 5 | 5 = 0x5865.
  date = static_cast<uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}
