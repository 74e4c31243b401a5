// Test fixtures: a remote caller on COM1 (a pty the test types on and reads from), and a scratch
// directory to run in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "pty_pair.hpp"
#include "scratch_dir.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/port.hpp"
#include "test_clock.hpp"

// The door has a remote caller on COM1 and a headless local screen; the record is fresh. The
// clock is the test clock, started at the machine's time of day, whose seconds of the day follow
// its monotonic count: a timed wait (the input's, the port's at its close) takes no real time.
class RemoteCaller : public ::testing::Test {
 protected:
  PtyPair Pty;
  void SetUp() override {
    TestClock::Use(
        {.Day = TimeOfDay::FromMonotonic, .MonotonicNs = MachineSecondOfDay() * NsPerSecond});
    setenv("TARNLX_COM1", Pty.SlaveName.c_str(), 1);
    int16_t word = 0;
    PortOpen(1, word, 0, 0, 0, 3, 0);
    ConsoleStartHeadless();
    Caller = CallerRecord{};
    Caller.LocalDisplay = -1;
    Caller.CursorRow = 5, Caller.CursorCol = 1;
    Door.SysopOwnsTerminal = true;  // the caller is on a line of their own
  }
  void TearDown() override {
    PortClose();
    PortSetSendWaitHandler(nullptr);  // a door run installs its own
    unsetenv("TARNLX_COM1");
    SetClockSource(nullptr);
  }
  // Types keys and waits until the port has them all, so one DoorInput sees them at once.
  void Type(const std::string& keys) { Pty.SendAndWait(keys); }
  // What the door has sent to the caller since the last look; what it queued goes out first, as
  // at the door's next wait.
  std::string Sent() {
    PortFlushOutput();
    return Pty.ReadNow();
  }
};

// The test runs in a fresh directory of its own, removed afterwards.
class ScratchDirectory : public ::testing::Test {
 protected:
  ScratchDir Scratch{ScratchDir::Enter};
  void SetUp() override {
    Caller = CallerRecord{};
    ConsoleStartHeadless();
  }
};
