// Hang-up and termination signals: the BBS's way of saying the caller is gone; and the resize of
// the sysop's terminal.
#pragma once

// Sets the door run's own dispositions, whatever the host left (a SIGHUP ignored under nohup is
// still a hang-up): SignalsInstall's handlers, and SIGINT, SIGQUIT and SIGTSTP ignored (the keys'
// signals of a cooked pty). Opens nothing, so it can come first, before the standard descriptors
// are looked at.
void SignalsTakeDispositions();
// Installs the handlers once: SIGHUP and SIGTERM record a hang-up and wake any wait, SIGWINCH a
// resize; SIGPIPE is ignored so that a write to a closed connection fails with EPIPE instead of
// killing the door. Both are unblocked, so one that came before the handlers existed is taken
// now.
void SignalsInstall();
// True once SIGHUP or SIGTERM has arrived.
bool SignalHangupSeen();
// True once after the terminal was resized (SIGWINCH, which also ends a poll() in progress).
bool SignalTakeResize();
// A descriptor that turns readable when a signal arrives, for poll().
int SignalWakeFd();
// Empties the wake descriptor after a wake-up.
void SignalDrainWake();
// Forgets a recorded hang-up (tests only).
void SignalResetForTest();
