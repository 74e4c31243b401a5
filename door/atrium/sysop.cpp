// The sysop's keys: time, level, toggles, the chat with the caller and the shell.
#include "door/atrium.hpp"

#include <algorithm>

#include "door/atrium/internal.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/run.hpp"
#include "door/scrsave.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/keys.hpp"
#include "support/port.hpp"
#include "support/shell.hpp"

using namespace atrium;

namespace {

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
  Door.HelpShown = false;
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
  int16_t Row, Col;
  bool SkipNewLine;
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
  saved.Text = Door.InputText;
  // A pause waiting underneath must not take away the line ends of the lines typed here.
  saved.SkipNewLine = Door.SkipInputNewLine;
  Door.SkipInputNewLine = false;
}

void Resume(const Interrupted& saved) {
  CallerRecord& c = Caller;
  ReplayScreen(saved.Screen);
  c.CursorRow = saved.Row, c.CursorCol = saved.Col;
  DoorPrint("", {.Fore = 15});
  Door.InputText = saved.Text;
  Door.SkipInputNewLine = saved.SkipNewLine;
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

// What a sysop key does; it sets endsField when the DoorInput that read the key must return at
// once.
using SysopAction = void (*)(bool& endsField);

// F10: the chat, unless one is on (a chat does not start another).
void StartChat(bool&) {
  if (!Door.ChatActive) SysopChat();
}

// Esc: the end of a chat, nothing outside one.
void EndChat(bool& endsField) {
  if (!Door.ChatActive) return;
  Door.InputText = EscChar;  // ends the chat's field
  endsField = true;
}

// One sysop key: its KeyCode; whether it gives what only the sysop may give (time, a level, the
// shell, the chat, or a mark written back to the BBS), so that it acts only when the door's
// terminal is the sysop's; what it does; and its part of the key help on rows 24-25.
struct SysopKeyEntry {
  int16_t Code;
  bool GivesPower;
  SysopAction Act;
  int HelpRow;  // 24 or 25; 0 for a key without help
  // Its text on that row, with the blanks around it; "" for none.
  std::string_view Help;
  // Its text on a run whose row 24 also holds PCBoard's marks (Alt-N, Alt-X); "" as Help.
  std::string_view HelpBesideMarks;
  int16_t CallerRecord::*Shows;  // the flag whose Y or N the help shows in its "[ ]"
};

constexpr int16_t EscKey = 27;

// In the order the help shows them; the arrows are code page 437 characters 24-27.
const SysopKeyEntry SysopKeys[] = {
    {ExtendedKeyCode(ScanAltN), true, [](bool&) { FlipSysopNext("N"); }, 24, "", "ALT-N = NEXT   ",
     nullptr},
    {ExtendedKeyCode(ScanAltX), true, [](bool&) { FlipSysopNext("X"); }, 24, "", "ALT-X = DOS    ",
     nullptr},
    {ExtendedKeyCode(ScanUp), true, [](bool&) { AdjustMinutes(-5); }, 24, " \x18 = Add Time     ",
     "\x18 = Time+   ", nullptr},
    {ExtendedKeyCode(ScanDown), true, [](bool&) { AdjustMinutes(5); }, 24,
     "\x19 = Subtract Time     ", "\x19 = Time-   ", nullptr},
    {ExtendedKeyCode(ScanRight), true, [](bool&) { ChangeLevel(1); }, 24, "\x1a = Add Level     ",
     "\x1a = Level+   ", nullptr},
    {ExtendedKeyCode(ScanLeft), true, [](bool&) { ChangeLevel(-1); }, 24, "\x1b = Subtract Level ",
     "\x1b = Level-", nullptr},
    {ExtendedKeyCode(ScanF3), true, [](bool&) { FlipToggle(Caller.PrinterOn); }, 25,
     "  F3=Print[ ]", "", &CallerRecord::PrinterOn},
    {ExtendedKeyCode(ScanF4), true, [](bool&) { FlipToggle(Caller.PageBell); }, 25, "  F4=Page[ ]",
     "", &CallerRecord::PageBell},
    {ExtendedKeyCode(ScanF5), true, [](bool&) { SysopShell(); }, 25, "  F5=Shell", "", nullptr},
    {ExtendedKeyCode(ScanF7), true, [](bool&) { FlipToggle(Caller.CallerAlarm); }, 25,
     "  F7=Alarm[ ]", "", &CallerRecord::CallerAlarm},
    {ExtendedKeyCode(ScanF8), false, [](bool&) { DoorExit("Y"); }, 25, "  F8=Dump", "", nullptr},
    {ExtendedKeyCode(ScanF9), false, [](bool&) { ToggleLocalDisplay(); }, 25, "  F9=Display", "",
     nullptr},
    {ExtendedKeyCode(ScanF10), true, StartChat, 25, "  F10=Chat", "", nullptr},
    {ExtendedKeyCode(ScanHome), false, [](bool&) { HelpLine(); }, 0, "", "", nullptr},
    {EscKey, false, EndChat, 0, "", "", nullptr},
};

// The key help's text of one row, the flags' Y and N in their brackets.
std::string HelpRowText(int row) {
  const CallerRecord& c = Caller;
  bool marks = c.DropFileType == DropPcboardSys || c.DropFileType == DropUsersSys;
  std::string text;
  for (const SysopKeyEntry& k : SysopKeys) {
    if (k.HelpRow != row) continue;
    std::string piece(marks && !k.HelpBesideMarks.empty() ? k.HelpBesideMarks : k.Help);
    size_t box = piece.find("[ ]");
    if (k.Shows && box != std::string::npos) piece[box + 1] = c.*k.Shows == -1 ? 'Y' : 'N';
    text += piece;
  }
  return text;
}

}  // namespace

bool SysopKey(int16_t keyCode) {
  for (const SysopKeyEntry& k : SysopKeys) {
    if (k.Code != keyCode) continue;
    if (k.GivesPower && !Door.SysopOwnsTerminal) return false;  // the caller may be typing here
    bool endsField = false;
    k.Act(endsField);
    return endsField;
  }
  return false;  // every other key does nothing
}

void HelpLine() {
  if (Door.HelpShown) {
    Door.HelpShown = false;
    if (Caller.LocalDisplay == -1) StatusLine();
    return;
  }
  Door.HelpShown = true;
  if (Caller.LocalDisplay == -1) ShowKeyHelp(HelpRowText(24), HelpRowText(25));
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
  Door.ChatActive = true;
  c.CursorRow = 3, c.CursorCol = 1;
  Door.InputText.clear();
  for (;;) {
    SetLocalCursor(c.CursorRow, c.CursorCol);
    if (Door.InputText == EscChar) break;
    DoorInput({.FieldFore = 10, .EndWhenFull = 1, .PromptFore = 11, .Echo = 1});
  }
  Door.InputText.clear();
  DoorNewLines(2);
  DoorPrint("Sysop CHAT ended at " + ClockHhMm(), {.Fore = 15, .NewLine = 1});
  c.MinutesAdjust = int16_t(c.MinutesAdjust - ChatMinutes(start, MinuteOfDay()));
  StatusLine();
  Door.ChatActive = false;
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
