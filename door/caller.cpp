/*
 * Keeps the run's one caller record and works out the minutes handed back.
 */
#include "door/caller.hpp"

#include <algorithm>
#include <limits>

CallerRecord Caller;

int32_t MinutesLeftToWrite() {
  const CallerRecord& c = Caller;
  if (!c.MinutesLeftHeld) return c.MinutesRemaining;
  // Held 40000, MinutesLeft 1000, MinutesRemaining 990: 10 used, 39990 returned.
  const int64_t used = int64_t(c.MinutesLeft) - c.MinutesRemaining;
  return int32_t(std::clamp<int64_t>(int64_t(c.HostMinutesLeft) - used,
                                     std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}
