// How much an idle door costs while it waits for input: the wait primitive with a caller's port
// and a local keyboard open (both pseudo-terminals nobody types on), for 10 seconds or the number
// of seconds given. Prints the CPU seconds used and the wake-ups; the goal is under 0.01 s of CPU
// and at most one wake-up a second.
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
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

  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  double cpuBefore = CpuSeconds();
  long wakeUps = 0;
  while (std::chrono::steady_clock::now() < end) {
    WaitForInput(MillisecondsToNextSecond());
    ++wakeUps;
  }
  double cpu = CpuSeconds() - cpuBefore;
  ConsoleStop();
  PortClose();

  double perSecond = double(wakeUps) / seconds;
  std::printf("idle wait for %d s: cpu %.4f s (%.4f %% of a core), %ld wake-ups (%.2f a second)\n",
              seconds, cpu, 100.0 * cpu / seconds, wakeUps, perSecond);
  bool met = cpu < 0.01 * seconds / 10.0 && wakeUps <= seconds + 1;
  std::printf("goal (under 0.1 %% of a core, at most one wake-up a second): %s\n",
              met ? "met" : "MISSED");
  return met ? 0 : 1;
}
