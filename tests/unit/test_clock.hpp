// The unit tests' one clock: a clock source whose time of day and monotonic count the test sets.
// A test (or its fixture) picks the behaviour with TestClock::Use and moves the clock on through
// TestClock; SetClockSource(nullptr) puts the machine's clock back.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <thread>
#include <utility>

#include "support/clock.hpp"

constexpr int64_t NsPerSecond = 1000000000;
constexpr int32_t HalfPastTen = 10 * 3600 + 30 * 60 + 15;  // 10:30:15

// Local nanoseconds of today's date at the given second of the day (which may pass midnight).
inline int64_t TodayAt(int32_t secondOfDay) {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  int64_t midnight =
      int64_t(timegm(&local)) - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  return (midnight + secondOfDay) * NsPerSecond;
}

// The machine's local time of day, in seconds since midnight.
inline int64_t MachineSecondOfDay() {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// Where the time of day comes from: the second the test sets; the machine's clock; or the whole
// seconds of the monotonic count, taken as a second of the day.
enum class TimeOfDay { Set, Machine, FromMonotonic };

// How the test clock behaves. The time of day is in whole seconds of today's date; set, it stands
// at SecondOfDay, and each reading of it finds StepSeconds more gone. The monotonic count starts at
// MonotonicNs, each look at it finds StrideNs more gone, and a sleep moves it on by its length
// at once, without a real wait (or leaves it as it is if SleepsAdvance is false). A wait for a
// descriptor looks at it, and when nothing is ready calls the sleep hook, looks again, and when
// still nothing is ready moves the count on by its time-out (whatever SleepsAdvance says: a wait
// that ends at a time must come to its end); a hook that makes a descriptor ready moves the
// count itself to the moment it did.
// RealTime takes the machine's monotonic clock, real sleeps and real waits instead.
struct TestClockSettings {
  int32_t SecondOfDay = 0;
  int32_t StepSeconds = 0;
  TimeOfDay Day = TimeOfDay::Set;
  int64_t MonotonicNs = 0;
  int64_t StrideNs = 0;
  bool SleepsAdvance = true;
  bool RealTime = false;
};

// 10:30:15 all day, and every look at the monotonic count finds ten seconds gone: a timed wait
// is over before it starts.
inline const TestClockSettings HalfPastTenNoWaits = {.SecondOfDay = HalfPastTen,
                                                     .StrideNs = 10 * NsPerSecond};

// The test clock as it runs: its settings, where it stands, and its hook on sleeps.
struct TestClockState {
  TestClockSettings Settings;
  std::function<void(int64_t ns)> DuringSleep;
  std::atomic<int32_t> Second{0};
  int64_t CountNs = 0;
  int64_t SleptNs = 0;
};

class TestClock {
 public:
  // Installs the clock as the clock source, set afresh.
  static void Use(TestClockSettings settings) {
    Now.Settings = std::move(settings);
    Now.Second = Now.Settings.SecondOfDay;
    Now.CountNs = Now.Settings.MonotonicNs;
    Now.SleptNs = 0;
    Now.DuringSleep = nullptr;
    SetClockSource(&Source);
  }

  // The time of day it stands at (without a step), and setting it, from any thread.
  static int32_t Second() { return Now.Second; }
  static void SetSecond(int32_t second) { Now.Second = second; }

  // The monotonic count (without a stride), moving it, and the time slept so far.
  static int64_t Count() { return Now.CountNs; }
  static void SetCount(int64_t ns) { Now.CountNs = ns; }
  static void Advance(int64_t ns) { Now.CountNs += ns; }
  static int64_t Slept() { return Now.SleptNs; }

  // A hook called at each sleep, and at each wait for a descriptor that finds none ready, with its
  // length, before the time passes, for a test that acts while the code sleeps or waits (nullptr
  // for none); the rest of the clock stays as it is.
  static void OnSleep(std::function<void(int64_t ns)> hook) { Now.DuringSleep = std::move(hook); }

 private:
  static inline TestClockState Now;

  static int64_t MonotonicNs() {
    if (Now.Settings.RealTime)
      return std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    return Now.CountNs += Now.Settings.StrideNs;
  }
  static void SleepNs(int64_t ns) {
    if (Now.DuringSleep) Now.DuringSleep(ns);
    Now.SleptNs += ns;
    if (Now.Settings.RealTime)
      std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    else if (Now.Settings.SleepsAdvance)
      Now.CountNs += ns;
  }
  static int Poll(pollfd* fds, unsigned long count, int timeoutMs) {
    if (Now.Settings.RealTime || timeoutMs < 0) return poll(fds, count, timeoutMs);
    int ready = poll(fds, count, 0);
    if (ready != 0 || timeoutMs == 0) return ready;
    if (Now.DuringSleep) Now.DuringSleep(int64_t(timeoutMs) * 1000000);
    ready = poll(fds, count, 0);
    if (ready == 0) Now.CountNs += int64_t(timeoutMs) * 1000000;
    return ready;
  }
  static int64_t LocalNs() {
    switch (Now.Settings.Day) {
      case TimeOfDay::Machine: {
        time_t now = time(nullptr);
        tm local;
        localtime_r(&now, &local);
        return int64_t(timegm(&local)) * NsPerSecond;
      }
      case TimeOfDay::FromMonotonic:
        return TodayAt(int32_t(Now.CountNs / NsPerSecond % 86400));
      case TimeOfDay::Set:
        break;
    }
    return TodayAt(Now.Second += Now.Settings.StepSeconds);
  }
  static inline const ClockSource Source = {MonotonicNs, SleepNs, LocalNs, Poll};
};

// The test clock for as long as it lives, the machine's clock after.
struct TestClockInUse {
  explicit TestClockInUse(TestClockSettings settings) { TestClock::Use(std::move(settings)); }
  ~TestClockInUse() { SetClockSource(nullptr); }
  TestClockInUse(const TestClockInUse&) = delete;
  TestClockInUse& operator=(const TestClockInUse&) = delete;
};
