// How often an idle door wakes while it waits for a key: the door's input wait (the watches'
// next deadline, then the wait over the caller's port and the local keyboard, both pseudo-
// terminals nobody types on) for a caller idle for two minutes (past the line's idle re-opens,
// before the inactivity limit), for 60 seconds or the number of seconds given, once with a
// sysop's screen and once headless. Prints the wake-ups per idle minute and the CPU seconds of
// each; the goal is at most 2 wake-ups a minute with a sysop's screen (its clock and minutes at
// the minute and the half minute), at most 1 headless, and under 0.1 % of a core.
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/port.hpp"
#include "support/wait.hpp"

namespace {

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Idle {
  long WakeUps = 0;
  double Cpu = 0;
};

// The input loop's waits for `seconds`, a wait that would end past them not counted.
Idle WaitIdle(int seconds) {
  using Clock = std::chrono::steady_clock;
  Caller = CallerRecord{};
  Caller.LocalDisplay = -1;
  Caller.MinutesLeft = 60;
  Caller.StartMinute = Caller.LogonMinute = int16_t(SecondOfDay() / 60);
  Caller.MinutesRemaining = 60;
  const WatchDue due{.LastActivity = (SecondOfDay() - 120 + 86400) % 86400};
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  double cpuBefore = CpuSeconds();
  Idle idle;
  for (;;) {
    int toEnd = int(std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count());
    if (toEnd <= 0) break;
    int ms = MillisecondsToNextWatch(due);
    WaitForInput(std::min(ms, toEnd));
    if (ms < toEnd) ++idle.WakeUps;
  }
  idle.Cpu = CpuSeconds() - cpuBefore;
  return idle;
}

bool Report(const char* mode, const Idle& idle, int seconds, double goal) {
  double perMinute = double(idle.WakeUps) * 60.0 / seconds;
  bool met = perMinute <= goal && idle.Cpu < 0.001 * seconds;
  std::printf(
      "%-13s %ld wake-ups in %d s: %.1f an idle minute (goal at most %.0f), cpu %.4f s"
      " (%.4f %% of a core): %s\n",
      mode, idle.WakeUps, seconds, perMinute, goal, idle.Cpu, 100.0 * idle.Cpu / seconds,
      met ? "met" : "MISSED");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  int callerMaster, callerSlave, sysopMaster, sysopSlave;
  char callerName[128];
  if (openpty(&callerMaster, &callerSlave, callerName, nullptr, nullptr) != 0 ||
      openpty(&sysopMaster, &sysopSlave, nullptr, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  setenv("TARNLX_COM1", callerName, 1);
  setenv("TERM", "xterm", 1);
  int16_t word = 0;
  PortOpen(1, word, 0, 0, 0, 3, 0);
  if (!ConsoleStart(sysopSlave, sysopSlave)) {
    std::fputs("no terminal for the console\n", stderr);
    return 1;
  }
  // Nobody reads the sysop's pty: keep its output from filling up by draining it first.
  char drain[65536];
  [[maybe_unused]] ssize_t n = read(sysopMaster, drain, sizeof drain);
  bool met = Report("sysop screen:", WaitIdle(seconds), seconds, 2);
  ConsoleStop();
  ConsoleStartHeadless();
  met = Report("headless:", WaitIdle(seconds), seconds, 1) && met;
  PortClose();
  return met ? 0 : 1;
}
