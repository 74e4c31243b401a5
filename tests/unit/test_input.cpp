#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "remote_caller.hpp"
#include "support/console.hpp"
#include "support/dos.hpp"
#include "support/port.hpp"

namespace {

// A remote plain caller who has typed ahead; DoorInput then reads what is waiting.
class Field : public RemoteCaller {
 protected:
  void SetUp() override {
    RemoteCaller::SetUp();
    // The status lines may be redrawn during a field, and recount the time left from these.
    Caller.MinutesRemaining = Caller.MinutesLeft = 100;
    Caller.StartMinute = Caller.LogonMinute = int16_t(SecondOfDay() / 60);
    SkipInputNewLine = 0;
  }
};

TEST_F(Field, EndsOnEnterOrWhenFull) {
  Type("x");
  EXPECT_EQ(DoorInput({.MaxLength = 1, .FieldFore = 15, .EndWhenFull = 1, .PromptFore = 11}), "x")
      << "first key ends the field";
  EXPECT_EQ(Sent(), "\r\n") << "not echoed, but the line end is";
  Type("y");
  SkipInputNewLine = 1;
  EXPECT_EQ(DoorInput({.MaxLength = 1, .FieldFore = 15, .EndWhenFull = 1, .PromptFore = 11}), "y");
  EXPECT_EQ(Sent(), "") << "one line end skipped";
  EXPECT_EQ(SkipInputNewLine, 0);
  Type("abcd\r");
  EXPECT_EQ(DoorInput({.MaxLength = 3, .FieldFore = 15, .PromptFore = 11, .Echo = 1}), "abc");
  EXPECT_EQ(Sent(), "abc\a\r\n") << "the fourth key rings the bell and is dropped";
}

TEST_F(Field, EditsAndOddKeys) {
  Type("ab\bc@\x1b[A\x7f\xe9\r");
  EXPECT_EQ(
      DoorInput({.MaxLength = 20, .FieldFore = 15, .Prompt = "? ", .PromptFore = 11, .Echo = 1}),
      "ac@[");
  EXPECT_EQ(Sent(), "? ab\b \bc@[A\b \b\r\n")
      << "backspace and DEL erase; code characters echoed as they are; ESC and 233 ignored";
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

// The time of day moves a second with every reading: a field's time-out comes at once.
int32_t Tick = 1000;
int32_t RacingSecondOfDay() {
  return Tick++;
}
int64_t RealNs() {
  return 0;
}
void NoSleep(int64_t) {}
const ClockSource Racing = {RealNs, NoSleep, RacingSecondOfDay};

TEST_F(Field, TimeOutGivesMinusOne) {
  SetClockSource(&Racing);
  Type("ab");
  EXPECT_EQ(
      DoorInput({.MaxLength = 10, .Timeout = -3, .FieldFore = 15, .PromptFore = 11, .Echo = 1}),
      "-1");
  EXPECT_EQ(InputText, "-1");
}

}  // namespace

namespace {

// The clock stands still at a chosen second; sleeps take no time.
int32_t StillSecond = 40000;
int64_t StillNs = 0;
int32_t StillSecondOfDay() {
  return StillSecond;
}
int64_t StillMonotonic() {
  return StillNs;
}
void StillSleep(int64_t ns) {
  StillNs += ns;
}
const ClockSource Still = {StillMonotonic, StillSleep, StillSecondOfDay};

class Watch : public Field {
 protected:
  void SetUp() override {
    Field::SetUp();
    SetClockSource(&Still);
    DoorCommandLine = "TARNLX.CFG LOCAL";  // the exit then writes no drop file
    Caller.AnsiTerminal = -1;
    Caller.ComPort = 1;
  }
  // TimeCheck after `idle` seconds without a key; true when it ended the run.
  bool EndsAfter(int32_t idle) {
    int32_t last = StillSecond - idle;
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
