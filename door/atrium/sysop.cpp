// The sysop's keys: time, level, toggles, the chat with the caller and the shell.
#include "door/atrium.hpp"

#include <algorithm>

#include "door/atrium/internal.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/scrsave.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/port.hpp"
#include "support/shell.hpp"

using namespace atrium;

namespace {

// The sysop keys' codes: character 0 and the PC scan code, or Esc.
constexpr int16_t KeyUp = 18432, KeyDown = 20480, KeyLeft = 19200, KeyRight = 19712,
                  KeyHome = 18176, KeyF3 = 15616, KeyF4 = 15872, KeyF5 = 16128, KeyF7 = 16640,
                  KeyF8 = 16896, KeyF9 = 17152, KeyF10 = 17408, KeyAltX = 11520, KeyAltN = 12544,
                  KeyEsc = 27;

// The keys that give what only the sysop may give: time, a security level, the toggles and
// marks the BBS reads back, the chat and the shell.
bool PowerKey(int16_t keyCode) {
  for (int16_t power :
       {KeyUp, KeyDown, KeyLeft, KeyRight, KeyF3, KeyF4, KeyF5, KeyF7, KeyF10, KeyAltX, KeyAltN})
    if (keyCode == power) return true;
  return false;
}

// Up and Down: more time is a lower MinutesAdjust; it stops at the ends of its 16 bits.
void AdjustMinutes(int minutes) {
  Caller.MinutesAdjust = int16_t(std::clamp(Caller.MinutesAdjust + minutes, -32768, 32767));
  StatusLine();
}

void ChangeLevel(int32_t step) {
  Caller.SecurityLevel += step;
  StatusLine();
}

// F3, F4, F7: the flag flipped, and the key help shown with its new value.
void FlipToggle(int16_t& flag) {
  flag = flag == -1 ? 0 : -1;
  HelpShown = 0;
  HelpLine();
}

// Alt-X and Alt-N: PCBoard's mark of what the BBS does after the door.
void FlipSysopNext(const char* mark) {
  CallerRecord& c = Caller;
  if (c.DropFileType == DropPcboardSys || c.DropFileType == DropUsersSys)
    c.SysopNext = c.SysopNext == mark ? " " : mark;
  if (c.LocalDisplay == -1) StatusLine();
}

int16_t MinuteOfDay() {
  return int16_t(SecondOfDay() / 60);
}

// What a sysop key's screen saves and puts back: the caller's field and the tracked cursor.
struct Interrupted {
  uint16_t Screen[SavedCells];
  int16_t Row, Col, SkipNewLine;
  std::string Text;
};

// With the sysop's display off the local screen is blank: the caller's own screen is saved.
void Interrupt(Interrupted& saved, bool localShown) {
  CallerRecord& c = Caller;
  if (localShown || c.LocalMode != 0)
    ScreenSave(saved.Screen, 0, 1);
  else
    std::copy_n(CallerScreenCopy().Cells.begin(), SavedCells, saved.Screen);
  saved.Row = c.CursorRow, saved.Col = c.CursorCol;
  saved.Text = InputText;
  // A pause waiting underneath must not take away the line ends of the lines typed here.
  saved.SkipNewLine = SkipInputNewLine;
  SkipInputNewLine = 0;
}

void Resume(const Interrupted& saved) {
  CallerRecord& c = Caller;
  ReplayScreen(saved.Screen);
  c.CursorRow = saved.Row, c.CursorCol = saved.Col;
  DoorPrint("", {.Fore = 15});
  InputText = saved.Text;
  SkipInputNewLine = saved.SkipNewLine;
}

// The sysop's holds of the caller. A shell started inside a chat is part of the chat's hold.
int HoldDepth = 0;
double HoldStart = 0, HeldSeconds = 0;

struct Hold {
  Hold() {
    if (HoldDepth++ == 0) HoldStart = SecondsSinceMidnight();
  }
  ~Hold() {
    if (--HoldDepth != 0) return;
    double held = SecondsSinceMidnight() - HoldStart;
    HeldSeconds += held < 0 ? held + SecondsPerDay : held;  // across midnight
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// F5 that ran no shell: why, over the sysop's status rows in white on red with the bell, until
// the status lines are drawn again.
void NoShell(const std::string& why) {
  std::string text = "F5: no shell can run: " + why;
  text.resize(2 * ScreenCols, ' ');
  for (int i = 0; i < 2 * ScreenCols; ++i)
    ScreenPutCell(ConsoleScreen(), ScreenRows - 2 + i / ScreenCols, i % ScreenCols,
                  uint8_t(text[size_t(i)]), 0x4F);
  LocalBell();
}

void ClearLocalScreen(uint8_t attribute) {
  TextScreen& s = ConsoleScreen();
  ScreenSetScrollRegion(s, true);
  ScreenSetAttribute(s, attribute);
  LocalCls();
}

}  // namespace

bool SysopOwnsTerminal = true;

bool SysopKey(int16_t keyCode) {
  if (!SysopOwnsTerminal && PowerKey(keyCode)) return false;  // the caller may be typing here
  switch (keyCode) {
    case KeyUp:
      AdjustMinutes(-5);
      break;
    case KeyDown:
      AdjustMinutes(5);
      break;
    case KeyLeft:
      ChangeLevel(-1);
      break;
    case KeyRight:
      ChangeLevel(1);
      break;
    case KeyHome:
      HelpLine();
      break;
    case KeyF3:
      FlipToggle(Caller.PrinterOn);
      break;
    case KeyF4:
      FlipToggle(Caller.PageBell);
      break;
    case KeyF7:
      FlipToggle(Caller.CallerAlarm);
      break;
    case KeyF5:
      SysopShell();
      break;
    case KeyF8:
      DoorExit("Y");
    case KeyF9:
      ToggleLocalDisplay();
      break;
    case KeyF10:
      if (ChatActive == 0) SysopChat();  // a chat does not start another
      break;
    case KeyAltX:
      FlipSysopNext("X");
      break;
    case KeyAltN:
      FlipSysopNext("N");
      break;
    case KeyEsc:
      if (ChatActive != 1) break;
      InputText = EscChar;  // ends the chat's field
      return true;
  }
  return false;
}

int16_t ChatMinutes(int16_t startMinute, int16_t endMinute) {
  return int16_t(((endMinute - startMinute) % MinutesPerDay + MinutesPerDay) % MinutesPerDay);
}

void SysopChat() {
  Hold hold;
  CallerRecord& c = Caller;
  int16_t display = c.LocalDisplay;
  c.LocalDisplay = -1;
  Interrupted saved;
  Interrupt(saved, display == -1);
  DoorCls(0);
  DoorPrint("Sysop CHAT active at " + ClockHhMm(), {.Fore = 15, .NewLine = 1});
  int16_t start = MinuteOfDay();
  ChatActive = 1;
  c.CursorRow = 3, c.CursorCol = 1;
  InputText.clear();
  for (;;) {
    SetLocalCursor(c.CursorRow, c.CursorCol);
    if (InputText == EscChar) break;
    DoorInput({.FieldFore = 10, .EndWhenFull = 1, .PromptFore = 11, .Echo = 1});
  }
  InputText.clear();
  DoorNewLines(2);
  DoorPrint("Sysop CHAT ended at " + ClockHhMm(), {.Fore = 15, .NewLine = 1});
  c.MinutesAdjust = int16_t(c.MinutesAdjust - ChatMinutes(start, MinuteOfDay()));
  StatusLine();
  ChatActive = 0;
  c.LocalDisplay = display;
  if (display == 0) ClearLocalScreen(0x07);
  PressEnter();
  Resume(saved);
}

void SysopShell() {
  if (!ConsoleHasTerminal()) return;
  CommandInterpreter shell = FindCommandInterpreter();
  if (shell.Program.empty()) {  // the caller is told nothing
    NoShell(shell.Note);
    return;
  }
  Hold hold;
  CallerRecord& c = Caller;
  Interrupted saved;
  Interrupt(saved, c.LocalDisplay == -1);
  ClearArtForNotice();
  DoorNewLines(1);
  DoorPrint("Sysop has exited to DOS ...", {.Fore = 12, .NewLine = 1});
  DoorNewLines(1);
  ClearLocalScreen(0x07);
  int in = ConsoleInputFd(), out = ConsoleOutputFd();
  std::string failed = "the terminal could not be handed to it";
  if (ConsoleSuspend()) {
    failed = RunCommandInterpreter(shell, in, out);
    ConsoleResume();
  }
  LocalCls();
  c.LastActivity = SecondOfDay();
  if (c.LocalMode == 0 && PortCarrierLost() != 0) OnCarrierLost();  // hung up meanwhile
  DoorCls(0);
  DoorNewLines(2);
  DoorPrint("I'm back. Thanks for waiting!", {.Fore = 11, .NewLine = 1, .Centre = 1});
  PressEnter();
  Resume(saved);
  if (!failed.empty()) NoShell(failed);
}

double SysopHoldSeconds() {
  return HeldSeconds;
}
