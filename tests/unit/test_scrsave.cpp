#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/scrsave.hpp"
#include "remote_caller.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/screen.hpp"
#include "test_clock.hpp"

namespace {

uint16_t Cell(char ch, uint8_t attribute) {
  return uint16_t(uint8_t(ch) | attribute << 8);
}

void Put(uint16_t (&screen)[SavedCells], int row, int col, std::string_view text,
         uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i)
    screen[row * 80 + col + int(i)] = Cell(text[i], attribute);
}

// A saved screen with what a replay can get wrong: a blinking first cell, characters that are
// colour codes elsewhere, character 0 blinking inside a run of its colours, a dark blinking
// colour, a box glyph, and the last two rows full, up to the last cell of row 23.
void SampleScreen(uint16_t (&screen)[SavedCells]) {
  for (uint16_t& cell : screen) cell = Cell(' ', 0x07);
  screen[0] = Cell('X', 0x8F);
  Put(screen, 1, 0, "Score `10` |x| ^y^ {z} ~w~ @v@", 0x1E);
  Put(screen, 2, 3, std::string("A\0B", 3), 0x9C);
  Put(screen, 2, 10, "dark", 0x84);
  Put(screen, 3, 0, "\xC9\xCD\xBB", 0x0B);
  for (int row : {21, 22}) Put(screen, row, 0, std::string(80, '='), 0x2F);
  screen[1839] = Cell('Z', 0x4E);
}

class Replay : public RemoteCaller {
 protected:
  void SetUp() override {
    RemoteCaller::SetUp();
    Caller.AnsiTerminal = Caller.AnsiGraphics = -1;
    Caller.MinutesLeft = 100;
  }
};

TEST_F(Replay, BothScreensGetTheSavedCellsBack) {
  uint16_t saved[SavedCells];
  SampleScreen(saved);
  Sent();
  ReplayScreen(saved);

  uint16_t local[SavedCells];
  ScreenSave(local, 0, 1);
  for (int i = 0; i < 1840; ++i)
    ASSERT_EQ(local[i], saved[i]) << "local row " << i / 80 + 1 << " column " << i % 80 + 1;

  // The caller's terminal, decoded by the same driver; a whole-screen region, since a terminal's
  // last column does not wrap before the next character.
  TextScreen caller;
  ScreenSetScrollRegion(caller, true);
  AnsiWrite(caller, Sent());
  // The door's own copy of the caller's screen, which a chat with the display off puts back,
  // must not have scrolled at the full rows 22 and 23 either.
  const TextScreen& kept = CallerScreenCopy();
  for (int i = 0; i < 1840; ++i) {
    uint16_t want = (saved[i] & 0xFF) == 0 ? uint16_t((saved[i] & 0xFF00) | ' ') : saved[i];
    ASSERT_EQ(caller.Cells[i], want) << "caller row " << i / 80 + 1 << " column " << i % 80 + 1;
    ASSERT_EQ(kept.Cells[i], want) << "kept copy row " << i / 80 + 1 << " column " << i % 80 + 1;
  }
}

TEST_F(Replay, ShellWithoutTerminalAndEscOutsideChatDoNothing) {
  const struct {
    const char* Name;
    int16_t Code;
  } cases[] = {{"F5 headless", 16128}, {"Esc outside a chat", 27}};
  for (const auto& t : cases) {
    Door.InputText = "typed";
    Sent();
    EXPECT_FALSE(SysopKey(t.Code)) << t.Name;
    EXPECT_EQ(Sent(), "") << t.Name;
    EXPECT_EQ(Door.InputText, "typed") << t.Name;
  }
}

// The caller's bytes without the cursor and colour sequences.
std::string PlainText(const std::string& bytes) {
  std::string plain;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      plain += bytes[i];
      continue;
    }
    while (i < bytes.size() && !std::isalpha(uint8_t(bytes[i]))) ++i;
  }
  return plain;
}

// A caller on COM1 and the sysop at an xterm; the test plays both sides from a second thread.
class Chat : public Replay {
 protected:
  PtyPair Sysop;
  void SetUp() override {
    Replay::SetUp();
    setenv("TERM", "xterm", 1);
    ASSERT_TRUE(ConsoleStart(Sysop.Slave, Sysop.Slave));
    // The clock stands at a set second of the day, which the test moves on; the monotonic clock
    // and sleeps are the machine's, since the other side is played for real.
    TestClock::Use({.RealTime = true});
  }
  void TearDown() override {
    ConsoleStop();
    Replay::TearDown();
  }
  struct Step {
    std::string WaitFor;  // caller's text to wait for
    int32_t Clock;        // then the clock is set to this second of the day
    bool Local;           // and the keys are typed by the sysop, or else by the caller
    std::string Keys;
  };
  // Plays the steps; returns the caller's text up to the last one.
  std::string Play(const std::vector<Step>& steps) {
    std::string plain, bytes;
    for (const Step& s : steps) {
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (PlainText(bytes).find(s.WaitFor) == std::string::npos &&
             std::chrono::steady_clock::now() < end) {
        bytes += Pty.Drain();
        Sysop.Receive(1 << 16, 0);  // curses must never wait for the sysop's terminal
      }
      plain = PlainText(bytes);
      if (plain.find(s.WaitFor) == std::string::npos) return plain + "\n[never came: " + s.WaitFor;
      bytes = bytes.substr(bytes.size());  // the next step waits for newer text
      if (s.Clock >= 0) TestClock::SetSecond(s.Clock);
      (s.Local ? Sysop : Pty).Send(s.Keys);
    }
    return plain;
  }
};

TEST_F(Chat, ChatMinutesAreGivenBackAcrossTheHourAndMidnight) {
  const struct {
    int32_t Start, Middle, End;
    const char *StartText, *EndText;
    double Held;  // seconds of the sysop's hold: from the key until the screen is back
  } cases[] = {
      {10 * 3600 + 58 * 60, 11 * 3600 + 60, 11 * 3600 + 4 * 60, "10:58", "11:04", 360},
      {23 * 3600 + 58 * 60 + 30, 60, 4 * 60 + 10, "23:58", "00:04", 340},
  };
  for (const auto& t : cases) {
    double heldBefore = SysopHoldSeconds();
    TestClock::SetSecond(t.Start);
    Caller.StartMinute = Caller.LogonMinute = int16_t(t.Start / 60);
    Caller.LastActivity = t.Start;
    Caller.MinutesAdjust = 0;
    DoorCls(0);
    DoorPrint("the play screen", {.Fore = 14, .Back = 1, .Row = 5, .Column = 10});
    TextScreen before = ConsoleScreen();
    Sent();
    std::string seen;
    std::thread script([&] {
      seen = Play({
          {std::string("Sysop CHAT active at ") + t.StartText, t.Middle, false, "hello sysop\r"},
          {"hello sysop\r\n", t.End, true, "hi caller\r"},
          {"hi caller\r\n", -1, true, "\x1b"},
          {std::string("Sysop CHAT ended at ") + t.EndText + "\r\n Press (ENTER) to Continue", -1,
           false, "\r"},
      });
    });
    bool ended = false;
    try {
      SysopChat();
    } catch (const RunEnded&) {
      ended = true;  // the script still runs out its waits
    }
    script.join();
    ASSERT_FALSE(ended) << t.StartText << ": the run ended\n" << seen;
    EXPECT_EQ(Caller.MinutesAdjust, -6) << t.StartText << "\n" << seen;
    EXPECT_EQ(SysopHoldSeconds() - heldBefore, t.Held) << t.StartText;
    EXPECT_FALSE(Door.ChatActive);
    for (int i = 0; i < 1840; ++i)
      ASSERT_EQ(ConsoleScreen().Cells[i], before.Cells[i])
          << t.StartText << ": local row " << i / 80 + 1 << " column " << i % 80 + 1;
    EXPECT_EQ(Caller.CursorRow, 5);
    EXPECT_EQ(Caller.CursorCol, 25) << "back where the text ended";
  }
}

// The sysop's F5 inside a chat: the shell's time is part of the chat's hold, counted once.
TEST_F(Chat, AShellInsideAChatIsHeldOnce) {
  const int32_t start = 10 * 3600;
  TestClock::SetSecond(start);
  Caller.StartMinute = Caller.LogonMinute = int16_t(start / 60);
  Caller.LastActivity = start;
  // A shell that leaves by itself a second later, once the caller has seen the sysop go.
  std::string shell = testing::TempDir() + "tarnlx-held-shell.sh";
  std::ofstream(shell) << "#!/bin/sh\nsleep 1\n";
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  setenv("SHELL", shell.c_str(), 1);
  double heldBefore = SysopHoldSeconds();
  DoorCls(0);
  std::string seen;
  std::thread script([&] {
    seen = Play({
        {"Sysop CHAT active at 10:00", start + 60, true, "\x1b[15~"},
        {"Sysop has exited to DOS ...", start + 120, false, ""},
        {"I'm back. Thanks for waiting!\r\n Press (ENTER) to Continue", -1, false, "\r"},
        {"Sysop CHAT active at 10:00", start + 200, true, "\x1b"},
        {"Press (ENTER) to Continue", -1, false, "\r"},
    });
  });
  bool ended = false;
  try {
    SysopChat();
  } catch (const RunEnded&) {
    ended = true;
  }
  script.join();
  unsetenv("SHELL");
  std::filesystem::remove(shell);
  ASSERT_FALSE(ended) << seen;
  EXPECT_EQ(SysopHoldSeconds() - heldBefore, 200) << seen;
}

// With the sysop's display off (F9, or a BBS that started the door so), the local screen is blank;
// the caller still gets back the screen the chat interrupted.
TEST_F(Chat, WithTheLocalDisplayOffTheCallerGetsTheScreenBack) {
  TestClock::SetSecond(10 * 3600);
  Caller.StartMinute = Caller.LogonMinute = 600;
  Caller.LastActivity = TestClock::Second();
  DoorCls(0);
  ToggleLocalDisplay();
  ASSERT_EQ(Caller.LocalDisplay, 0);
  DoorPrint("the play screen", {.Fore = 14, .Back = 1, .Row = 5, .Column = 10});
  Sent();
  std::string seen;
  std::thread script([&] {
    seen = Play({{"Sysop CHAT active at 10:00", -1, true, "\x1b"},
                 {"Press (ENTER) to Continue", -1, false, "\r"}});
  });
  bool ended = false;
  try {
    SysopChat();
  } catch (const RunEnded&) {
    ended = true;
  }
  script.join();
  ASSERT_FALSE(ended) << seen;
  EXPECT_EQ(Caller.LocalDisplay, 0) << "the display stays off";
  TextScreen caller;
  ScreenSetScrollRegion(caller, true);  // a terminal's last column does not wrap by itself
  PortFlushOutput();                    // as at the door's next wait
  AnsiWrite(caller, Pty.ReadNow());
  EXPECT_EQ(ScreenRowText(caller, 4).substr(9, 15), "the play screen");
  EXPECT_EQ(ScreenCell(caller, 4, 9) >> 8, 0x1E) << "yellow on blue";
}

}  // namespace
