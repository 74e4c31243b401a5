// DOOR32.SYS as hosts write it, the caller's line it names, and the host figures a run holds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/getsys.hpp"
#include "drop_read.hpp"
#include "pty_pair.hpp"
#include "scratch_dir.hpp"
#include "socket_pair.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/error.hpp"
#include "support/port.hpp"
#include "test_clock.hpp"

namespace fs = std::filesystem;

namespace {

const std::string Fixtures = std::string(TARNLX_FIXTURES) + "/dropfiles/";

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Door32(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

class Door32Test : public ::testing::Test {
 protected:
  ScratchDir Scratch{ScratchDir::Enter};  // where ATRIUM.ERR goes
  const std::string Dir = Scratch.Path().string();
  PtyPair SysopTerminal;
  void SetUp() override {
    TestClock::Use(HalfPastTenNoWaits);
    SysopAtTheTerminal();
    Caller = CallerRecord{};
    unsetenv("TARNLX_COM1");
  }
  void TearDown() override {
    ConsoleStop();
    PortClose();
    PortNameDevice(1, "");
    unsetenv("TARNLX_COM1");
    SetClockSource(nullptr);
  }
  // A run that a drop file makes local is played on the door's terminal: one is there, its
  // earlier screens read away.
  void SysopAtTheTerminal() {
    setenv("TERM", "xterm", 1);
    char buf[4096];
    while (read(SysopTerminal.Master, buf, sizeof buf) > 0) {
    }
    ASSERT_TRUE(ConsoleStart(SysopTerminal.Slave, SysopTerminal.Slave));
  }
  void ReadText(const std::string& bytes, const std::string& name = "DOOR32.SYS") {
    Caller = CallerRecord{};
    Caller.DropFilePath = Scratch.Put(name, bytes);
    ReadByName(true);  // lines 1 and 2 as read, without a line looked for
  }
  // DoorStart on TARNLX.CFG naming the drop file, with the options after it; true when it
  // returned normally.
  bool StartWith(const std::string& dropName, const std::string& bytes,
                 const std::string& options = "") {
    Caller = CallerRecord{};
    std::string drop = Scratch.Put("node1/" + dropName, bytes);
    std::string cfg = Scratch.Put("TARNLX.CFG", drop + "\r\nTest BBS\r\nLIB1\r\nx\r\n");
    std::string line = cfg + (options.empty() ? "" : " " + options);
    const char* argv[] = {"tarnlx", line.c_str()};
    Door.Options = ReadDoorOptions(2, argv);
    try {
      DoorStart();
      return true;
    } catch (const RunEnded&) {
      return false;
    }
  }
  std::string LocalRow(int row) { return ScreenRowText(ConsoleScreen(), row - 1); }
};

// What the reader leaves in the record.
struct Read32 {
  std::string FullName, Alias, ConnectRate, DropBbsName;
  int16_t CommType;
  std::string CommHandle;
  int16_t ComPort, UserRecord, IsSysop;
  int32_t SecurityLevel;
  int16_t MinutesLeft, AnsiGraphics, NodeNumber;
  bool operator==(const Read32&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Read32& r) {
  return out << "{" << r.FullName << "|" << r.Alias << "|" << r.ConnectRate << "|" << r.DropBbsName
             << "|" << r.CommType << "|" << r.CommHandle << "|" << r.ComPort << "|" << r.UserRecord
             << "|" << r.IsSysop << "|" << r.SecurityLevel << "|" << r.MinutesLeft << "|"
             << r.AnsiGraphics << "|" << r.NodeNumber << "}";
}

Read32 Seen() {
  const CallerRecord& c = Caller;
  return {c.FullName,    c.Alias,        c.ConnectRate, c.DropBbsName, c.CommType,
          c.CommHandle,  c.ComPort,      c.UserRecord,  c.IsSysop,     c.SecurityLevel,
          c.MinutesLeft, c.AnsiGraphics, c.NodeNumber};
}

TEST_F(Door32Test, FixturesReadIntoTheirFields) {
  const struct {
    const char* File;
    Read32 Want;
  } cases[] = {
      {"DOOR32.SYS/bbs-sabacc-test.SYS",
       {"Test Player", "TestUser", "38400", "Test BBS", 2, "8", 1, 1, 1, 100, 90, -1, 1}},
      {"DOOR32.SYS/format-doc-example-ghostnet.SYS",
       {"James Coyle", "g00r00", "LOCAL", "Mystic 1.07", 0, "0", 0, 1, 1, 255, 58, -1, 1}},
      {"DOOR32.SYS/mystic-112-esterian.SYS",
       {"Mason Green", "mag", "38400", "Mystic 1.12 A48", 2, "664", 1, 1, 1, 10, 44, -1, 1}},
      {"DOOR32.SYS/talisman-037-ec2game.SYS",
       {"Mason Green", "Zzzzrrr", "38400", "Talisman v0.37-dev", 2, "8", 1, 1, 1, 100, 90, -1, 0}},
      {"DOOR32.SYS/talisman-051-mg-advent.SYS",
       {"Robbie Whiting", "aLPHA", "LOCAL", "Talisman v0.51-dev", 0, "0", 0, 1, 1, 100, 90, -1, 1}},
      {"bbs-written/enigma-0.5/door32.sys",
       {"Door Tester", "caller6", "115200", "Door Test Peer", 2, "-1", 1, 6, 0, 30, 546, -1, 1}},
      {"bbs-written/wwiv-5.9/door32.sys",
       {"Door Tester", "THIRDUSR", "LOCAL", "WWIV 5.9.0", 0, "4", 0, 3, 0, 10, 480, -1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    ReadText(Bytes(Fixtures + c.File));
    EXPECT_EQ(Seen(), c.Want);
    EXPECT_EQ(Caller.DropFileType, DropDoor32Sys);
    EXPECT_EQ(Caller.LocalDisplay, -1);
    EXPECT_EQ(Caller.LogonTime, "10:30");
  }
}

// The file name in any case, LF or CR LF, no last line end, blanks at the line ends.
TEST_F(Door32Test, NameCaseLineEndsAndBlanks) {
  const std::vector<std::string> lines = {"0",   "7",  "57600", "Synchronet", "4", "Ada Lovelace",
                                          "ada", "50", "30",    "1",          "3"};
  std::string crlf = Door32(lines, "\r\n");
  std::string lf = Door32(lines);
  std::string unended = lf.substr(0, lf.size() - 1);
  std::string blanks;
  for (const std::string& line : lines) blanks += line + "  \r\n";
  const std::pair<const char*, std::string> cases[] = {
      {"DOOR32.SYS", crlf}, {"door32.sys", lf}, {"Door32.Sys", unended}, {"DOOR32.SYS", blanks}};
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(StartWith(name, bytes));
    EXPECT_EQ(Caller.LocalMode, 1);
    EXPECT_EQ(Caller.DropFileType, DropDoor32Sys);
    EXPECT_EQ(Caller.FullName, "Ada Lovelace");
    EXPECT_EQ(Caller.FirstName, "Ada");
    EXPECT_EQ(Caller.Alias, "ada");
    EXPECT_EQ(Caller.CommHandle, "7");
    EXPECT_EQ(Caller.NodeNumber, 3);
    EXPECT_EQ(Caller.MinutesLeft, 30);
  }
}

TEST_F(Door32Test, EmulationGivesAnsiAndColour) {
  const std::pair<const char*, int16_t> cases[] = {{"0", 0},  {"1", -1}, {"2", 0}, {"3", -1},
                                                   {"4", -1}, {"", 0},   {"GR", 0}};
  for (const auto& [emulation, ansi] : cases) {
    SCOPED_TRACE(emulation);
    ReadText(Door32({"0", "0", "38400", "BBS", "2", "Ada", "ada", "10", "30", emulation, "1"}));
    EXPECT_EQ(Caller.AnsiGraphics, ansi);
    EXPECT_EQ(Caller.AnsiTerminal, ansi);
    EXPECT_EQ(Caller.GraphicsText, emulation);
  }
}

// The real name is the one shown and ranked; a host that gives none gives the alias.
TEST_F(Door32Test, NameIsTheRealNameElseTheAlias) {
  const struct {
    std::string Real, Alias, Shown;
  } cases[] = {{"Ada Lovelace", "ada", "Ada Lovelace"},
               {"", "ada", "ada"},
               {"", "", ""},
               {"Eve\x1b[2J", "x", "Eve [2J"},
               {"", "mal\x07lory", "mal lory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Shown);
    ReadText(Door32({"0", "0", "38400", "BBS", "2", c.Real, c.Alias, "10", "30", "1", "1"}));
    EXPECT_EQ(Caller.FullName, c.Shown);
  }
}

// A file that ends early leaves what it lacks empty, and without line 1 it says no comm type:
// never a local run.
TEST_F(Door32Test, MissingLines) {
  ReadText("2\n5\n38400\nBBS\n9\nAda Lovelace\n");
  EXPECT_EQ(Caller.FullName, "Ada Lovelace");
  EXPECT_EQ(Caller.Alias, "");
  EXPECT_EQ(Caller.SecurityLevel, 0);
  EXPECT_EQ(Caller.MinutesLeft, 0);
  EXPECT_EQ(Caller.AnsiGraphics, 0);
  EXPECT_EQ(Caller.NodeNumber, 0);
  EXPECT_EQ(Caller.CommType, 2);
  ReadText("");
  EXPECT_EQ(Caller.CommType, -1);
  EXPECT_NE(Caller.ConnectRate, "LOCAL");
}

// Comm type 0 is a caller at the BBS's own keyboard: a local run, no port opened, and at the end
// nothing written and no error shown, since a DOOR32.SYS is never written back.
TEST_F(Door32Test, CommTypeZeroIsLocalAndNothingIsWrittenAtTheEnd) {
  const std::string bytes =
      Door32({"0", "0", "38400", "BBS", "2", "Ada", "ada", "10", "30", "1", "1"});
  ASSERT_TRUE(StartWith("DOOR32.SYS", bytes));
  EXPECT_EQ(Caller.LocalMode, 1);
  EXPECT_EQ(Caller.ComPort, 0);
  const std::string drop = Dir + "/node1/DOOR32.SYS";
  auto written = fs::last_write_time(drop);
  EXPECT_THROW(DoorExit("Y"), RunEnded);
  EXPECT_EQ(Bytes(drop), bytes);
  EXPECT_EQ(fs::last_write_time(drop), written);
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir + "/node1"), fs::directory_iterator()), 1);
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(LocalRow(row).find("Error writing System File!!"), std::string::npos) << row;
  EXPECT_FALSE(fs::exists(Dir + "/ATRIUM.ERR"));
}

// The lines of a CR LF file, some of them replaced (1-based).
std::string Changed(const std::string& bytes, const std::map<int, std::string>& changes) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  for (const auto& [line, text] : changes) lines[size_t(line - 1)] = text;
  return Door32(lines, "\r\n");
}

// The line of a written CR LF file (1-based).
std::string LineOf(const std::string& path, int line) {
  std::istringstream in(Bytes(path));
  std::string text;
  for (int i = 0; i < line && std::getline(in, text); ++i) {
  }
  return text.substr(0, text.find('\r'));
}

// Any format's minutes left and security level, held for the run; the status line shows them
// in their places, and the write-back gives the BBS its own minutes less those used.
TEST_F(Door32Test, HostFiguresAreHeldForTheRun) {
  const std::string doorSys =
      Door32({"COM0:", "38400", "8", "1", "38400", "Y", "N", "N", "N", "Ada Lovelace", "Leeds", "1",
              "2", "pw", "LEVEL", "3", "01/01/99", "60", "MINUTES"},
             "\r\n");
  const std::string door32 =
      Door32({"0", "0", "38400", "BBS", "2", "Ada Lovelace", "ada", "LEVEL", "MINUTES", "1", "1"});
  const std::string sfDoors = Bytes(Fixtures + "written-from-format/SFDOORS-local-32line.DAT");
  const std::string triBbs = Bytes(Fixtures + "written-from-format/TRIBBS-local-18line.SYS");
  const struct {
    const char* Name;
    std::string Bytes;
    int MinutesLine, LevelLine;  // 0: the format is not written back
  } formats[] = {{"DOOR.SYS", doorSys, 19, 15},
                 {"DOOR32.SYS", door32, 0, 0},
                 {"SFDOORS.DAT", sfDoors, 7, 11},
                 {"TRIBBS.SYS", triBbs, 7, 4}};
  const struct {
    const char *Minutes, *Level;
    int16_t HeldMinutes;
    int32_t HeldLevel;
    const char *Shown, *WrittenMinutes, *Security;
  } values[] = {
      {"45", "100", 45, 100, "  45", "45", "Sec(100)=100"},
      {"1440", "65535", 1440, 65535, "1440", "1440", "Sec(0)=65535"},
      {"9999", "255", 1440, 255, "1440", "9999", "Sec(255)=255"},  // a week's time bank, or seconds
      {"99999", "99999", 1440, 65535, "1440", "99999", "Sec(0)=65535"},
      {"-5", "-3", 0, 0, "   0", "-5", "Sec(0)=0    "},
  };
  for (const auto& f : formats)
    for (const auto& v : values) {
      SCOPED_TRACE(std::string(f.Name) + " " + v.Minutes + " " + v.Level);
      std::string bytes = f.Bytes;
      if (f.MinutesLine != 0) {
        bytes = Changed(bytes, {{f.MinutesLine, v.Minutes}, {f.LevelLine, v.Level}});
      } else {
        bytes.replace(bytes.find("MINUTES"), 7, v.Minutes);
        bytes.replace(bytes.find("LEVEL"), 5, v.Level);
      }
      SysopAtTheTerminal();
      ASSERT_TRUE(StartWith(f.Name, bytes));
      EXPECT_EQ(Caller.MinutesLeft, v.HeldMinutes);
      EXPECT_EQ(Caller.SecurityLevel, v.HeldLevel);
      EXPECT_EQ(LocalRow(25).substr(14, 12), v.Security);
      EXPECT_EQ(LocalRow(25).substr(69, 4), v.Shown);
      EXPECT_THROW(DoorExit("N"), RunEnded);
      if (f.MinutesLine == 0) continue;
      const std::string drop = Dir + "/node1/" + f.Name;
      EXPECT_EQ(LineOf(drop, f.MinutesLine), v.WrittenMinutes);
      // Held for the run, not changed by it: the level goes back as the BBS wrote it.
      EXPECT_EQ(LineOf(drop, f.LevelLine), v.Level);
    }
}

// The status lines count the time every half minute; the drop file written back counts it up
// to the exit, so the BBS never gets back minutes the caller has used.
TEST_F(Door32Test, WrittenMinutesCountUpToTheExit) {
  // The time of day moves only when the test moves it.
  TestClock::SetSecond(HalfPastTen);
  const std::string doorSys =
      Door32({"COM0:", "38400", "8", "1", "38400", "Y", "N", "N", "N", "Ada Lovelace", "Leeds", "1",
              "2", "pw", "10", "3", "01/01/99", "60", "60"},
             "\r\n");
  ASSERT_TRUE(StartWith("DOOR.SYS", doorSys));
  // Two minutes and a half since the status lines last counted.
  TestClock::SetSecond(TestClock::Second() + 150);
  EXPECT_THROW(DoorExit("N"), RunEnded);
  EXPECT_EQ(LineOf(Dir + "/node1/DOOR.SYS", 19), "58");
}

// Whatever the BBS's logon time and the sysop's time keys make of them, the status line's
// figures stay in their four places and never show a minus.
TEST_F(Door32Test, StatusLineFiguresStayInTheirPlaces) {
  const struct {
    int16_t LogonMinute, MinutesLeft, MinutesAdjust;
    const char *Call, *Left;
  } cases[] = {
      {600, 60, 0, "  30", "  60"},         // logged on at 10:00
      {6039, 60, 0, " 351", "  60"},        // "99:99": 100:39, a minute of no day
      {-300, 60, 0, " 930", "  60"},        // before midnight, as the minute arithmetic has it
      {600, 1440, -20000, "  30", "9999"},  // the sysop gave more than four places hold
      {600, 10, 50, "  30", "   0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.LogonMinute);
    Caller = CallerRecord{};
    Caller.LocalDisplay = -1;
    Caller.StartMinute = 630;
    Caller.LogonMinute = c.LogonMinute;
    Caller.MinutesLeft = c.MinutesLeft;
    Caller.MinutesAdjust = c.MinutesAdjust;
    StatusLine();
    EXPECT_GE(Caller.CallMinutes, 0);
    EXPECT_LT(Caller.CallMinutes, 1440);
    EXPECT_EQ(LocalRow(24).substr(69, 4), c.Call);
    EXPECT_EQ(LocalRow(25).substr(69, 4), c.Left);
  }
}

// Where the caller's line went after a start: the bytes a send reaches.
enum class LineWent { Local, Stdio, Socket, Pty };

// The DOOR32.SYS quirks of the hosts: the sysop's setting (/FD, TARNLX_COM1) wins over lines 1 and
// 2, and a line 2 that names no descriptor the BBS left open is the port error, never a local
// run. Standard input and output are a socket pair of the test's own meanwhile.
TEST_F(Door32Test, HostQuirksOfLinesOneAndTwo) {
  const struct {
    const char* What;
    const char *Type, *Handle, *Options;
    bool Setting;  // TARNLX_COM1=fd:<the socket>
    LineWent Went;
    int ErrorLine;  // 0: the run starts
  } cases[] = {
      {"socket named by line 2", "2", "SOCK", "", false, LineWent::Socket, 0},
      {"serial line already open", "1", "PTY", "", false, LineWent::Pty, 0},
      {"always 2 and -1, with /FD", "2", "-1", "/FD", false, LineWent::Stdio, 0},
      {"always 2 and -1, no /FD", "2", "-1", "", false, LineWent::Local, 2},
      {"/FD wins over a socket", "2", "SOCK", "/fd", false, LineWent::Stdio, 0},
      {"0 for a remote caller, with TARNLX_COM1", "0", "SOCK", "", true, LineWent::Socket, 0},
      {"0 for a remote caller, with /FD", "0", "SOCK", "/FD", false, LineWent::Stdio, 0},
      {"0 without a setting", "0", "SOCK", "", false, LineWent::Local, 0},
      {"handle 0 is standard input", "2", "0", "", false, LineWent::Stdio, 0},
      {"handle not open", "2", "987", "", false, LineWent::Local, 2},
      {"handle no number", "2", "COM1", "", false, LineWent::Local, 2},
      {"handle missing", "2", "", "", false, LineWent::Local, 2},
      {"no comm type", "telnet", "SOCK", "", false, LineWent::Local, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    SocketPair socket, stdio;
    PtyPair pty;
    std::string handle = c.Handle;
    if (handle == "SOCK") handle = std::to_string(socket.Door);
    if (handle == "PTY") handle = std::to_string(pty.Slave);
    if (c.Setting) setenv("TARNLX_COM1", ("fd:" + std::to_string(socket.Door)).c_str(), 1);
    SysopAtTheTerminal();
    fs::remove(Dir + "/ATRIUM.ERR");
    int savedIn = dup(0), savedOut = dup(1);
    dup2(stdio.Door, 0);
    dup2(stdio.Door, 1);
    bool started =
        StartWith("DOOR32.SYS",
                  Door32({c.Type, handle, "38400", "BBS", "2", "Ada", "ada", "10", "30", "1", "1"}),
                  c.Options);
    PortSendString("hi");
    PortFlushOutput();
    termios line{};
    bool ptyRaw = tcgetattr(pty.Slave, &line) == 0 && !(line.c_lflag & (ECHO | ICANON));
    const std::string onStdio = stdio.Receive(2, 4, 5), onSocket = socket.Receive(2, 4, 5),
                      onPty = pty.Receive(2, 20);
    stdio.ClosePeer(), socket.ClosePeer(), pty.CloseMaster();  // no linger for a gone caller
    PortClose();
    dup2(savedIn, 0);
    dup2(savedOut, 1);
    close(savedIn);
    close(savedOut);
    unsetenv("TARNLX_COM1");
    PortNameDevice(1, "");

    EXPECT_EQ(started, c.ErrorLine == 0);
    if (started) {
      EXPECT_EQ(Caller.LocalMode, c.Went == LineWent::Local ? 1 : 0);
    }
    EXPECT_EQ(onStdio, c.Went == LineWent::Stdio ? "hi" : "");
    EXPECT_EQ(onSocket, c.Went == LineWent::Socket ? "hi" : "");
    EXPECT_EQ(onPty, c.Went == LineWent::Pty ? "hi" : "");
    EXPECT_EQ(ptyRaw, c.Went == LineWent::Pty) << "a tty handed over is put in raw mode";
    if (c.ErrorLine == 0) {
      EXPECT_FALSE(fs::exists(Dir + "/ATRIUM.ERR"));
      continue;
    }
    const std::string where = Dir + "/node1/DOOR32.SYS:" + std::to_string(c.ErrorLine) + ": ";
    EXPECT_NE((LocalRow(22) + LocalRow(23)).find(where), std::string::npos)
        << LocalRow(22) << LocalRow(23);
    EXPECT_EQ(LocalRow(20).substr(19, 18), "Device unavailable");
    EXPECT_NE(Bytes(Dir + "/ATRIUM.ERR").find("ERROR #  68  in Line 14"), std::string::npos);
  }
}

}  // namespace
