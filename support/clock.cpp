/*
 * Gives the program its time, sleep and poll through one replaceable source, so that a substitute
 * clock can drive them all. Public functions go through the `Clock` pointer, and times of day and
 * dates are derived from the source's local nanoseconds.
 */
#include "support/clock.hpp"

#include <poll.h>

#include <cstdio>
#include <ctime>

namespace {

// One PC timer tick is 65536 / 1193182 s = 54925493.5 ns; held doubled to stay in integers.
constexpr int64_t TwoTicksNs = 109850987;
constexpr int64_t NsPerSecond = 1000000000;
constexpr int64_t SecondsPerDay = 86400;

int64_t RealMonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * NsPerSecond + ts.tv_nsec;
}

void RealSleepNs(int64_t ns) {
  // Besides saving a call, this keeps the loop below finite: nanosleep rejects negative times, and
  // the loop repeats on any failure.
  if (ns <= 0) return;
  timespec ts{time_t(ns / NsPerSecond), long(ns % NsPerSecond)};
  // A signal ends the sleep early and leaves the remaining time in `ts`, so the next round sleeps
  // only the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

int64_t RealLocalNs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  localtime_r(&ts.tv_sec, &local);
  // timegm reads the local fields as if they were UTC, so the result counts local wall-clock time.
  // LocalTime undoes this with gmtime_r and applies no zone again.
  return int64_t(timegm(&local)) * NsPerSecond + ts.tv_nsec;
}

int RealPoll(pollfd* fds, unsigned long count, int timeoutMs) {
  return poll(fds, nfds_t(count), timeoutMs);
}

const ClockSource RealClock = {RealMonotonicNs, RealSleepNs, RealLocalNs, RealPoll};
const ClockSource* Clock = &RealClock;

// The local date and time of day, from the clock source.
tm LocalTime() {
  time_t seconds = time_t(Clock->LocalNs() / NsPerSecond);
  tm local;
  gmtime_r(&seconds, &local);
  return local;
}

int64_t NsOfDay() {
  int64_t ns = Clock->LocalNs() % (SecondsPerDay * NsPerSecond);
  // The remainder of a negative count is negative; adding a day turns -1 into the last nanosecond
  // of the day.
  return ns < 0 ? ns + SecondsPerDay * NsPerSecond : ns;
}

}  // namespace

// Only the pointer is kept, so the source must outlive its use. Null brings back the real clock.
void SetClockSource(const ClockSource* source) {
  Clock = source ? source : &RealClock;
}

int64_t MonotonicNs() {
  return Clock->MonotonicNs();
}

void SleepNs(int64_t ns) {
  Clock->SleepNs(ns);
}

int ClockPoll(pollfd* fds, unsigned long count, int timeoutMs) {
  return Clock->Poll ? Clock->Poll(fds, count, timeoutMs) : poll(fds, nfds_t(count), timeoutMs);
}

int32_t SecondOfDay() {
  return int32_t(NsOfDay() / NsPerSecond);
}

double SecondsSinceMidnight() {
  return double(NsOfDay()) / 1e9;
}

int64_t TickCount() {
  // Doubled to match TwoTicksNs: one second gives 2000000000 / 109850987, which is 18 whole ticks.
  return Clock->MonotonicNs() * 2 / TwoTicksNs;
}

int MillisecondsToNextSecond() {
  // Ranges from 1 to 1000 and is never 0: at 250 ms past the second it gives 750, exactly on the
  // second 1000.
  return 1000 - int(NsOfDay() % NsPerSecond / 1000000);
}

std::string TimeText() {
  int32_t s = SecondOfDay();
  char text[40];
  snprintf(text, sizeof text, "%02d:%02d:%02d", int(s / 3600 % 24), int(s / 60 % 60), int(s % 60));
  return text;
}

std::string ClockHhMm() {
  return TimeText().substr(0, 5);
}

std::string DateText() {
  tm local = LocalTime();
  char text[40];
  snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
           local.tm_year + 1900);
  return text;
}
