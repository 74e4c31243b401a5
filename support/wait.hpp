// The one wait of the door: for the caller's line, the sysop's keyboard, a hang-up signal or a
// time-out, with the sysop's screen drawn before every wait.
#pragma once

#include <cstdint>

// Why WaitForInput returned.
enum class WakeReason { Timeout, PortInput, LocalKey, Signal };
// Draws the screen, then sleeps in poll() until a caller byte or (with localKeys) a local key is
// ready, a hang-up signal arrives or timeoutMs passes. It reads nothing itself.
WakeReason WaitForInput(int timeoutMs, bool localKeys = true);
// Sleeps count x 18 ticks (about 0.99 s each); 0 returns at once.
void DelaySeconds(int16_t count);
// The same, cut short by a key from the caller or the local keyboard (or a hang-up signal);
// true when a key ended it. The key is left to be read.
bool DelaySecondsOrKey(int16_t count);
// Sleeps for a number of milliseconds (on the replaceable clock).
void SleepMilliseconds(int ms);
