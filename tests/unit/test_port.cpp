#include "support/port.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "pty_pair.hpp"
#include "socket_pair.hpp"
#include "support/error.hpp"
#include "support/signals.hpp"
#include "test_clock.hpp"

namespace {

int HandlerRuns = 0;
void CountRun() {
  ++HandlerRuns;
}

// The port on the test clock (the machine's time of day): its timed waits take no real time.
class PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PortClose();
    TestClock::Use({.Day = TimeOfDay::Machine});
    SignalResetForTest();
    HandlerRuns = 0;
    PortSetSendWaitHandler(nullptr);
    PortSetCarrierHandler(CountRun);
    PortEnableCarrierEvent(true);
  }
  void TearDown() override {
    PortClose();
    unsetenv("TARNLX_COM1");
    SignalResetForTest();
    SetClockSource(nullptr);
  }
  // Opens COM1 on the given device name, as the door does.
  static void OpenCom1(const std::string& device) {
    setenv("TARNLX_COM1", device.c_str(), 1);
    int16_t word = 0;
    PortOpen(1, word, 0, 0, 0, 3, 0);
  }
  // Every byte the port has received within ms.
  static std::string ReadAll(int ms = 1000) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      while (PortCharReady()) got += char(PortReadChar());
      if (!got.empty() && !PortCharReady()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!PortCharReady()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
  }
};

TEST_F(PortTest, InactiveDriverDropsSendsAndAnswersZero) {
  for (int16_t port : {-1, 0}) {  // -1: never opened; 0: opened as port 0
    if (port == 0) {
      int16_t word = 0;
      PortOpen(0, word, 0, 0, 0, 3, 0);
    }
    PortSendString("dropped");
    EXPECT_EQ(PortCharReady(), 0);
    EXPECT_EQ(PortReadChar(), 0);
    EXPECT_EQ(PortCarrierLost(), 0);
    EXPECT_EQ(PortInputFd(), -1);
  }
}

TEST_F(PortTest, DevicePathCarriesRawBytesBothWays) {
  PtyPair pty;
  OpenCom1(pty.SlaveName);
  EXPECT_EQ(PortReadChar(), 0) << "nothing waiting reads as 0 without blocking";
  pty.Send(std::string("a\r\n\x03\x1a\xff", 6));
  EXPECT_EQ(ReadAll(), std::string("a\r\n\x03\x1a\xff", 6)) << "no translation, no signals";
  PortSendString(std::string("hi\n\0\xb3", 5));
  PortFlushOutput();
  EXPECT_EQ(pty.Receive(5), std::string("hi\n\0\xb3", 5)) << "no output processing";
  EXPECT_EQ(pty.Receive(1, 200), "") << "the door's input is not echoed";
  EXPECT_EQ(PortCarrierLost(), 0);

  termios t;
  ASSERT_EQ(tcgetattr(pty.Slave, &t), 0);
  EXPECT_FALSE(t.c_cflag & HUPCL) << "closing must not hang up";
  EXPECT_TRUE(t.c_iflag & IXON) << "flow 3 includes XON/XOFF";
}

TEST_F(PortTest, PurgeDiscardsWaitingBytes) {
  PtyPair pty;
  OpenCom1(pty.SlaveName);
  pty.Send("stale");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PortPurgeInput();
  EXPECT_EQ(PortCharReady(), 0);
  pty.Send("x");
  EXPECT_EQ(ReadAll(), "x");
}

TEST_F(PortTest, OtherEndClosingIsCarrierLostAndRunsTheHandlerOnce) {
  PtyPair pty;
  OpenCom1(pty.SlaveName);
  pty.Send("z");
  pty.CloseMaster();
  EXPECT_EQ(PortCharReady(), 0) << "no byte is offered once the carrier is gone";
  EXPECT_NE(PortCarrierLost(), 0);
  EXPECT_TRUE(PortCarrierEventPending());
  EXPECT_EQ(HandlerRuns, 0) << "the driver only records the loss";
  PortRunCarrierEvent();
  PortSendString("more");
  PortRunCarrierEvent();
  EXPECT_EQ(HandlerRuns, 1);
}

TEST_F(PortTest, DisabledEventWaitsForItsSafePoint) {
  PtyPair pty;
  OpenCom1(pty.SlaveName);
  PortEnableCarrierEvent(false);
  pty.CloseMaster();
  EXPECT_NE(PortCarrierLost(), 0);
  PortRunCarrierEvent();
  EXPECT_EQ(HandlerRuns, 0);
  PortEnableCarrierEvent(true);
  PortRunCarrierEvent();
  EXPECT_EQ(HandlerRuns, 1);
}

TEST_F(PortTest, SendNeverHangsOnALostCaller) {
  PtyPair pty;
  OpenCom1(pty.SlaveName);
  std::string big(4 << 20, 'x');  // far more than the pty holds: the send has to wait
  std::thread hangUp([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pty.CloseMaster();
  });
  auto start = std::chrono::steady_clock::now();
  PortSendString(big);
  hangUp.join();
  PortSendString(big);  // and once more after the loss
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_TRUE(PortCarrierEventPending());
}

TEST_F(PortTest, HangupAndTerminationSignalsAreCarrierLost) {
  for (int sig : {SIGHUP, SIGTERM}) {
    PtyPair pty;
    OpenCom1(pty.SlaveName);
    ASSERT_EQ(PortCarrierLost(), 0);
    raise(sig);
    EXPECT_NE(PortCarrierLost(), 0) << "signal " << sig;
    PortClose();
    SignalResetForTest();
  }
}

TEST_F(PortTest, InheritedDescriptorIsKeptAndGivenBack) {
  PtyPair pty;
  termios before;
  ASSERT_EQ(tcgetattr(pty.Slave, &before), 0);
  OpenCom1("fd:" + std::to_string(pty.Slave));
  pty.Send("k");
  EXPECT_EQ(ReadAll(), "k");
  PortSendString("ok");
  PortFlushOutput();
  EXPECT_EQ(pty.Receive(2), "ok");
  PortClose();
  termios after;
  ASSERT_EQ(tcgetattr(pty.Slave, &after), 0) << "the BBS's descriptor stays open";
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(fcntl(pty.Slave, F_GETFL) & O_NONBLOCK, 0);
}

// What the close runs once the line is given back (the run's error lines) finds the BBS's modes
// again (no raw terminal, no bare line feeds), while the line is still open for the host's last
// read after it.
int CloseSlave = -1;
termios ModesAtCallback{};
bool OpenAtCallback = false;

TEST_F(PortTest, CloseRunsItsCallbackOnTheModesGivenBack) {
  PtyPair pty;
  termios before;
  ASSERT_EQ(tcgetattr(pty.Slave, &before), 0);
  CloseSlave = pty.Slave;
  OpenCom1("fd:" + std::to_string(pty.Slave));
  PortSendString("bye");
  PortClose(+[] {
    tcgetattr(CloseSlave, &ModesAtCallback);
    OpenAtCallback = PortInputFd() >= 0;
  });
  EXPECT_EQ(ModesAtCallback.c_lflag, before.c_lflag);
  EXPECT_EQ(ModesAtCallback.c_oflag, before.c_oflag);
  EXPECT_TRUE(OpenAtCallback) << "the line is let go only after it";
  EXPECT_EQ(pty.Receive(3), "bye");
  EXPECT_EQ(PortInputFd(), -1);
}

TEST_F(PortTest, StdioIsTheFossilPort) {
  PtyPair pty;
  int savedIn = dup(0), savedOut = dup(1);
  dup2(pty.Slave, 0);
  dup2(pty.Slave, 1);
  int16_t word = 0;
  PortOpen(2, word, 0, 0, 0, 3, 1);
  pty.Send("s");
  std::string got = ReadAll();
  PortSendString("out");
  PortFlushOutput();
  std::string sent = pty.Receive(3);
  termios raw;
  tcgetattr(0, &raw);
  PortClose();
  termios restored;
  tcgetattr(0, &restored);
  dup2(savedIn, 0);
  dup2(savedOut, 1);
  close(savedIn);
  close(savedOut);
  EXPECT_EQ(word, FossilSignature);
  EXPECT_EQ(got, "s");
  EXPECT_EQ(sent, "out");
  EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON));
  EXPECT_TRUE(restored.c_lflag & ECHO) << "the terminal is given back as it was";
}

// The BBS leaves the line cooked and echoing; a re-open during the run must keep it raw, and keep
// what the caller typed, whether the door opens the device itself or was handed a descriptor.
TEST_F(PortTest, ReopenKeepsTheLineRawAndTheBytes) {
  for (bool handedOver : {false, true}) {
    SCOPED_TRACE(handedOver ? "fd:N" : "device path");
    PtyPair pty;
    termios bbs;
    ASSERT_EQ(tcgetattr(pty.Slave, &bbs), 0);
    bbs.c_lflag |= ECHO | ICANON | ISIG;
    bbs.c_iflag |= ICRNL;
    ASSERT_EQ(tcsetattr(pty.Slave, TCSANOW, &bbs), 0);
    std::string device = handedOver ? "fd:" + std::to_string(pty.Slave) : pty.SlaveName;
    OpenCom1(device);
    pty.Send("a");
    ASSERT_NE(PortCharReady(), 0);  // taken into the driver's buffer
    PortCloseForReopen();
    termios between;
    ASSERT_EQ(tcgetattr(pty.Slave, &between), 0);
    EXPECT_EQ(between.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(between.c_iflag & ICRNL, 0u);
    pty.Send("\x03\r");
    OpenCom1(device);
    EXPECT_EQ(ReadAll(), "a\x03\r");
    EXPECT_EQ(pty.Receive(1, 200), "") << "nothing echoed by the kernel";
    PortClose();
    termios after;
    ASSERT_EQ(tcgetattr(pty.Slave, &after), 0);
    EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), ECHO | ICANON | ISIG);
    EXPECT_TRUE(after.c_iflag & ICRNL);
  }
}

// The watch of a send held by the caller's XOFF: it runs while the send waits and may end it.
struct WatchStop {};
int32_t WatchedStall = -1;
void StopOnFirstWatch(int32_t stalledSeconds) {
  WatchedStall = stalledSeconds;
  throw WatchStop{};
}

TEST_F(PortTest, HeldSendRunsItsWatchAndDropsWhatTheLineRefuses) {
  PtyPair pty;
  OpenCom1(pty.SlaveName);
  pty.Send("\x13");  // XOFF, and never XON
  PortCharReady();
  PortSetSendWaitHandler(StopOnFirstWatch);
  PortSendString("held");
  EXPECT_THROW(PortFlushOutput(), WatchStop);
  EXPECT_GE(WatchedStall, 0);
  PortDropUndeliverable();
  WatchedStall = -1;
  PortSendString("dropped");
  PortFlushOutput();  // the watch would throw if this waited
  EXPECT_EQ(WatchedStall, -1);
  EXPECT_FALSE(PortCarrierEventPending()) << "a held line is not a lost caller";
  pty.Send("\x11");
  PortCharReady();
  PortSendString("after");
  PortFlushOutput();
  EXPECT_EQ(pty.Receive(5).substr(0, 5), "after") << "nothing of the held sends is left over";
}

// A watch that gives a held send a few seconds, then ends it.
void StopAfterFiveSeconds(int32_t stalledSeconds) {
  if (stalledSeconds >= 5) throw WatchStop{};
}

// The caller's XOFF holds the door's output; the caller then types more than the line's input
// queue holds, and sends XON. On the pty as a host leaves it (cooked, IXON), opened by name or
// handed over: the door reads on while its output is held, so the XON arrives, the whole output
// goes, and every byte typed is there to be read.
TEST_F(PortTest, HeldOutputReadsOnSoTheXonArrives) {
  TestClock::Use({.Day = TimeOfDay::Machine, .RealTime = true});  // the caller is a thread
  for (bool handedOver : {false, true}) {
    SCOPED_TRACE(handedOver ? "fd:N" : "device path");
    PtyPair pty;
    termios host;
    ASSERT_EQ(tcgetattr(pty.Slave, &host), 0);
    host.c_lflag |= ECHO | ICANON | ISIG;
    host.c_iflag |= ICRNL | IXON;
    ASSERT_EQ(tcsetattr(pty.Slave, TCSANOW, &host), 0);
    OpenCom1(handedOver ? "fd:" + std::to_string(pty.Slave) : pty.SlaveName);
    pty.Send("\x13");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(PortCharReady(), 0) << "the XOFF is the line's, not a key";
    const std::string screen(256 * 1024, 'x');  // far more than the pty holds
    const std::string typed(16 * 1024, 'a');
    bool allTyped = false;
    size_t shown = 0;
    std::thread caller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the send is held by now
      std::string_view rest = typed;
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
      while (!rest.empty() && std::chrono::steady_clock::now() < end) {
        ssize_t n = write(pty.Master, rest.data(), rest.size());
        if (n > 0)
          rest.remove_prefix(size_t(n));
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      allTyped = rest.empty();
      pty.Send("\x11");
      std::string got = pty.Receive(screen.size(), 5000);
      shown = size_t(std::count(got.begin(), got.end(), 'x'));  // the line's own XOFF/XON aside
    });
    PortSetSendWaitHandler(StopAfterFiveSeconds);
    bool sent = true;
    try {
      PortSendString(screen);  // more than a screenful: it goes at once
      PortFlushOutput();
    } catch (const WatchStop&) {
      sent = false;
    }
    caller.join();
    EXPECT_TRUE(allTyped) << "the line's input queue filled: the caller could type no more";
    EXPECT_TRUE(sent) << "the XON never arrived";
    EXPECT_EQ(shown, screen.size());
    size_t read = 0;
    while (PortCharReady() && PortReadChar() == 'a') ++read;
    EXPECT_EQ(read, typed.size());
    EXPECT_FALSE(PortCarrierEventPending());
    PortDropUndeliverable();  // whatever a failed run left held is not waited for
    PortClose();
    PortSetSendWaitHandler(nullptr);
  }
}

TEST_F(PortTest, UnopenableDeviceIsError68) {
  PtyPair pty;
  std::string closedFd = "fd:" + std::to_string(pty.Slave + 1000);
  for (const std::string& device :
       {std::string("/nonexistent/ttyS9"), std::string("fd:"), std::string("fd:7x"), closedFd}) {
    try {
      OpenCom1(device);
      ADD_FAILURE() << device << " opened";
    } catch (const DoorError& e) {
      EXPECT_EQ(CodeNumber(e.Code), 68) << device;
    }
    EXPECT_EQ(PortCharReady(), 0);
  }
}

// A socket carries the caller's bytes as they are, both ways (255 and telnet commands too), and
// is the BBS's own connection afterwards: still open, blocking again, never shut down.
TEST_F(PortTest, HandedOverSocketCarriesBytesAsTheyAre) {
  TcpPair tcp;
  ASSERT_GE(tcp.Door, 0);
  OpenCom1("fd:" + std::to_string(tcp.Door));
  const std::string in(
      "\xff\xfb\x01"
      "ab\r\0\xff\xff",
      9);
  ASSERT_EQ(write(tcp.Peer, in.data(), in.size()), ssize_t(in.size()));
  EXPECT_EQ(ReadAll(), in);
  PortSendString(std::string("\xff\x00x\r\n", 5));
  PortFlushOutput();
  EXPECT_EQ(tcp.Receive(5, 100, 20), std::string("\xff\x00x\r\n", 5));
  EXPECT_EQ(PortCarrierLost(), 0);
  PortClose();
  EXPECT_EQ(fcntl(tcp.Door, F_GETFL) & O_NONBLOCK, 0) << "given back as the BBS left it";
  ASSERT_EQ(write(tcp.Door, "host", 4), 4) << "the BBS's connection is still there";
  EXPECT_EQ(tcp.Receive(4, 100, 20), "host");
  ASSERT_EQ(write(tcp.Peer, "back", 4), 4);
  char back[4];
  EXPECT_EQ(read(tcp.Door, back, 4), 4) << "and still reads what the caller sends";
}

// However the caller leaves, the carrier is lost at once, and sends on the dead connection never
// raise a SIGPIPE that would kill the door (whatever the disposition it was started with).
TEST_F(PortTest, CallerLeavingTheSocketIsCarrierLost) {
  enum class Leaves { Closes, ShutsDownWriting, Resets };
  for (Leaves how : {Leaves::Closes, Leaves::ShutsDownWriting, Leaves::Resets}) {
    SCOPED_TRACE(int(how));
    TcpPair tcp;
    ASSERT_GE(tcp.Door, 0);
    OpenCom1("fd:" + std::to_string(tcp.Door));
    ASSERT_EQ(PortCarrierLost(), 0);
    if (how == Leaves::ShutsDownWriting) shutdown(tcp.Peer, SHUT_WR);
    if (how == Leaves::Resets) {
      linger now{1, 0};
      setsockopt(tcp.Peer, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    if (how != Leaves::ShutsDownWriting) tcp.ClosePeer();
    signal(SIGPIPE, SIG_DFL);
    for (int i = 0; i < 20; ++i) {
      PortSendString("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    signal(SIGPIPE, SIG_IGN);
    EXPECT_NE(PortCarrierLost(), 0);
    EXPECT_TRUE(PortCarrierEventPending());
    EXPECT_EQ(PortCharReady(), 0);
    PortClose();
    EXPECT_GE(fcntl(tcp.Door, F_GETFD), 0) << "the door never closes the BBS's descriptor";
    PortSetCarrierHandler(CountRun);
    PortEnableCarrierEvent(true);
  }
}

}  // namespace
