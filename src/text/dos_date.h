// The MS-DOS directory form of a date and time: the date in 16 bits (years
// since 1980, month, day) and the time in 16 bits (hours, minutes, seconds
// halved). Clamped to the range the form holds. Which time zone the
// broken-down time is in is the caller's (platform/directory_search).
#pragma once

#include <cstdint>
#include <ctime>

// local is a broken-down time as localtime gives it (tm_year counts from
// 1900); valid is false when there is none, which counts as the low end.
// Before 1980-01-01 00:00:00 gives that moment, after 2107-12-31 23:59:58
// gives that one.
void pack_dos_date_time(const std::tm& local, bool valid, uint16_t& date, uint16_t& time);
