/*
 * Drives SysopKey and the status and help rows it redraws, then checks the global Caller and Door
 * records, the cells of the console screen and the bytes sent to the remote caller. The first
 * fixture fixes the clock and the caller's record and calls the functions directly. The second
 * starts the console on a pseudo-terminal, so that key bytes can also arrive through DoorInput's
 * wait. The records are global, so the tables set the fields they depend on before each case.
 * Sent() hands over the caller's output and empties it, so a later call returns just what was sent
 * in between.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "door/clreol.hpp"
#include "door/display.hpp"
#include "pty_pair.hpp"
#include "remote_caller.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "test_clock.hpp"

namespace {

// Keys without a character carry their PC scan code in the high byte and zero in the low one: Up
// is 72 * 256 = 18432. Esc is the plain character 27.
constexpr int16_t Up = 18432, Down = 20480, Left = 19200, Right = 19712, Home = 18176, F3 = 15616,
                  F4 = 15872, F7 = 16640, F9 = 17152, AltX = 11520, AltN = 12544, Esc = 27,
                  F1 = 15104, F2 = 15360, F6 = 16384, End = 20224, PageUp = 18688, AltQ = 4096;

// These two start the shell and the chat, which wait for answers, so the table of key presses
// below leaves them out and the terminal test presses them with input queued.
constexpr int16_t F5 = 16128, F10 = 17408;

const char* const Dirty = "dirty";  // what row 25 holds before the keys when nothing redraws it

// A remote caller on DOOR.SYS, 60 minutes left, 10 of them used in the door, level 30; the sysop
// watches on the (headless) local screen.
class SysopKeys : public RemoteCaller {
 protected:
  void SetUp() override {
    RemoteCaller::SetUp();
    // The clock stands at 10:00:30; sleeps take no time.
    TestClock::Use({.SecondOfDay = 10 * 3600 + 30, .SleepsAdvance = false});
    CallerRecord& c = Caller;
    c.DropFileType = DropDoorSys;
    c.NodeNumber = 3;
    c.ConnectRate = "38400";
    c.FullName = "Ada Lovelace";
    c.ProgramTitle = "Lexigrid ";
    c.ProgramVersion = "1.92";
    c.MinutesLeft = 60;
    // The clock's 10:00 is minute 600, so a start at minute 590 means 10 minutes used. 60 - 10
    // gives the 50 that the key table expects when nothing adjusts the time.
    c.StartMinute = 590;
    c.LogonMinute = 585;
    c.LogonTime = "09:45";
    c.LastCallDate = "12-21-26";
    // The status row shows the entry level in brackets and the current one after the sign. Both
    // start at 30, and a level key moves the second alone, as in Sec(30)=29.
    c.SecurityLevel = Door.EntrySecurityLevel = 30;
    c.TimesOn = 7;
    c.AnsiTerminal = -1;
    c.SysopNext = " ";
    // Counted from 1, whereas the screen's own Row and Col count from 0; the help test finds this
    // place again as 4 and 8.
    c.CursorRow = 5, c.CursorCol = 9;
    Door.HelpShown = Door.ChatActive = false;
    Door.InputText = "kept";
    StatusLine();
    // Empties the output that setting up produced, so that a test's first Sent() holds its own
    // bytes alone.
    Sent();
  }
  void TearDown() override {
    Door.ChatActive = Door.HelpShown = false;
    Door.EntrySecurityLevel = 0;
    RemoteCaller::TearDown();
  }
  // Rows and columns in these helpers count from 1 and the console functions count from 0, so
  // Row(25) reads index 24.
  static std::string Row(int row) { return ScreenRowText(ConsoleScreen(), row - 1); }
  static char Cell(int row, int col) { return char(ScreenCell(ConsoleScreen(), row - 1, col - 1)); }
  // A cell keeps its attribute in the high byte and its character in the low one: 0x0720 gives
  // 0x07 here and a space from Cell.
  static uint8_t Attribute(int row, int col) {
    return uint8_t(ScreenCell(ConsoleScreen(), row - 1, col - 1) >> 8);
  }
  // Overwrites from the first column on and leaves the rest of the row as it was, which is why the
  // Untouched check compares just the five letters of Dirty.
  static void Scribble(int row, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
      ScreenPutCell(ConsoleScreen(), row - 1, int(i), uint8_t(text[i]), 0x07);
  }
  // Both ends are included. It compares characters and not colours, so a row of coloured spaces
  // counts as blank.
  static bool Blank(int fromRow, int toRow) {
    for (int r = fromRow; r <= toRow; ++r)
      if (Row(r) != std::string(80, ' ')) return false;
    return true;
  }
};

// The minutes shown in columns 70-74 of a status row, blanks around them taken off.
std::string MinutesShown(const std::string& row) {
  // Offset 69 is column 70, so the row must be at least 69 characters long. From "  55 " the erase
  // leaves "55 " and the cut at the next blank leaves "55"; five blanks give an empty string.
  std::string s = row.substr(69, 5);
  s.erase(0, s.find_first_not_of(' '));
  return s.substr(0, s.find(' '));
}

// Selects which checks a case gets after its keys: the status text, the help text, the scribbled
// marker still in place, or a screen with nothing on it.
enum class Rows { Status, Help, Untouched, AllBlank };

TEST_F(SysopKeys, EachKeyAndWhatItChanges) {
  // The defaults describe a key that just redraws the status row, so a case names what differs.
  // Adjust counts minutes taken away: Remaining is 50 - Adjust, held between 0 and 32767. Up's -5
  // gives 55, 53 gives 0 instead of -3, and -32768 gives 32767 instead of 32818.
  const struct Case {
    const char* Name;
    std::vector<int16_t> Keys;
    int16_t DropFileType = DropDoorSys;
    int16_t AdjustBefore = 0, PrinterBefore = 0;
    std::string NextBefore = " ";
    // Afterwards:
    int16_t Adjust = 0, Remaining = 50;
    int32_t Level = 30;
    // The toggles and the display use -1 for on and 0 for off. Help is 1 when shown, because it is
    // compared with a bool.
    int16_t Printer = 0, Bell = 0, Alarm = 0, Help = 0, Display = -1;
    // A blank means no flag. Alt-X sets X and a second press takes it back, Alt-N replaces an X,
    // and an empty string is treated like a blank. On DOOR.SYS both keys leave the flag as it was.
    std::string Next = " ";
    // F3, F4 and F7 end with the help row up, where their marks are, even if it was up before; a
    // second Home brings the status row back.
    Rows Shown = Rows::Status;
  } cases[] = {
      {.Name = "Up", .Keys = {Up}, .Adjust = -5, .Remaining = 55},
      {.Name = "Down", .Keys = {Down}, .Adjust = 5, .Remaining = 45},
      {.Name = "Up twice then Down", .Keys = {Up, Up, Down}, .Adjust = -5, .Remaining = 55},
      {.Name = "Down past the time left",
       .Keys = {Down},
       .AdjustBefore = 48,
       .Adjust = 53,
       .Remaining = 0},
      {.Name = "Up at the end of 16 bits",
       .Keys = {Up},
       .AdjustBefore = -32766,
       .Adjust = -32768,
       .Remaining = 32767},
      {.Name = "Left", .Keys = {Left}, .Level = 29},
      {.Name = "Right twice", .Keys = {Right, Right}, .Level = 32},
      {.Name = "Home", .Keys = {Home}, .Help = 1, .Shown = Rows::Help},
      {.Name = "Home twice", .Keys = {Home, Home}},
      {.Name = "F3", .Keys = {F3}, .Printer = -1, .Help = 1, .Shown = Rows::Help},
      {.Name = "F3 then Home", .Keys = {F3, Home}, .Printer = -1},
      {.Name = "F3 from -1", .Keys = {F3}, .PrinterBefore = -1, .Help = 1, .Shown = Rows::Help},
      {.Name = "Home then F3 keeps the help",
       .Keys = {Home, F3},
       .Printer = -1,
       .Help = 1,
       .Shown = Rows::Help},
      {.Name = "F4", .Keys = {F4}, .Bell = -1, .Help = 1, .Shown = Rows::Help},
      {.Name = "F7", .Keys = {F7}, .Alarm = -1, .Help = 1, .Shown = Rows::Help},
      {.Name = "Alt-X on PCBOARD.SYS", .Keys = {AltX}, .DropFileType = DropPcboardSys, .Next = "X"},
      {.Name = "Alt-X over a blank flag read as empty",
       .Keys = {AltX},
       .DropFileType = DropPcboardSys,
       .NextBefore = "",
       .Next = "X"},
      {.Name = "Alt-X twice on PCBOARD.SYS", .Keys = {AltX, AltX}, .DropFileType = DropPcboardSys},
      {.Name = "Alt-N on USERS.SYS", .Keys = {AltN}, .DropFileType = DropUsersSys, .Next = "N"},
      {.Name = "Alt-N over X",
       .Keys = {AltN},
       .DropFileType = DropUsersSys,
       .NextBefore = "X",
       .Next = "N"},
      {.Name = "Alt-X on DOOR.SYS", .Keys = {AltX}},
      {.Name = "Alt-N on DOOR.SYS", .Keys = {AltN}, .NextBefore = "N", .Next = "N"},
      {.Name = "F9", .Keys = {F9}, .Display = 0, .Shown = Rows::AllBlank},
      {.Name = "F9 then Up",
       .Keys = {F9, Up},
       .Adjust = -5,
       .Remaining = 55,
       .Display = 0,
       .Shown = Rows::AllBlank},
      {.Name = "F9 then Home",
       .Keys = {F9, Home},
       .Help = 1,
       .Display = 0,
       .Shown = Rows::AllBlank},
      {.Name = "Esc outside a chat", .Keys = {Esc}, .Shown = Rows::Untouched},
      {.Name = "other keys",
       .Keys = {F1, F2, F6, End, PageUp, AltQ, 'A', 13, 8},
       .Shown = Rows::Untouched},
  };
  // Each case sets the record afresh, since the keys of the case before have changed it.
  for (const Case& t : cases) {
    CallerRecord& c = Caller;
    c.DropFileType = t.DropFileType;
    c.MinutesAdjust = t.AdjustBefore;
    c.PrinterOn = t.PrinterBefore;
    c.PageBell = c.CallerAlarm = 0;
    c.SecurityLevel = 30;
    c.SysopNext = t.NextBefore;
    c.LocalDisplay = -1;
    c.MinutesRemaining = 50;  // as the last drawing left it
    Door.HelpShown = false;
    Scribble(25, Dirty);
    // False is expected for Esc too, as no chat is active here. InputText must stay "kept": a
    // sysop key may not disturb what is being typed.
    for (int16_t key : t.Keys) EXPECT_FALSE(SysopKey(key)) << t.Name;
    EXPECT_EQ(c.MinutesAdjust, t.Adjust) << t.Name;
    EXPECT_EQ(c.SecurityLevel, t.Level) << t.Name;
    EXPECT_EQ(c.PrinterOn, t.Printer) << t.Name;
    EXPECT_EQ(c.PageBell, t.Bell) << t.Name;
    EXPECT_EQ(c.CallerAlarm, t.Alarm) << t.Name;
    EXPECT_EQ(Door.HelpShown, t.Help) << t.Name;
    EXPECT_EQ(c.SysopNext, t.Next) << t.Name;
    EXPECT_EQ(c.LocalDisplay, t.Display) << t.Name;
    EXPECT_EQ(Door.InputText, "kept") << t.Name;
    std::string row25 = Row(25);
    // A redraw does not imply a change: Alt-X on DOOR.SYS leaves the flag alone yet draws the
    // status row again, while Esc outside a chat does not touch the row.
    switch (t.Shown) {
      case Rows::Status:
        EXPECT_EQ(row25.substr(0, 13), "G (12-21-26) ") << t.Name;
        // Ten characters fit a level of two digits, as in Sec(30)=29; a case with a shorter or
        // longer level needs another width.
        EXPECT_EQ(row25.substr(14, 10), "Sec(30)=" + std::to_string(t.Level)) << t.Name;
        // The stored minutes are not cut to the width of the row: they stay 32767 where the row
        // shows 9999.
        EXPECT_EQ(c.MinutesRemaining, t.Remaining) << t.Name;
        // the status line has four places for the minutes
        EXPECT_EQ(MinutesShown(row25), std::to_string(std::min<int>(t.Remaining, 9999))) << t.Name;
        break;
      case Rows::Help:
        EXPECT_EQ(row25.substr(0, 11), "  F3=Print[") << t.Name;
        // The text before the first mark is 11 characters long, which puts the mark in column 12.
        // The marks for F4 and F7 follow in columns 24 and 47, so a change of wording moves these
        // numbers.
        EXPECT_EQ(Cell(25, 12), t.Printer == -1 ? 'Y' : 'N') << t.Name;
        EXPECT_EQ(Cell(25, 24), t.Bell == -1 ? 'Y' : 'N') << t.Name;
        EXPECT_EQ(Cell(25, 47), t.Alarm == -1 ? 'Y' : 'N') << t.Name;
        break;
      case Rows::Untouched:
        EXPECT_EQ(row25.substr(0, 5), Dirty) << t.Name << " redrew the rows";
        break;
      case Rows::AllBlank:
        // The blanking includes the status rows, so the scribbled marker must be gone as well. F9
        // then Up still takes the minutes from 50 to 55 with nothing drawn.
        EXPECT_TRUE(Blank(1, 25)) << t.Name;
        EXPECT_EQ(c.MinutesRemaining, t.Remaining) << t.Name << ": the time is still kept";
        break;
    }
    EXPECT_EQ(Sent(), "") << t.Name << ": the caller sees none of it";
  }
}

// Both forms of the key help, cell by cell: 79 columns of text, the node in yellow on red, the
// rest black on light grey, and the Y/N marks in their brackets.
TEST_F(SysopKeys, HelpLineCellByCell) {
  // Code page 437 shows these as the up, down, right and left arrows. Each takes one byte and one
  // cell, so the length of a row's text is also its width in columns.
  const std::string arrows[] = {"\x18", "\x19", "\x1a", "\x1b"};
  // The PCBOARD.SYS and USERS.SYS types get the form with ALT-N and ALT-X, the other two the form
  // without. The node is left-aligned in two columns: 3 is followed by a blank, 42 runs straight
  // into the text.
  const struct {
    int16_t DropFileType, Node, Printer, Bell, Alarm;
    std::string Row24, Row25;
  } cases[] = {
      {DropPcboardSys, 3, -1, 0, -1,
       "3 ALT-N = NEXT   ALT-X = DOS    " + arrows[0] + " = Time+   " + arrows[1] + " = Time-   " +
           arrows[2] + " = Level+   " + arrows[3] + " = Level-",
       "  F3=Print[Y]  F4=Page[N]  F5=Shell  F7=Alarm[Y]  F8=Dump  F9=Display  F10=Chat"},
      {DropUsersSys, 42, 0, -1, 0,
       "42ALT-N = NEXT   ALT-X = DOS    " + arrows[0] + " = Time+   " + arrows[1] + " = Time-   " +
           arrows[2] + " = Level+   " + arrows[3] + " = Level-",
       "  F3=Print[N]  F4=Page[Y]  F5=Shell  F7=Alarm[N]  F8=Dump  F9=Display  F10=Chat"},
      {DropDoorSys, 3, 0, 0, 0,
       "3  " + arrows[0] + " = Add Time     " + arrows[1] + " = Subtract Time     " + arrows[2] +
           " = Add Level     " + arrows[3] + " = Subtract Level ",
       "  F3=Print[N]  F4=Page[N]  F5=Shell  F7=Alarm[N]  F8=Dump  F9=Display  F10=Chat"},
      {DropTriBbsSys, 99, -1, -1, -1,
       "99 " + arrows[0] + " = Add Time     " + arrows[1] + " = Subtract Time     " + arrows[2] +
           " = Add Level     " + arrows[3] + " = Subtract Level ",
       "  F3=Print[Y]  F4=Page[Y]  F5=Shell  F7=Alarm[Y]  F8=Dump  F9=Display  F10=Chat"},
  };
  for (const auto& t : cases) {
    CallerRecord& c = Caller;
    c.DropFileType = t.DropFileType;
    c.NodeNumber = t.Node;
    c.PrinterOn = t.Printer, c.PageBell = t.Bell, c.CallerAlarm = t.Alarm;
    // HelpLine switches between the two forms, so each case begins with the status up; its second
    // HelpLine call at the end puts it back.
    StatusLine();
    // A colour that neither row uses: the help must bring its own colours, and must leave 0x0F
    // behind instead of this one or its own 0x70.
    ScreenSetAttribute(ConsoleScreen(), 0x1E);
    HelpLine();
    std::string name = "type " + std::to_string(t.DropFileType);
    // Checks the table itself, so that a mistyped expected text stops the test before the
    // comparison of cells.
    ASSERT_EQ(t.Row24.size(), 79u) << name;
    ASSERT_EQ(t.Row25.size(), 79u) << name;
    EXPECT_EQ(Row(24), t.Row24 + " ") << name;
    EXPECT_EQ(Row(25), t.Row25 + " ") << name;
    for (int col = 1; col <= 80; ++col) {
      // The high digit is the background. The two red columns belong to the node even when it has
      // one digit, and column 80 is grey although it holds no text.
      EXPECT_EQ(Attribute(24, col), col <= 2 ? 0x4E : 0x70) << name << " row 24 column " << col;
      EXPECT_EQ(Attribute(25, col), 0x70) << name << " row 25 column " << col;
    }
    const TextScreen& s = ConsoleScreen();
    EXPECT_TRUE(Door.HelpShown) << name;
    EXPECT_EQ(s.ScrollTop, 0) << name;
    EXPECT_EQ(s.ScrollBottom, 22) << name << ": the door's rows scroll alone again";
    EXPECT_EQ(ScreenAttribute(s), 0x0F) << name;
    EXPECT_TRUE(s.CursorVisible) << name;
    EXPECT_EQ(s.Row, 4) << name << ": the cursor back at the tracked place";
    EXPECT_EQ(s.Col, 8) << name;
    HelpLine();
    EXPECT_FALSE(Door.HelpShown) << name;
    EXPECT_EQ(Row(25).substr(0, 13), "G (12-21-26) ") << name << ": the status is back";
  }
}

// F9 off blanks the sysop's screen and keeps every later write off it, while the caller gets the
// same bytes as before; F9 on again paints the caller's screen back, from the door's copy of it,
// under fresh status lines.
TEST_F(SysopKeys, LocalDisplayOffAndOn) {
  // Has to send the same bytes on both runs. The answer is typed before DoorInput so that its wait
  // finds one, and HelpLine runs twice so that HelpShown ends as it began.
  auto writeEverything = [this] {
    DoorCls(0);
    Type("x\r");
    DoorInput({.MaxLength = 5, .FieldFore = 10, .Prompt = "? ", .PromptFore = 11, .Echo = 1});
    DoorPrint("hello", {.Fore = 14, .Row = 3, .Column = 4, .NewLine = 1});
    DoorNewLines(2);
    ClrEol(3, 12, 0);
    StatusLine();
    HelpLine();
    HelpLine();
  };
  writeEverything();
  std::string shownToCaller = Sent();
  // Without text on both sides, the later checks for equal output and a blank screen would prove
  // nothing.
  ASSERT_NE(shownToCaller.find("hello"), std::string::npos);
  ASSERT_FALSE(Blank(1, 23));

  SysopKey(F9);
  // A reference to the live screen, so the checks after the second F9 read the repainted cells
  // through it.
  const TextScreen& s = ConsoleScreen();
  EXPECT_TRUE(Blank(1, 25));
  EXPECT_FALSE(s.CursorVisible);
  EXPECT_EQ(s.Row, 0);
  EXPECT_EQ(s.Col, 0);
  writeEverything();
  EXPECT_TRUE(Blank(1, 25)) << "nothing reaches the blanked screen";
  EXPECT_FALSE(s.CursorVisible) << "not even a cursor while a question waits";
  // Blank ignores colours; this cell also shows that the attribute is 0x07, light grey on black,
  // with 0x20 as the space.
  EXPECT_EQ(ScreenCell(s, 0, 0), 0x0720);
  EXPECT_EQ(Sent(), shownToCaller) << "the caller's output is not affected";

  // Moves the tracked cursor while the screen is off, so that turning it on must use the new
  // place: 7 and 2 become 6 and 1 counted from 0.
  Caller.CursorRow = 7, Caller.CursorCol = 2;
  SysopKey(F9);
  EXPECT_EQ(Caller.LocalDisplay, -1);
  const TextScreen& copy = CallerScreenCopy();
  // Compares colours as well as characters. Rows 24 and 25 are left out because the sysop's screen
  // has the status lines there.
  EXPECT_TRUE(std::equal(copy.Cells.begin(), copy.Cells.begin() + 23 * 80, s.Cells.begin()))
      << "rows 1-23 are the caller's screen again, not blank until the next output";
  EXPECT_EQ(Row(3).substr(3, 5), "hello");
  EXPECT_EQ(Row(24).substr(0, 22), "3 (38400) Ada Lovelace");
  EXPECT_EQ(Row(25).substr(0, 13), "G (12-21-26) ");
  EXPECT_TRUE(s.CursorVisible);
  EXPECT_EQ(s.Row, 6);
  EXPECT_EQ(s.Col, 1);
  EXPECT_EQ(s.ScrollBottom, 22);
  EXPECT_EQ(Sent(), "");
  DoorPrint("again", {.Fore = 15, .Row = 2, .Column = 1});
  EXPECT_EQ(Row(2).substr(0, 5), "again") << "local output is back";
}

// The sysop's keys reach SysopKey from DoorInput's wait on a real terminal; Esc ends a chat's
// field at once and is nothing outside one.
class SysopTerminal : public RemoteCaller {
 protected:
  // Being a member, it lives until after TearDown, so ConsoleStop runs while the terminal is still
  // open.
  PtyPair Sysop;
  void SetUp() override {
    RemoteCaller::SetUp();
    // Set before ConsoleStart, so the run does not depend on the terminal type it was launched
    // from.
    setenv("TERM", "xterm", 1);
    ASSERT_TRUE(ConsoleStart(Sysop.Slave, Sysop.Slave));
    Caller.LocalDisplay = -1;
    Caller.MinutesRemaining = Caller.MinutesLeft = 100;
    // The minute of the day, at most 1439, so it fits. Starting now means that none of the 100
    // minutes is used yet.
    Caller.StartMinute = Caller.LogonMinute = int16_t(SecondOfDay() / 60);
    Door.SkipInputNewLine = false;
    Door.ChatActive = false;
  }
  void TearDown() override {
    Door.ChatActive = false;
    ConsoleStop();
    RemoteCaller::TearDown();
  }
};

TEST_F(SysopTerminal, EscEndsOnlyAChat) {
  const InputField field = {.FieldFore = 10, .EndWhenFull = 1, .PromptFore = 11, .Echo = 1};
  // Sent ahead of the typed answer: if Esc ended the field here, the result would not be "ok".
  Sysop.Send("\x1b");
  Type("ok\r");
  EXPECT_EQ(DoorInput(field), "ok") << "outside a chat Esc is no key at all";
  Sysop.Send("\x1bOA");
  // Nothing is typed, so the field runs into its timeout and returns "-1". The arrow's three
  // bytes, which begin with Esc, are taken as one key during that wait.
  EXPECT_EQ(DoorInput({.Timeout = 1, .FieldFore = 10, .PromptFore = 11}), "-1");
  EXPECT_EQ(Caller.MinutesAdjust, -5) << "the Up arrow from the sysop's terminal";
  Door.ChatActive = true;
  Type("h");
  Sysop.Send("\x1b");
  // The result is EscChar alone; the h typed before it is not part of it.
  EXPECT_EQ(DoorInput(field), EscChar) << "the chat's field ends without an Enter";
}

// In a run a drop file made local the caller may be typing on the door's own terminal: the keys
// that give the sysop's powers then change nothing of the record written back to the BBS, flip no
// toggle and start neither the chat nor the shell, while Home and F9 work on either terminal.
TEST_F(SysopTerminal, PowerKeysActOnlyOnTheSysopsOwnTerminal) {
  // Copied into a string because setenv may invalidate the pointer from getenv. Empty stands for a
  // variable that was not set, and the end of the test then unsets it again.
  const std::string shell = getenv("SHELL") ? getenv("SHELL") : "";
  // A program that exits at once, so F5 does not leave an interactive shell waiting.
  setenv("SHELL", "/bin/true", 1);
  const struct Case {
    const char* Name;
    int16_t Key;
    bool Power;
    // Tells whether the key had its effect. Most cases look at the record; F5 and F10 are
    // recognised by the text the caller receives.
    std::function<bool(const std::string& sent)> Acted;
  } cases[] = {
      {"Up", Up, true, [](auto&) { return Caller.MinutesAdjust == -5; }},
      {"Down", Down, true, [](auto&) { return Caller.MinutesAdjust == 5; }},
      {"Left", Left, true, [](auto&) { return Caller.SecurityLevel == 29; }},
      {"Right", Right, true, [](auto&) { return Caller.SecurityLevel == 31; }},
      {"F3", F3, true, [](auto&) { return Caller.PrinterOn == -1; }},
      {"F4", F4, true, [](auto&) { return Caller.PageBell == -1; }},
      {"F7", F7, true, [](auto&) { return Caller.CallerAlarm == -1; }},
      {"Alt-X", AltX, true, [](auto&) { return Caller.SysopNext == "X"; }},
      {"Alt-N", AltN, true, [](auto&) { return Caller.SysopNext == "N"; }},
      {"F5", F5, true,
       [](const std::string& sent) {
         return sent.find("Sysop has exited to DOS") != std::string::npos;
       }},
      {"F10", F10, true,
       [](const std::string& sent) {
         return sent.find("Sysop CHAT active at") != std::string::npos;
       }},
      {"Home", Home, false, [](auto&) { return Door.HelpShown; }},
      {"F9", F9, false, [](auto&) { return Caller.LocalDisplay == 0; }},
  };
  for (bool owns : {false, true}) {
    for (const Case& t : cases) {
      CallerRecord& c = Caller;
      c.DropFileType = DropPcboardSys;  // where Alt-X and Alt-N act
      c.MinutesAdjust = 0, c.SecurityLevel = 30, c.SysopNext = " ";
      c.PrinterOn = c.PageBell = c.CallerAlarm = 0;
      c.LocalDisplay = -1, Door.HelpShown = false;
      Sent();
      Door.SysopOwnsTerminal = owns;
      // F5 and F10 wait for these answers inside SysopKey, so they must be queued first. When the
      // key is idle nothing is queued, or the bytes would be left over for a later case.
      if (owns && t.Key == F5) Type("\r");             // the caller's Enter after the shell
      if (owns && t.Key == F10) Sysop.Send("\x1b\r");  // the sysop's Esc, then Enter at the pause
      EXPECT_FALSE(SysopKey(t.Key)) << t.Name;
      const std::string sent = Sent();
      std::string name = std::string(t.Name) + (owns ? " on the sysop's terminal" : " on another");
      // For Up on another terminal both sides are false; for Home there, both are true.
      EXPECT_EQ(t.Acted(sent), owns || !t.Power) << name;
      if (!owns && t.Power) {
        EXPECT_EQ(sent, "") << name << ": the caller sees nothing happen";
        EXPECT_EQ(c.MinutesAdjust, 0) << name;
        EXPECT_EQ(c.SecurityLevel, 30) << name;
        EXPECT_EQ(c.SysopNext, " ") << name;
        // A toggle that is on is -1, with every bit set, so one of them is enough to make the
        // result nonzero.
        EXPECT_EQ(c.PrinterOn | c.PageBell | c.CallerAlarm, 0) << name;
      }
    }
  }
  // The flag is global: left false, it would keep the power keys idle in later tests.
  Door.SysopOwnsTerminal = true;
  if (shell.empty())
    unsetenv("SHELL");
  else
    setenv("SHELL", shell.c_str(), 1);
}

}  // namespace
