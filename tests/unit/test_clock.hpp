// Test clocks: a clock source's local time made from a second of the day, on today's date.
#pragma once

#include <cstdint>
#include <ctime>

#include "support/clock.hpp"

// Local nanoseconds of today's date at the given second of the day (which may pass midnight).
inline int64_t TodayAt(int32_t secondOfDay) {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  int64_t midnight =
      int64_t(timegm(&local)) - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  return (midnight + secondOfDay) * 1000000000;
}

// A clock source's LocalNs from a function that gives the second of the day.
template <int32_t (*SecondOfDayOf)()>
int64_t LocalAt() {
  return TodayAt(SecondOfDayOf());
}
