// A clock for tests that must not wait: it reads 10:30:15 all day, and every look at the
// monotonic clock finds ten seconds gone, so a timed wait is over before it starts.
#pragma once

#include <cstdint>

#include "support/clock.hpp"
#include "test_clock.hpp"

namespace half_past_ten {
inline int64_t Now = 0;
inline int64_t Monotonic() {
  return Now += 10'000'000'000;
}
inline void Sleep(int64_t ns) {
  Now += ns;
}
inline int32_t SecondOfDay() {
  return 10 * 3600 + 30 * 60 + 15;
}
}  // namespace half_past_ten

inline const ClockSource HalfPastTenClock = {half_past_ten::Monotonic, half_past_ten::Sleep,
                                             LocalAt<half_past_ten::SecondOfDay>};
