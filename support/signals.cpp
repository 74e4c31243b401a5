#include "support/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

volatile sig_atomic_t HangupSeen = 0;
volatile sig_atomic_t ResizeSeen = 0;
int WakePipe[2] = {-1, -1};

void OnHangupSignal(int) {
  int saved = errno;
  HangupSeen = 1;
  if (WakePipe[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = write(WakePipe[1], &b, 1);
  }
  errno = saved;
}

// Only marks the resize: the signal itself ends a poll() in progress, and the wake pipe stays
// for hang-ups, which other waits than the door's own watch too.
void OnResizeSignal(int) {
  ResizeSeen = 1;
}

// SIGHUP and SIGTERM caught, SIGWINCH marked, SIGPIPE ignored; the hang-ups unblocked.
void InstallHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnHangupSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = OnResizeSignal;
  sigaction(SIGWINCH, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A host may start the door with them blocked; one already pending is delivered here.
  sigset_t hangups;
  sigemptyset(&hangups);
  sigaddset(&hangups, SIGHUP);
  sigaddset(&hangups, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &hangups, nullptr);
}

}  // namespace

void SignalsTakeDispositions() {
  InstallHandlers();
  // On a cooked pty a caller's Ctrl-C, Ctrl-\ or Ctrl-Z is a key, never the end of the run.
  for (int key : {SIGINT, SIGQUIT, SIGTSTP}) signal(key, SIG_IGN);
}

void SignalsInstall() {
  if (WakePipe[0] >= 0) return;
  if (pipe2(WakePipe, O_NONBLOCK | O_CLOEXEC) != 0) WakePipe[0] = WakePipe[1] = -1;
  InstallHandlers();
}

bool SignalHangupSeen() {
  return HangupSeen != 0;
}

bool SignalTakeResize() {
  bool seen = ResizeSeen != 0;
  ResizeSeen = 0;
  return seen;
}

int SignalWakeFd() {
  return WakePipe[0];
}

void SignalDrainWake() {
  char buf[64];
  if (WakePipe[0] >= 0)
    while (read(WakePipe[0], buf, sizeof buf) > 0) {
    }
}

void SignalResetForTest() {
  HangupSeen = 0;
  SignalDrainWake();
}
