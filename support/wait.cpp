#include "support/wait.hpp"

#include <poll.h>

#include <algorithm>

#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/port.hpp"
#include "support/signals.hpp"

namespace {

constexpr int TicksPerUnit = 18;
// One PC timer tick is 65536 / 1193182 s = 54925493.5 ns; held doubled to stay in integers.
constexpr int64_t TwoTicksNs = 109850987;

int64_t TickStartNs(int64_t tick) {
  return (tick * TwoTicksNs + 1) / 2;
}

}  // namespace

WakeReason WaitForInput(int timeoutMs, bool localKeys) {
  if (PortInputBuffered()) return WakeReason::PortInput;
  if (localKeys && ConsoleKeyWaiting()) return WakeReason::LocalKey;
  PortFlushOutput();  // the caller's screen in one write, as the sysop's is drawn once
  int left = timeoutMs < 0 ? 0 : timeoutMs;
  int drawDue = ConsoleRefreshPaced();  // within a frame of the last drawing: drawn a bit later
  // The output is watched for its hang-up alone: a caller gone shows there as well.
  pollfd fds[4] = {{SignalWakeFd(), POLLIN, 0},
                   {PortInputFd(), POLLIN, 0},
                   {localKeys ? ConsoleKeyFd() : -1, POLLIN, 0},
                   {PortOutputFd(), 0, 0}};
  int n;
  while ((n = ClockPoll(fds, 4, drawDue >= 0 ? std::min(drawDue, left) : left)) == 0 &&
         drawDue >= 0) {
    ConsoleRefresh();  // the input stopped: what it changed is drawn now
    left -= std::min(drawDue, left);
    drawDue = -1;
    if (left == 0) return WakeReason::Timeout;
  }
  // EINTR too: a hang-up also fills the wake pipe, and a resize is drawn at the next wait.
  if (n <= 0) return WakeReason::Timeout;
  if (fds[0].revents) {
    SignalDrainWake();
    return WakeReason::Signal;
  }
  if ((fds[1].revents | fds[3].revents) & (POLLHUP | POLLERR | POLLNVAL))
    PortCarrierLost();  // stop watching it
  if (fds[1].revents || fds[3].revents) return WakeReason::PortInput;
  if (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    ConsoleKeyboardLost();  // the sysop's terminal went away: no more local keys
    return WakeReason::Timeout;
  }
  return WakeReason::LocalKey;
}

void DelaySeconds(int16_t count) {
  if (count <= 0) return;
  PortFlushOutput();
  ConsoleRefresh();  // the caller and the sysop see the screen the wait is for
  int64_t target = TickCount() + int64_t(count) * TicksPerUnit;
  for (int64_t now = TickCount(); now < target; now = TickCount())
    SleepNs(TickStartNs(target) - MonotonicNs());
}

bool DelaySecondsOrKey(int16_t count) {
  if (count <= 0) return false;
  int64_t endNs = TickStartNs(TickCount() + int64_t(count) * TicksPerUnit);
  for (int64_t left = endNs - MonotonicNs(); left > 0; left = endNs - MonotonicNs()) {
    WakeReason why = WaitForInput(int((left + 999999) / 1000000));
    if (why == WakeReason::PortInput || why == WakeReason::LocalKey) return true;
    if (why == WakeReason::Signal) return false;
  }
  return false;
}

void SleepMilliseconds(int ms) {
  PortFlushOutput();
  ConsoleRefresh();
  SleepNs(int64_t(ms) * 1000000);
}
