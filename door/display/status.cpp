// The sysop's own screen: the status lines and the key help on rows 24-25, the time behind them,
// F9, and the text the caller never sees.
#include <algorithm>

#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/display/internal.hpp"
#include "door/run.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"

using namespace display;

namespace {

constexpr uint8_t StatusAttribute = 0x70;  // black on light grey

void PutText(int row, int col, std::string_view text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i)
    ScreenPutCell(ConsoleScreen(), row - 1, col - 1 + int(i), uint8_t(text[i]), attribute);
}

std::string PadLeft(std::string s, size_t width) {
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

std::string RightAligned(long value, size_t width) {
  return PadLeft(std::to_string(value), width);
}

// Thousands grouped with commas.
std::string Grouped(long value) {
  std::string digits = std::to_string(value < 0 ? -value : value), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

std::string TimesOnText(int16_t timesOn) {
  if (timesOn > 9999) return PadLeft(Grouped(timesOn), 6);
  if (timesOn > 999) return Grouped(timesOn);
  if (timesOn > 9) return std::to_string(timesOn);
  return " " + std::to_string(timesOn) + " ";
}

// Minutes at column 70 in four places above 999, else at 71 in three.
void PutMinutes(int row, long minutes) {
  minutes = std::clamp(minutes, 0L, 9999L);  // four places, never a minus
  if (minutes > 999)
    PutText(row, 70, RightAligned(minutes, 4), StatusAttribute);
  else
    PutText(row, 71, RightAligned(minutes, 3), StatusAttribute);
}

// The node number at row 24, column 1 in yellow on red, as both forms of the sysop rows
// start; returns its text.
std::string PutNode() {
  int16_t n = Caller.NodeNumber;
  std::string node = std::to_string(n) + (n < 10 ? " " : "");
  PutText(24, 1, node, 0x4E);
  return node;
}

void DrawStatusRows() {
  const CallerRecord& c = Caller;
  std::string node = PutNode();
  std::string who = "(" + c.ConnectRate + (c.LocalMode == 0 && c.ErrorCorrected != 0 ? "E" : "") +
                    ") " + c.FullName;
  PutText(24, 1 + int(node.size()), who, StatusAttribute);
  std::string title = c.ProgramTitle + c.ProgramVersion;
  int x = (79 - int(title.size())) / 2;
  int cursor = 1 + int(node.size() + who.size());
  if (cursor > x) x = cursor + 2;
  PutText(24, x, title, StatusAttribute);
  PutMinutes(24, c.CallMinutes);
  if (c.DropFileType == DropPcboardSys || c.DropFileType == DropUsersSys)
    PutText(24, 74, c.SysopNext, uint8_t(PackAttribute(16, 7)));
  PutText(24, 75, c.LogonTime, StatusAttribute);

  PutText(25, 1, c.AnsiTerminal == -1 ? "G" : "A", StatusAttribute);
  PutText(25, 3, "(" + c.LastCallDate + ")  ", StatusAttribute);
  // The level the caller came in with, then the current one, so a change made here shows; 0 in
  // its place when both would not fit before "Times On".
  std::string level = std::to_string(c.SecurityLevel);
  std::string security = "Sec(" + std::to_string(Door.EntrySecurityLevel) + ")=" + level;
  if (security.size() > 12) security = "Sec(0)=" + level;
  PutText(25, 15, security, StatusAttribute);
  PutText(25, 27,
          "Times On=" + TimesOnText(c.TimesOn) + "  Up:Dn=" + std::to_string(c.TotalUploads) + ":" +
              std::to_string(c.TotalDownloads),
          StatusAttribute);
  PutText(25, 60, "HOME=Help", StatusAttribute);
  PutMinutes(25, c.MinutesRemaining);
  PutText(25, 75, ClockHhMm(), StatusAttribute);
}

}  // namespace

namespace {

// The minutes in the door at a second of the day.
int DoorMinutesAt(int32_t secondOfDay) {
  int now = secondOfDay / 60;
  if (now < Caller.StartMinute) now += 1440;
  return now - Caller.StartMinute;
}

}  // namespace

int MinutesRemainingAt(int32_t secondOfDay) {
  const CallerRecord& c = Caller;
  return c.MinutesLeft - c.MinutesAdjust - DoorMinutesAt(secondOfDay);
}

void UpdateTimeFields() {
  CallerRecord& c = Caller;
  int32_t second = SecondOfDay();
  int now = second / 60;
  c.DoorMinutes = int16_t(DoorMinutesAt(second));
  // On the clock of the day: a logon time the BBS wrote beyond 23:59 still gives 0 to 1439.
  c.CallMinutes = int16_t(((now - c.LogonMinute) % 1440 + 1440) % 1440);
  // 0 when below 1; time given by the sysop stops where 16 bits end rather than wrapping.
  c.MinutesRemaining = int16_t(std::clamp(MinutesRemainingAt(second), 0, 32767));
}

void StatusLine() {
  CallerRecord& c = Caller;
  UpdateTimeFields();
  if (c.LocalDisplay != -1) return;
  TextScreen& s = ConsoleScreen();
  Door.HelpShown = false;
  ScreenSetScrollRegion(s, true);
  ScreenClearRegion(s, 23, 0, 24, 79, StatusAttribute);
  DrawStatusRows();
  ScreenSetScrollRegion(s, false);
  ScreenSetAttribute(s, 0x0F);
  s.CursorVisible = true;
  SetLocalCursor(c.CursorRow, c.CursorCol);
}

void ShowKeyHelp(std::string_view keysRow, std::string_view functionKeysRow) {
  TextScreen& s = ConsoleScreen();
  s.CursorVisible = false;
  ScreenSetScrollRegion(s, true);
  ScreenClearRegion(s, 23, 0, 24, 79, StatusAttribute);
  std::string node = PutNode();
  PutText(24, 1 + int(node.size()), keysRow, StatusAttribute);
  PutText(25, 1, functionKeysRow, StatusAttribute);
  ScreenSetScrollRegion(s, false);
  ScreenSetAttribute(s, 0x0F);
  s.CursorVisible = true;
  SetLocalCursor(Caller.CursorRow, Caller.CursorCol);
}

void ToggleLocalDisplay() {
  CallerRecord& c = Caller;
  TextScreen& s = ConsoleScreen();
  ScreenSetScrollRegion(s, true);
  ScreenSetAttribute(s, 0x07);
  if (c.LocalDisplay != -1) {
    c.LocalDisplay = -1;
    // The whole screen comes back from the door's copy of the caller's, not only what the door
    // writes next.
    const TextScreen& copy = CallerScreenCopy();
    std::copy_n(copy.Cells.begin(), LastRow * LastCol, s.Cells.begin());
    ScreenClearRegion(s, 23, 0, 24, 79, StatusAttribute);
    ScreenSetScrollRegion(s, false);
    s.CursorVisible = true;
    StatusLine();  // which puts the cursor back where the caller's is
    return;
  }
  c.LocalDisplay = 0;
  s.CursorVisible = false;
  SetLocalCursor(1, 1);
  ScreenClearRegion(s, 0, 0, ScreenRows - 1, ScreenCols - 1, 0x07);
}

void LocalPrint(std::string_view text, int16_t fore, int16_t back, int16_t row, int16_t column,
                bool newLine) {
  TextScreen& s = ConsoleScreen();
  if (row || column) SetLocalCursor(row ? row : s.Row + 1, column ? column : s.Col + 1);
  ScreenSetAttribute(s, uint8_t(PackAttribute(fore, back)));
  for (char ch : text) ScreenPutChar(s, uint8_t(ch));
  if (newLine) ConsoleWrite(CrLf);
  ScreenSetAttribute(s, 0x0F);
}

void LocalCls() {
  TextScreen& s = ConsoleScreen();
  ScreenClearRegion(s, 0, 0, ScreenRows - 1, ScreenCols - 1, 0x07);
  ScreenSetCursor(s, 0, 0);
}

void LocalBell() {
  ConsoleBell();
}
