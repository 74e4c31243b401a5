// The time limit, the caller's idle time and the carrier.
#include "door/atrium.hpp"

#include <algorithm>
#include <cstdlib>

#include "door/atrium/internal.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/run.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/port.hpp"
#include "support/wait.hpp"

using namespace atrium;

namespace {

constexpr int32_t IdleWarningAfter = InactivityLimit - 60;  // a minute before the time-out
constexpr int16_t TimeWarningMinutes = 5;
constexpr int16_t NoticeRow = 24;  // under everything the door draws on the caller's screen
const std::string IdleWarning = "One minute to the keyboard timeout: press a key to stay";
const std::string TimeWarning = "5 minutes of your time are left";

bool IdleWarned = false, TimeWarned = false;

// A line to the caller alone, on a row of its own under the door's screens, its cursor and
// colour put back after it: nothing the caller reads or types is moved. An empty text takes the
// line away. Only an ANSI terminal can be written there; a local run has no caller.
void CallerNotice(const std::string& text) {
  if (Caller.LocalMode != 0 || Caller.AnsiTerminal != -1) return;
  uint8_t attribute = ScreenAttribute(CallerScreenCopy());
  AnsiPieces notice = AnsiColor(14, 0);
  AnsiPieces before = AnsiColor(int16_t(attribute & 15), int16_t((attribute >> 4) & 7));
  SendToCaller(EscChar + "[s" + EscChar + "[" + std::to_string(NoticeRow) + ";1H" + notice.Fore +
               notice.Back + text + EscChar + "[K" + EscChar + "[u" + before.Fore + before.Back);
}

// Warns the caller once when the keyboard time-out is a minute away (and takes the warning back
// when they are back), and once when five minutes of their time are left.
void WarnCaller(int32_t idle) {
  if (idle > IdleWarningAfter && !IdleWarned) {
    IdleWarned = true;
    CallerNotice(IdleWarning);
  } else if (idle <= IdleWarningAfter && IdleWarned) {
    IdleWarned = false;
    CallerNotice("");
  }
  if (!TimeWarned && Caller.MinutesRemaining <= TimeWarningMinutes) {
    TimeWarned = true;
    CallerNotice(TimeWarning);
  }
}

[[noreturn]] void KeyboardTimeout() {
  Door.RunEnding = true;
  ClearArtForNotice();
  DoorNewLines(2);
  std::string text = "Keyboard timeout after " + std::to_string(InactivityLimit / 60) + "." +
                     std::to_string(InactivityLimit % 60 * 100 / 60) + " minutes . . .";
  DoorPrint(text, {.Fore = 12, .Bell = 1, .NewLine = 1, .Centre = 1});
  DelaySeconds(3);
  DoorExit("Y");
}

[[noreturn]] void TimeExpired() {
  Door.RunEnding = true;
  ClearArtForNotice();
  DoorNewLines(1);
  DoorPrint("Sorry, but your time has expired!",
            {.Fore = 12, .Bell = 1, .NewLine = 1, .Centre = 1});
  DoorExit("Y");
}

}  // namespace

namespace atrium {

void StatusRefresh(int32_t& lastHalfMinute) {
  int32_t now = SecondOfDay();
  // Which half minute was drawn, not a mark cleared between: the wait may sleep from one to the
  // next.
  if (now % 30 != 0 || now / 30 == lastHalfMinute) return;
  StatusLine();
  lastHalfMinute = now / 30;
}

int32_t SecondsSince(int32_t since) {
  return ((SecondOfDay() - since) % SecondsPerDay + SecondsPerDay) % SecondsPerDay;
}

// The watches while a send waits for a line that takes nothing (XOFF, or a caller who stopped
// reading): the time limit, the caller's idle time, and the output held for as long as the
// inactivity limit. The run's last words then take what the line accepts and never wait.
void WatchStalledSend(int32_t stalledSeconds) {
  CallerRecord& c = Caller;
  static int32_t refreshed = -1;
  StatusRefresh(refreshed);  // keeps MinutesRemaining current
  if (c.LastActivity < 1) c.LastActivity = SecondOfDay();
  bool idle = stalledSeconds > InactivityLimit || SecondsSince(c.LastActivity) > InactivityLimit;
  if (!idle && c.MinutesRemaining >= 2) return;
  PortDropUndeliverable();
  if (Door.RunEnding) return;
  if (idle) KeyboardTimeout();
  TimeExpired();
}

void ReopenPort() {
  PortEnableCarrierEvent(false);
  PortCloseForReopen();  // the line stays raw: the BBS's mode comes back only at the end
  DelaySeconds(2);
  OpenCallerPort();
  if (PortCarrierLost() != 0) OnCarrierLost();
}

}  // namespace atrium

void TimeCheck(int32_t& lastActivity) {
  CallerRecord& c = Caller;
  if (lastActivity < 1) lastActivity = SecondOfDay();
  int32_t idle = SecondsSince(lastActivity);
  if (idle > InactivityLimit) KeyboardTimeout();
  if (c.MinutesRemaining < 2) TimeExpired();
  WarnCaller(idle);
  SetLocalCursor(c.CursorRow, c.CursorCol);
  bool inWindow = (idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115);
  if (c.LocalMode == 0 && inWindow) ReopenPort();
}

int MillisecondsToNextWatch(const WatchDue& due) {
  const CallerRecord& c = Caller;
  const int32_t now = SecondOfDay(), halfMinute = 30 - now % 30;
  int32_t seconds = 3600;  // the next whole second that anything is due, counted from now
  auto at = [&](int32_t s) { seconds = std::min(seconds, std::max<int32_t>(s, 1)); };
  if (due.EachSecond || PortCarrierSeenOnlyByLooking() || c.MinutesRemaining < 2) at(1);
  if (ConsoleHasTerminal()) at(halfMinute);
  const int32_t idle = SecondsSince(due.LastActivity);
  at(InactivityLimit + 1 - idle);
  if (c.LocalMode == 0)
    for (int32_t from : {50, 110}) at(idle < from ? from - idle : idle <= from + 5 ? 1 : 3600);
  if (due.FieldTimeout != 0) at(std::abs(due.FieldTimeout) + 1 - SecondsSince(due.FieldEntry));
  // The refresh at the start of the minute whose count leaves under two minutes.
  const int left = MinutesRemainingAt(now);
  at(left >= 2 ? (left - 1) * 60 - now % 60 : halfMinute);
  // The caller's warnings: a minute before the keyboard time-out, and at five minutes left.
  if (!IdleWarned) at(IdleWarningAfter + 1 - idle);
  if (!TimeWarned && left > TimeWarningMinutes) at((left - TimeWarningMinutes) * 60 - now % 60);
  return MillisecondsToNextSecond() + (seconds - 1) * 1000;
}

void OnCarrierLost() {
  static bool entered = false;
  if (entered) throw RunEnded{};  // never twice: the first one is already ending the run
  entered = true;
  PortEnableCarrierEvent(false);  // its own clear screen still sends to the lost line
  CallerRecord& c = Caller;
  if (c.LocalDisplay == -1) {
    DoorCls(0);
    LocalPrint("Carrier lost ...", 12, 0, 10, 20, false);
    LocalPrint(" Loading " + c.BbsName, 11, 0, 0, 0, true);
  }
  DoorExit("N");
}
