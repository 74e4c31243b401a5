#include <gtest/gtest.h>

#include <stdlib.h>
#include <termios.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "remote_caller.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/port.hpp"
#include "test_clock.hpp"

namespace {

// A remote plain caller who has typed ahead; DoorInput then reads what is waiting.
class Field : public RemoteCaller {
 protected:
  void SetUp() override {
    RemoteCaller::SetUp();
    // The status lines may be redrawn during a field, and recount the time left from these.
    Caller.MinutesRemaining = Caller.MinutesLeft = 100;
    Caller.StartMinute = Caller.LogonMinute = int16_t(SecondOfDay() / 60);
    Door.SkipInputNewLine = false;
  }
};

TEST_F(Field, EndsOnEnterOrWhenFull) {
  Type("x");
  EXPECT_EQ(DoorInput({.MaxLength = 1, .FieldFore = 15, .EndWhenFull = 1, .PromptFore = 11}), "x")
      << "first key ends the field";
  EXPECT_EQ(Sent(), "\r\n") << "not echoed, but the line end is";
  Type("y");
  Door.SkipInputNewLine = true;
  EXPECT_EQ(DoorInput({.MaxLength = 1, .FieldFore = 15, .EndWhenFull = 1, .PromptFore = 11}), "y");
  EXPECT_EQ(Sent(), "") << "one line end skipped";
  EXPECT_FALSE(Door.SkipInputNewLine);
  Type("abcd\r");
  EXPECT_EQ(DoorInput({.MaxLength = 3, .FieldFore = 15, .PromptFore = 11, .Echo = 1}), "abc");
  EXPECT_EQ(Sent(), "abc\a\r\n") << "the fourth key rings the bell and is dropped";
}

TEST_F(Field, EditsAndOddKeys) {
  Type("ab\bc@\x1b[A\x7f\xe9\r");
  EXPECT_EQ(
      DoorInput({.MaxLength = 20, .FieldFore = 15, .Prompt = "? ", .PromptFore = 11, .Echo = 1}),
      "ac");
  EXPECT_EQ(Sent(), "? ab\b \bc@\b \b\r\n")
      << "backspace and DEL erase; code characters echoed as they are; the arrow and 233 ignored";
  Caller.UseFossil = 1;
  Type("*a\r");
  EXPECT_EQ(DoorInput({.MaxLength = 20, .FieldFore = 15, .PromptFore = 11, .Echo = 1}), "a")
      << "no * from a FOSSIL caller";
  Type("\b\b\r");
  EXPECT_EQ(DoorInput({.MaxLength = 20, .FieldFore = 15, .PromptFore = 11, .Echo = 1}), "")
      << "backspace on nothing";
}

TEST_F(Field, WordWrapAndBackspaceIntoTheLineAbove) {
  std::string line;
  for (int i = 0; i < 16; ++i) line += "aaaa ";
  Type(line.substr(0, 79) + "\b\b\b\b" + "\b" + "\r");
  std::string got = DoorInput({.FieldFore = 15, .PromptFore = 11, .Echo = 1});
  EXPECT_EQ(got, line.substr(0, 74)) << "the wrapped word and the trailing blank erased";
  EXPECT_EQ(Caller.CursorRow, 6) << "back on the first row, then the line end";

  Caller.CursorRow = 1, Caller.CursorCol = 1;
  Type(line + "bbb\r");
  EXPECT_EQ(DoorInput({.FieldFore = 15, .PromptFore = 11, .Echo = 1}), line + "bbb");
  EXPECT_EQ(Caller.CursorRow, 3) << "one wrap, then the line end";
}

TEST_F(Field, TheTwentyFirstWrapEndsTheField) {
  std::string text;
  while (text.size() < 21 * 80) text += "word ";
  Type(text);
  std::string got = DoorInput({.FieldFore = 15, .PromptFore = 11, .Echo = 1});
  EXPECT_GT(got.size(), 20u * 70);
  EXPECT_LT(got.size(), 21u * 80);
  EXPECT_EQ(text.substr(0, got.size()), got) << "nothing typed so far is lost";
}

// A line-mode client ends a line with LF alone, others with CR LF or CR NUL: each is one Enter,
// also when the second byte of a pair comes in a later read.
TEST_F(Field, EveryFormOfEnterIsOneEnter) {
  struct Case {
    std::vector<std::string> Reads;  // typed before each field, in turn
    std::vector<std::string> Fields;
  };
  const Case cases[] = {
      {{"ab\n"}, {"ab"}},
      {{"ab\r\ncd\r"}, {"ab", "cd"}},
      {{std::string("ab\r\0cd\r", 7)}, {"ab", "cd"}},
      {{"ab\r", "\ncd\r"}, {"ab", "cd"}},
      {{"x\n\n"}, {"x", ""}},
      {{"e\n\r\n"}, {"e", ""}},
  };
  for (const Case& t : cases) {
    for (size_t i = 0; i < t.Fields.size(); ++i) {
      if (i < t.Reads.size()) Type(t.Reads[i]);
      // A field the door does not see end gives "-1" instead of waiting for ever.
      EXPECT_EQ(DoorInput({.MaxLength = 20, .Timeout = 2, .FieldFore = 15, .PromptFore = 11}),
                t.Fields[i])
          << "field " << i << " of " << ::testing::PrintToString(t.Reads);
    }
    Type("z\r");  // what is left of the last Enter is no Enter of its own
    EXPECT_EQ(DoorInput({.MaxLength = 20, .Timeout = 2, .FieldFore = 15, .PromptFore = 11}), "z")
        << ::testing::PrintToString(t.Reads);
  }
}

// A cursor report that arrives at a prompt, late for its query, is the terminal's and never the
// caller's keys, wherever it falls in the field and however the line cuts it; so is any other
// sequence, whole. The caller's own Esc key, once its wait is over, leaves what follows typed.
TEST_F(Field, ALateCursorReportIsNoKeys) {
  struct Case {
    const char* What;
    std::vector<std::string> Sends;  // each after a pause of PauseMs on the test clock
    int PauseMs;
    std::string Field;
  };
  const Case cases[] = {
      {"report before the keys", {"\x1b[24;80R12\r"}, 0, "12"},
      {"report inside the field", {"1\x1b[5;1R2\r"}, 0, "12"},
      {"report, then the theme", {"\x1b[1;1R", "7\r"}, 100, "7"},
      {"report cut by the line", {"3\x1b[2", "5;8", "0R4\r"}, 30, "34"},
      {"two reports", {"\x1b[1;1R\x1b[9999;9999R\r"}, 0, ""},
      {"Esc key, then a report", {"\x1b\x1b[3;4R7\r"}, 0, "7"},
      {"arrow key", {"\x1b[Ab\r"}, 0, "b"},
      {"a sequence of another kind", {"\x1b[1;2xy\r"}, 0, "y"},
      {"no column", {"\x1b[12R\r"}, 0, ""},
      {"cut short by Enter", {"\x1b[12;\r"}, 0, ""},
      {"Esc key, then typing", {"\x1b", "[1;1R\r"}, 600, "[1;1R"},
      {"a number too long", {"\x1b[12345;1R\r"}, 0, ""},
  };
  for (const Case& c : cases) {
    // The caller's next bytes come PauseMs after the last, ending the door's wait then when it
    // would last longer.
    size_t sent = 1;
    Type(c.Sends[0]);
    int64_t lastNs = TestClock::Count();
    TestClock::OnSleep([&](int64_t ns) {
      int64_t dueNs = lastNs + c.PauseMs * 1000000LL;
      if (sent == c.Sends.size() || dueNs > TestClock::Count() + ns) return;
      TestClock::SetCount(std::max(dueNs, TestClock::Count()));
      Type(c.Sends[sent++]);
      lastNs = TestClock::Count();
    });
    std::string got = DoorInput({.MaxLength = 20, .Timeout = 3, .FieldFore = 15, .PromptFore = 11});
    TestClock::OnSleep(nullptr);
    EXPECT_EQ(got, c.Field) << c.What;
  }
}

// With the sysop's screen the idle wait sleeps from one half minute to the next, and the status
// lines (their clock) are drawn at each: from 11:06:59 to the field's time-out at 11:08:05.
TEST_F(Field, TheStatusLinesAreDrawnAtEachHalfMinuteOfAnIdleWait) {
  PtyPair sysop;
  setenv("TERM", "xterm", 1);
  ASSERT_TRUE(ConsoleStart(sysop.Slave, sysop.Slave));
  const int32_t start = 11 * 3600 + 6 * 60 + 59;
  TestClock::SetCount(start * NsPerSecond);
  Caller.LocalMode = 1;
  Caller.LastActivity = start;
  Caller.MinutesLeft = 60, Caller.StartMinute = Caller.LogonMinute = int16_t(start / 60);
  int wakes = 0;
  TestClock::OnSleep([&](int64_t) {
    ++wakes;
    sysop.ReadNow();
  });
  EXPECT_EQ(DoorInput({.MaxLength = 5, .Timeout = 65, .FieldFore = 15}), "-1");
  TestClock::OnSleep(nullptr);
  EXPECT_EQ(ScreenRowText(ConsoleScreen(), 24).substr(74, 5), "11:08");
  EXPECT_LE(wakes, 5) << "11:07:00, 11:07:30, 11:08:00 and the time-out";
  ConsoleStop();
}

// The time of day moves a second with every reading (1000 the first): a field's time-out comes at
// once. The monotonic count stands still; sleeps take no time.
TEST_F(Field, TimeOutGivesMinusOne) {
  TestClock::Use({.SecondOfDay = 999, .StepSeconds = 1, .SleepsAdvance = false});
  Type("ab");
  EXPECT_EQ(
      DoorInput({.MaxLength = 10, .Timeout = -3, .FieldFore = 15, .PromptFore = 11, .Echo = 1}),
      "-1");
  EXPECT_EQ(Door.InputText, "-1");
}

}  // namespace

namespace {

// The time of day stands still at a chosen second, 40000 to begin with; a sleep moves the
// monotonic count on at once.
class Watch : public Field {
 protected:
  void SetUp() override {
    Field::SetUp();
    TestClock::Use({.SecondOfDay = 40000});
    Door.Options =
        DoorOptions{.ConfigurationName = "TARNLX.CFG", .Local = true};  // no drop file written
    Caller.AnsiTerminal = -1;
    Caller.ComPort = 1;
  }
  // TimeCheck after `idle` seconds without a key; true when it ended the run.
  bool EndsAfter(int32_t idle) { return EndsAt(TestClock::Second(), TestClock::Second() - idle); }
  // TimeCheck at second `now` of the day for a last key at second `last`.
  bool EndsAt(int32_t now, int32_t last) {
    TestClock::SetSecond(now);
    try {
      TimeCheck(last);
      return false;
    } catch (const RunEnded&) {
      return true;
    }
  }
};

TEST_F(Watch, InactivityEndsTheRunAfter300Seconds) {
  EXPECT_FALSE(EndsAfter(300));
  Sent();
  EXPECT_TRUE(EndsAfter(301));
  std::string sent = Sent();
  EXPECT_NE(sent.find("Keyboard timeout after 5.0 minutes . . .\x1b[0m\a"), std::string::npos)
      << sent;
  std::string local;
  for (int r = 0; r < 25; ++r) local += ScreenRowText(ConsoleScreen(), r);
  EXPECT_NE(local.find("Returning you to DOS"), std::string::npos) << "then the exit";
}

// The input wait, headless on a caller's pty, sleeps until the first second a watch acts: at
// 11:06:40 (second 40000), on the caller's 60 minutes from 11:06.
TEST_F(Watch, TheWaitEndsAtTheFirstSecondAWatchActs) {
  struct Case {
    const char* What;
    int32_t Idle, Timeout = 0;
    int16_t LocalMode = 0, MinutesLeft = 60, MinutesRemaining = 60;
    bool EachSecond = false;
    int Seconds;
  };
  const Case cases[] = {
      {.What = "the first idle re-open", .Idle = 0, .Seconds = 50},
      {.What = "inside the re-open's window, each second", .Idle = 52, .Seconds = 1},
      {.What = "the second re-open", .Idle = 60, .Seconds = 50},
      {.What = "the caller's warning a minute before the inactivity limit",
       .Idle = 200,
       .Seconds = 41},
      {.What = "a local run: no re-open, the warning", .Idle = 0, .LocalMode = 1, .Seconds = 241},
      {.What = "the caller's warning at five minutes left",
       .Idle = 0,
       .LocalMode = 1,
       .MinutesLeft = 7,
       .MinutesRemaining = 7,
       .Seconds = 80},
      {.What = "the field's time-out", .Idle = 0, .Timeout = 30, .Seconds = 31},
      {.What = "the minute that leaves under two minutes",
       .Idle = 0,
       .LocalMode = 1,
       .MinutesLeft = 3,
       .MinutesRemaining = 3,
       .Seconds = 80},
      {.What = "under two minutes, not refreshed yet: the next half minute",
       .Idle = 0,
       .LocalMode = 1,
       .MinutesLeft = 1,
       .MinutesRemaining = 3,
       .Seconds = 20},
      {.What = "the refresh just found under two minutes",
       .Idle = 0,
       .MinutesRemaining = 1,
       .Seconds = 1},
      {.What = "a field that wants each second", .Idle = 0, .EachSecond = true, .Seconds = 1},
  };
  ASSERT_FALSE(ConsoleHasTerminal());
  int32_t justNow = SecondOfDay();
  TimeCheck(justNow);  // a caller who is here: no warning of an earlier test stands
  for (const Case& t : cases) {
    Caller.LocalMode = t.LocalMode;
    Caller.MinutesLeft = t.MinutesLeft, Caller.MinutesRemaining = t.MinutesRemaining;
    Caller.StartMinute = int16_t(40000 / 60);
    WatchDue due{.LastActivity = 40000 - t.Idle,
                 .FieldEntry = 40000,
                 .FieldTimeout = t.Timeout,
                 .EachSecond = t.EachSecond};
    EXPECT_EQ(MillisecondsToNextWatch(due), t.Seconds * 1000) << t.What;
  }
}

TEST_F(Watch, TimeLimitEndsTheRunUnderTwoMinutes) {
  Caller.MinutesRemaining = 2;
  EXPECT_FALSE(EndsAfter(0));
  Caller.MinutesRemaining = 1;
  EXPECT_TRUE(EndsAfter(0));
  EXPECT_NE(Sent().find("Sorry, but your time has expired!"), std::string::npos);
}

TEST_F(Watch, IdleCallerGetsThePortReopened) {
  PortSetCarrierHandler(nullptr);
  EXPECT_FALSE(EndsAfter(52));
  EXPECT_TRUE(PortCarrierEventPending() == false);
  Type("z\r");
  EXPECT_EQ(DoorInput({.MaxLength = 5, .FieldFore = 15, .PromptFore = 11, .Echo = 1}), "z")
      << "the port works after it";
  Caller.LocalMode = 1;
  EXPECT_FALSE(EndsAfter(112)) << "a local run has no port to reopen";
}

}  // namespace

namespace {

TEST_F(Watch, IdleTimeCountsAcrossMidnight) {
  struct Case {
    int32_t Last, Now;
    bool Ends;
  };
  const Case cases[] = {
      {86350, 250, false}, {86350, 251, true},    {86399, 400, true},
      {200, 86000, true},  {86000, 86300, false}, {86000, 86301, true},
  };
  for (const Case& t : cases) EXPECT_EQ(EndsAt(t.Now, t.Last), t.Ends) << t.Last << " " << t.Now;
}

// A question that asks again after its own 30-second time-out, as the theme menu does. Each
// reading of the time of day is 11 seconds later: the question times out on its first pass,
// without waiting.
TEST_F(Watch, QuestionAskedAgainStillTimesOut) {
  TestClock::Use({.SecondOfDay = 40000, .StepSeconds = 11});
  Caller.StartMinute = Caller.LogonMinute = int16_t(TestClock::Second() / 60);
  Caller.LastActivity = TestClock::Second();
  int asked = 0;
  bool ended = false;
  while (!ended && asked < 100) {
    ++asked;
    try {
      EXPECT_EQ(DoorInput({.MaxLength = 2, .Timeout = 30, .FieldFore = 15, .Echo = 1}), "-1");
    } catch (const RunEnded&) {
      ended = true;
    }
  }
  EXPECT_TRUE(ended) << "asked " << asked << " times";
  EXPECT_GE(asked, 2) << "the question timed out and was asked again";
  EXPECT_NE(Sent().find("Keyboard timeout after 5.0 minutes"), std::string::npos);
}

// The BBS left the line cooked and echoing; the idle re-open must not give it back for a moment.
TEST_F(Watch, ReopenKeepsTheLineRaw) {
  PortClose();
  termios bbs;
  ASSERT_EQ(tcgetattr(Pty.Slave, &bbs), 0);
  bbs.c_lflag |= ECHO | ICANON | ISIG;
  bbs.c_iflag |= ICRNL;
  ASSERT_EQ(tcsetattr(Pty.Slave, TCSANOW, &bbs), 0);
  int16_t word = 0;
  PortOpen(1, word, 0, 0, 0, 3, 0);
  PortSetCarrierHandler(nullptr);
  Caller.AnsiTerminal = 0;
  Sent();
  // During the re-open's pause the test looks at the line and types on it.
  bool reopened = false;
  termios duringReopen{};
  TestClock::OnSleep([&](int64_t) {
    if (reopened) return;
    tcgetattr(Pty.Slave, &duringReopen);
    Pty.Send("\x03x\r");
    reopened = true;
  });
  EXPECT_FALSE(EndsAfter(52));
  TestClock::OnSleep(nullptr);
  ASSERT_TRUE(reopened) << "the port was re-opened";
  EXPECT_EQ(duringReopen.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(duringReopen.c_iflag & ICRNL, 0u);
  EXPECT_EQ(DoorInput({.MaxLength = 5, .FieldFore = 15, .PromptFore = 11, .Echo = 1}), "x")
      << "Ctrl-C is a byte like any other; Enter comes as CR";
  EXPECT_EQ(Sent(), "x\r\n") << "only the door's own echo";
  PortClose();
  termios after;
  ASSERT_EQ(tcgetattr(Pty.Slave, &after), 0);
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), ECHO | ICANON | ISIG)
      << "the BBS's mode at the end";
  EXPECT_TRUE(after.c_iflag & ICRNL);
}

}  // namespace
