// The clocks: the time of day, the PC's timer tick and sleeping. Every reading of the time goes
// through one clock source, which unit tests replace.
#pragma once

#include <cstdint>
#include <string>

struct pollfd;

// The clocks, replaceable in tests. MonotonicNs never goes back; SleepNs sleeps that long;
// LocalNs is the local wall-clock time in nanoseconds, counted as if the local time zone were
// UTC (so its days and seconds are the local date and time of day). Poll is poll() with its
// time-out in milliseconds (negative: none); a test clock looks at the descriptors without
// waiting and lets its own time pass instead. A source without one polls for real.
struct ClockSource {
  int64_t (*MonotonicNs)();
  void (*SleepNs)(int64_t ns);
  int64_t (*LocalNs)();
  int (*Poll)(pollfd* fds, unsigned long count, int timeoutMs) = nullptr;
};
// Installs a clock; nullptr puts the real one back.
void SetClockSource(const ClockSource* source);

// The current clock source's readings.
int64_t MonotonicNs();
void SleepNs(int64_t ns);
// Waits in poll() on the clock source: every timed wait for a descriptor goes through here.
int ClockPoll(pollfd* fds, unsigned long count, int timeoutMs);

// Hours x 3600 + minutes x 60 + seconds of the local time.
int32_t SecondOfDay();
// The time of day in seconds since midnight, with fractions.
double SecondsSinceMidnight();
// The PC's timer tick (about 18.2 a second) counted from an arbitrary start.
int64_t TickCount();
// Milliseconds until the wall clock's next whole second (1 to 1000): the input wait's time-out.
int MillisecondsToNextSecond();

// The clock time as HH:MM:SS and today's date as MM-DD-YYYY.
std::string TimeText();
std::string DateText();
// The clock time as HH:MM, the first five characters of TimeText.
std::string ClockHhMm();
