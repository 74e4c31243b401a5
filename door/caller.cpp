#include "door/caller.hpp"

#include <algorithm>
#include <limits>

CallerRecord Caller;

int16_t MinutesLeftToWrite() {
  const CallerRecord& c = Caller;
  if (!c.MinutesLeftHeld) return c.MinutesRemaining;
  const int32_t used = c.MinutesLeft - c.MinutesRemaining;
  return int16_t(std::clamp<int32_t>(c.HostMinutesLeft - used, std::numeric_limits<int16_t>::min(),
                                     std::numeric_limits<int16_t>::max()));
}
