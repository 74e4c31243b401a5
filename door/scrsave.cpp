#include "door/scrsave.hpp"

#include <algorithm>
#include <string>

#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/port.hpp"
#include "support/shell.hpp"

namespace {

constexpr int ReplayedCells = 1840;  // rows 1-23: the status rows are drawn afresh
constexpr int MinutesPerDay = 1440;

struct CellColours {
  int16_t Fore, Back, Blink;
  bool operator==(const CellColours&) const = default;
};

CellColours ColoursOf(uint16_t cell) {
  CellColours c{0, 0, 0};
  UnpackAttribute(int16_t(cell >> 8), c.Fore, c.Back);
  if (c.Fore > 15) c.Fore = int16_t(c.Fore - 16), c.Blink = 1;
  return c;
}

void PrintRun(const std::string& run, CellColours colours, int16_t newLine) {
  DoorPrint(
      run,
      {.Fore = colours.Fore, .Back = colours.Back, .Blink = colours.Blink, .NewLine = newLine});
}

// The PC shows character 0 as a blank; a terminal shows nothing for it and the rest of the run
// would land one column to the left.
char Shown(uint16_t cell) {
  char ch = char(cell & 0xFF);
  return ch == '\0' ? ' ' : ch;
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

void ClearLocalScreen(uint8_t attribute) {
  TextScreen& s = ConsoleScreen();
  ScreenSetScrollRegion(s, true);
  ScreenSetAttribute(s, attribute);
  LocalCls();
}

}  // namespace

void ScreenSave(uint16_t (&buffer)[SavedCells], int16_t page, int16_t fast) {
  CopyTextScreen(buffer, page, fast);
}

void ReplayScreen(const uint16_t (&buffer)[SavedCells]) {
  DoorCls(0);
  CellColours previous = ColoursOf(buffer[0]);
  previous.Blink = 0;
  std::string run;
  for (int i = 0; i < ReplayedCells; ++i) {
    CellColours colours = ColoursOf(buffer[i]);
    if (colours == previous) {
      run += Shown(buffer[i]);
    } else {
      PrintRun(run, previous, 0);
      PrintRun(std::string(1, Shown(buffer[i])), colours, 0);
      run.clear();
    }
    previous = colours;
    if (i % 80 != 79) continue;
    PrintRun(run, previous, i / 80 < 22 ? 1 : 0);  // row 23 without a line end: no scroll
    run.clear();
  }
  if (Caller.LocalDisplay != -1) return;
  // The console driver wraps at once after column 80, as DOS does, and has no glyph for
  // character 0: the sysop's copy is put back cell for cell.
  TextScreen& s = ConsoleScreen();
  for (int i = 0; i < ReplayedCells; ++i)
    ScreenPutCell(s, i / 80, i % 80, uint8_t(buffer[i] & 0xFF), uint8_t(buffer[i] >> 8));
  ConsoleRefresh();
}

int16_t ChatMinutes(int16_t startMinute, int16_t endMinute) {
  return int16_t(((endMinute - startMinute) % MinutesPerDay + MinutesPerDay) % MinutesPerDay);
}

void SysopChat() {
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
  CallerRecord& c = Caller;
  Interrupted saved;
  Interrupt(saved, c.LocalDisplay == -1);
  DoorNewLines(1);
  DoorPrint("Sysop has exited to DOS ...", {.Fore = 12, .NewLine = 1});
  DoorNewLines(1);
  ClearLocalScreen(0x07);
  int in = ConsoleInputFd(), out = ConsoleOutputFd();
  if (ConsoleSuspend()) {
    RunCommandInterpreter(in, out);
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
}
