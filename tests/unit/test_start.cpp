/*
 * Runs the door's start-up from a command line through the configuration file and the drop file,
 * and checks what ends up in the global Caller record, on the sysop's screen and in ATRIUM.ERR.
 * StartWith parses the line into Door.Options and calls DoorStart; ReadDoorOptions is also tested
 * alone, without a start. The tests write their configuration and drop files into a scratch
 * directory, mostly with callers on the local side, so no serial port is needed. Caller, Door, the
 * console and the environment are shared by the whole process, so loops over cases reset Caller
 * before a start, and TearDown stops the console and removes the variables.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "pty_pair.hpp"
#include "scratch_dir.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "test_clock.hpp"

namespace fs = std::filesystem;

namespace {

// Fixture with a scratch directory and a pseudo-terminal for the sysop's side. The terminal is a
// member, so it is still open when TearDown stops the console that draws on it.
class Start : public ::testing::Test {
 protected:
  ScratchDir Scratch{ScratchDir::Enter};  // where ATRIUM.ERR goes
  // Initialized from Scratch, so it has to stay declared after it.
  const std::string Dir = Scratch.Path().string();
  PtyPair SysopTerminal;
  void SetUp() override {
    // Sleeps that take no time, so the start-up's pauses do not slow the tests; the machine's
    // time of day.
    TestClock::Use({.Day = TimeOfDay::Machine});
    // A run that a drop file makes local is played on the door's terminal: one is there.
    setenv("TERM", "xterm", 1);
    // TERM has to be set before this, since curses looks up the terminal type when it starts. A
    // failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(ConsoleStart(SysopTerminal.Slave, SysopTerminal.Slave));
    // The record is global: without this a test would start with the caller of the one before.
    Caller = CallerRecord{};
  }
  void TearDown() override {
    ConsoleStop();
    SetClockSource(nullptr);
    // Done here and not in the tests, so that a test which stops early at an ASSERT leaves no
    // variable for the next.
    for (const char* v : {"IRQ", "PCBDRIVE", "PCBDIR"}) unsetenv(v);
  }
  // DoorStart with a command line as the BBS gives it; true when it returned normally.
  bool StartWith(const std::string& commandLine) {
    // The whole line goes in as one argument after the program name, so ReadDoorOptions has to
    // split the words itself.
    const char* argv[] = {"tarnlx", commandLine.c_str()};
    Door.Options = ReadDoorOptions(2, argv);
    try {
      DoorStart();
      return true;
    } catch (const RunEnded&) {
      // Only RunEnded becomes false. A DoorError passes through to the test, and
      // ConfigurationFileErrorsGoToTheTrap relies on that.
      return false;
    }
  }
  // Rows count from 1 as on the screen, while ScreenRowText counts from 0: LocalRow(24) reads row
  // index 23.
  std::string LocalRow(int row) { return ScreenRowText(ConsoleScreen(), row - 1); }
  // Joins the 25 rows with line breaks, so a search finds a text only when it stands whole within
  // one row.
  std::string LocalScreen() {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += LocalRow(r) + "\n";
    return all;
  }
};

// Ten lines: COM0: on the first makes the run local, and the tenth is the caller's name.
const std::string LocalCallerDoorSys =
    "COM0:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nN\r\nN\r\nAda Lovelace\r\n";

TEST_F(Start, CommandLineOptions) {
  // Set for all the cases, so that an IRQ of 7 may come only from the line that holds %IRQ%; the
  // lines without an IRQ option must still give 0.
  setenv("IRQ", "7", 1);
  const struct {
    const char* Line;
    int16_t Irq, Fossil;
  } cases[] = {
      {"TARNLX.CFG /5 LOCAL", 5, 0},
      {"TARNLX.CFG /12 LOCAL", 12, 0},
      {"C:/DOORS/TARNLX.CFG /5 LOCAL", 5, 0},  // the path's own "/" is no option
      {"C:/5/TARNLX.CFG LOCAL", 0, 0},
      {"TARNLX.CFG %IRQ% /FD LOCAL", 7, 1},
      {"TARNLX.CFG /FD /12 LOCAL", 12, 1},
      {"tarnlx.cfg /fd local", 0, 1},
      {"TARNLX.CFG /FDX /FD.CFG LOCAL", 0, 0},
      {"TARNLX.CFG LOCAL", 0, 0},
      {"LOCAL", 0, 0},
  };
  for (const auto& c : cases) {
    // Otherwise the IRQ 5 of one case could still stand in the next, which expects 0.
    Caller = CallerRecord{};
    ASSERT_TRUE(StartWith(c.Line)) << c.Line;
    EXPECT_EQ(Caller.PortIrq, c.Irq) << c.Line;
    EXPECT_EQ(Caller.UseFossil, c.Fossil) << c.Line;
  }
}

// The command line as the BBS passes it, word by word, into the one options record.
TEST(DoorOptionsTest, ArgvInOptionsOut) {
  setenv("IRQ", "7", 1);
  // Words may come as separate arguments or several in one. The name is upper-cased, options match
  // in either case, and near misses such as /FDX and LOCALS set nothing. After %irq% has given 7,
  // a later /3 does not change it. RESET counts only when it is the sole word: with an X behind
  // it, it is just a name.
  const struct {
    std::vector<const char*> Argv;
    const char* Name;
    bool Local, Fossil, Telnet, Utf8, Detect;
    int16_t Irq;
    bool Reset;
  } cases[] = {
      {{"TARNLX.CFG", "/5", "local"}, "TARNLX.CFG", true, false, false, false, false, 5, false},
      {{"/usr/local/bbs/tarnlx.cfg"},
       "/USR/LOCAL/BBS/TARNLX.CFG",
       false,
       false,
       false,
       false,
       false,
       0,
       false},
      {{"/srv/fdoors/Tarnlx.Cfg", "/fd", "/Telnet"},
       "/SRV/FDOORS/TARNLX.CFG",
       false,
       true,
       true,
       false,
       false,
       0,
       false},
      {{"C:/DOORS/TARNLX.CFG /12 /UTF8 /detect"},
       "C:/DOORS/TARNLX.CFG",
       false,
       false,
       false,
       true,
       true,
       12,
       false},
      {{"tarnlx.cfg", "%irq%", "/3"}, "TARNLX.CFG", false, false, false, false, false, 7, false},
      {{"LOCAL"}, "LOCAL", true, false, false, false, false, 0, false},
      {{"TARNLX.CFG", "/FDX", "LOCALS"}, "TARNLX.CFG", false, false, false, false, false, 0, false},
      {{"reset"}, "RESET", false, false, false, false, false, 0, true},
      {{"  ReSeT"}, "RESET", false, false, false, false, false, 0, true},
      {{"RESET", "X"}, "RESET", false, false, false, false, false, 0, false},
      {{}, "", false, false, false, false, false, 0, false},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"tarnlx"};
    argv.insert(argv.end(), c.Argv.begin(), c.Argv.end());
    DoorOptions o = ReadDoorOptions(int(argv.size()), argv.data());
    // Marks where each argument ends, as in "TARNLX.CFG|/5|local|", since the split into arguments
    // is part of what is tested.
    std::string trace;
    for (const char* a : c.Argv) trace += std::string(a) + "|";
    SCOPED_TRACE(trace);
    EXPECT_EQ(o.ConfigurationName, c.Name);
    EXPECT_EQ(o.Local, c.Local);
    EXPECT_EQ(o.Fossil, c.Fossil);
    EXPECT_EQ(o.Telnet, c.Telnet);
    EXPECT_EQ(o.Utf8, c.Utf8);
    EXPECT_EQ(o.Detect, c.Detect);
    EXPECT_EQ(o.Irq, c.Irq);
    EXPECT_EQ(o.Reset, c.Reset);
  }
  // This test has no fixture, so no TearDown removes the variable.
  unsetenv("IRQ");
}

// Options are whole words after the configuration file name: a path holding LOCAL, FD or IRQ
// is read as a path, and the run is the drop file's.
TEST_F(Start, OptionsInsidePathsAreNoOptions) {
  setenv("IRQ", "7", 1);
  for (const char* dir : {"usr/local/bbs", "srv/fdoors", "opt/%irq%/bbs", "local"}) {
    Caller = CallerRecord{};
    std::string drop = Scratch.Put(std::string(dir) + "/node1/DOOR.SYS", LocalCallerDoorSys);
    // Four lines: the drop file's path, the BBS name, the library name and one more. All four are
    // needed, as a file of three ends in error 62.
    std::string cfg =
        Scratch.Put(std::string(dir) + "/TARNLX.CFG", drop + "\r\nBBS\r\nLIB1\r\nx\r\n");
    ASSERT_TRUE(StartWith(cfg)) << cfg;
    EXPECT_EQ(Caller.DropFileType, DropDoorSys) << cfg << ": the configuration was read";
    // A run taken for LOCAL would be called SysOp here, so the name shows that the drop file was
    // read.
    EXPECT_EQ(Caller.FullName, "Ada Lovelace") << cfg;
    EXPECT_EQ(Caller.UseFossil, 0) << cfg;
    EXPECT_EQ(Caller.PortIrq, 0) << cfg;
  }
}

TEST_F(Start, LocalModeNeverReadsTheConfiguration) {
  // The file does not exist, so a start that tried to open it would throw a DoorError instead of
  // returning.
  ASSERT_TRUE(StartWith("NO-SUCH-FILE.CFG local"));
  const CallerRecord& c = Caller;
  EXPECT_EQ(c.FullName, "SysOp");
  EXPECT_EQ(c.FirstName, "SysOp");
  EXPECT_EQ(c.MinutesLeft, 999);
  EXPECT_EQ(c.NodeNumber, 1);
  EXPECT_EQ(c.ComPort, 1);
  EXPECT_EQ(c.TimesOn, 1);
  EXPECT_EQ(c.ConnectRate, "LOCAL");
  EXPECT_EQ(c.LockedRate, "LOCAL");
  EXPECT_EQ(c.BbsName, "Local");
  EXPECT_EQ(c.LibraryName, "");
  EXPECT_EQ(c.LastCallDate.size(), 6u) << "MMDDYY";
  EXPECT_EQ(c.DropFileType, DropNone);
  for (int16_t flag : {c.IsSysop, c.LocalMode}) EXPECT_EQ(flag, 1);
  // These flags hold -1 for on, where the two above hold 1; code that compares them with 1 would
  // take them for off.
  for (int16_t flag : {c.LocalDisplay, c.AnsiGraphics, c.AnsiTerminal}) EXPECT_EQ(flag, -1);
  EXPECT_EQ(c.MinutesRemaining, 999) << "the status line ran";
  EXPECT_EQ(LocalRow(24).substr(0, 14), "1 (LOCAL) SysO");
}

TEST_F(Start, ConfigurationLinesAndTokens) {
  setenv("PCBDRIVE", Dir.c_str(), 1);
  setenv("PCBDIR", "/node1/", 1);
  std::string doorSys = "COM0:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nN\r\nN\r\nAda\r\n";
  Scratch.Put("node1/DOOR.SYS", doorSys);
  // The blanks are trimmed and the line becomes %PCBDRIVE%%PCBDIR%DOOR.SYS before the values go
  // in. The order matters: with the values put in first, /node1/ would turn into /NODE1/.
  std::string cfg =
      Scratch.Put("tarnlx.cfg", "  %pcbdrive%%PCBDIR%door.sys \r\nBBS\r\nLIB2\r\nx\r\n");
  ASSERT_TRUE(StartWith(cfg + " /5"));
  EXPECT_EQ(Caller.DropFilePath, Dir + "/node1/DOOR.SYS") << "upper-cased, then the tokens";

  Caller = CallerRecord{};
  // Overwrites the same file, so cfg still names it. The first %PCBDIR% becomes /node1/ and the
  // second stays as text. The path then matches no format and the run ends, but Caller keeps the
  // path for the check.
  Scratch.Put("tarnlx.cfg", "%PCBDIR%x%PCBDIR%.txt\r\nBBS\r\nLIB2\r\nx\r\n");
  EXPECT_FALSE(StartWith(cfg)) << "no drop-file format ends that way";
  EXPECT_EQ(Caller.DropFilePath, "/node1/X%PCBDIR%.TXT") << "each token only the first time";
}

TEST_F(Start, DropFileFromTheConfiguration) {
  std::string doorSys = "COM0:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nN\r\nN\r\nAda Lovelace\r\n";
  Scratch.Put("node1/DOOR.SYS", doorSys);
  // The blanks around the BBS and library names are there to be trimmed.
  std::string cfg =
      Scratch.Put("TARNLX.CFG", Dir + "/node1/door.sys\r\n  My BBS  \r\n LIB2 \r\nx\r\n");
  ASSERT_TRUE(StartWith(cfg));
  EXPECT_EQ(Caller.BbsName, "My BBS");
  EXPECT_EQ(Caller.LibraryName, "LIB2");
  EXPECT_EQ(Caller.DropFileType, DropDoorSys);
  EXPECT_EQ(Caller.FirstName, "Ada") << "taken from the full name";
  EXPECT_EQ(Caller.LocalMode, 1) << "COM0: is a local caller";
}

// The end of the path picks the reader; callers at the BBS's keyboard, so no port opens.
TEST_F(Start, DropFileNamePicksItsReader) {
  struct Case {
    const char* Name;
    const char* Text;
    int16_t Format, Node;
  };
  // The character before .DEF gives the node: dorinfo7.def is node 7, and a name without a digit
  // falls back to 1.
  const Case cases[] = {
      {"CALLINFO.BBS", "Ada Lovelace\r\n5\r\n", DropCallInfoBbs, 1},
      {"DORINFO1.DEF", "BBS\r\nSam\r\nSysop\r\nCOM0\r\n", DropDorInfoDef, 1},
      {"dorinfo7.def", "BBS\r\nSam\r\nSysop\r\nCOM0\r\n", DropDorInfoDef, 7},
      {"DORINFO.DEF", "BBS\r\nSam\r\nSysop\r\nCOM0\r\n", DropDorInfoDef, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Caller = CallerRecord{};
    std::string drop = Scratch.Put(std::string("node1/") + c.Name, c.Text);
    ASSERT_TRUE(StartWith(Scratch.Put("TARNLX.CFG", drop + "\r\nBBS\r\nLIB1\r\nx\r\n")));
    EXPECT_EQ(Caller.DropFileType, c.Format);
    EXPECT_EQ(Caller.NodeNumber, c.Node);
    EXPECT_EQ(Caller.LocalMode, 1);
  }
}

TEST_F(Start, ConfigurationFileErrorsGoToTheTrap) {
  std::string shortCfg = Scratch.Put("SHORT.CFG", "a\r\nb\r\nc\r\n");
  const struct {
    std::string Line;
    int16_t Code;
  } cases[] = {{Dir + "/MISSING.CFG", 53}, {shortCfg, 62}};
  for (const auto& c : cases) {
    try {
      StartWith(c.Line);
      // Reached whether StartWith returned true or false: an ended run is not enough here, the
      // DoorError itself has to arrive.
      ADD_FAILURE() << c.Line << " started";
    } catch (const DoorError& e) {
      EXPECT_EQ(CodeNumber(e.Code), c.Code) << c.Line;
      EXPECT_EQ(e.Location, 8) << c.Line;
    }
  }
}

TEST_F(Start, RunsThatCannotStart) {
  EXPECT_FALSE(StartWith(""));
  EXPECT_EQ(LocalRow(20).substr(19, 41), "No Configuration file has been specified!");
  // Row 8, column 20, counted from 1. The attribute 207 is 128 + 4 * 16 + 15: blinking, red
  // background, bright white letter.
  EXPECT_EQ(ScreenCell(ConsoleScreen(), 7, 19), 207 << 8 | '#') << "the ERROR! letters";
}

// A drop file of a format the door does not read yet: the sysop is told which one, the error is
// logged, and the BBS's file is left as it was.
TEST_F(Start, UnknownDropFileNames) {
  // Matched against the whole log, so a second entry, or a missing file read as empty text, fails
  // too.
  const std::regex LogLine(
      R"(Atrium: ERROR #  64  in Line 8  ON \d\d-\d\d-\d{4} AT \d\d:\d\d:\d\d\r\n)");
  for (const char* name : {"chain.txt", "MODUSER.DAT", "EXITINFO.BBS", "DOORFILE.SR"}) {
    ConsoleStartHeadless();
    Caller = CallerRecord{};
    // Entries left from the previous name would break the match on a single line.
    fs::remove(Dir + "/ATRIUM.ERR");
    std::string drop = Scratch.Put(std::string("node1/") + name, "1\r\nAda Lovelace\r\n");
    std::string cfg = Scratch.Put("TARNLX.CFG", drop + "\r\nBBS\r\nLIB1\r\nx\r\n");
    // Taken after the file is written and before the start: rewriting the same bytes would pass
    // the content check, but not this one.
    auto written = fs::last_write_time(drop);
    EXPECT_FALSE(StartWith(cfg)) << name;
    std::string screen = LocalScreen();
    EXPECT_NE(
        screen.find("Configuration error!  You must specify the path to one of the following:"),
        std::string::npos)
        << screen;
    // The name is expected in the file's own case, although names are compared without regard to
    // case; an upper-cased chain.txt would also trip the check below.
    EXPECT_NE(screen.find(Dir + "/node1/" + name), std::string::npos) << screen;
    EXPECT_EQ(screen.find("CHAIN.TXT"), std::string::npos) << "no list of formats it lacks";
    for (const char* readable :
         {"USERS.SYS", "PCBOARD.SYS", "DOOR.SYS", "CALLINFO.BBS", "USERINFO.DAT", "DORINFOx.DEF",
          "SFDOORS.DAT", "GTUSER.BBS", "TRIBBS.SYS", "DOOR32.SYS"})
      EXPECT_NE(screen.find(readable), std::string::npos) << readable << " is readable";
    std::ifstream log(Dir + "/ATRIUM.ERR", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(log)), {});
    EXPECT_TRUE(std::regex_match(line, LogLine)) << name << ": " << line;
    std::ifstream back(drop, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(back)), {}), "1\r\nAda Lovelace\r\n");
    EXPECT_EQ(fs::last_write_time(drop), written) << name;
  }
}

// Splits with the program's own routine and keeps only the text of each line, without its line
// end.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (const TextLine& line : SplitTextLines(bytes)) lines.push_back(line.Text);
  return lines;
}

// A sample that cannot be opened gives an empty string and no error here; the test using it then
// fails at its own checks.
std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(TARNLX_FIXTURES) + "/dropfiles/written-from-format/" + name,
                   std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Local callers, so the start-up ends before a port is opened.
TEST_F(Start, PicksTheReaderByTheDropFileName) {
  const struct {
    const char* Name;
    const char* Fixture;
    int16_t Type;
    const char* FullName;
  } cases[] = {
      {"SFDOORS.DAT", "SFDOORS-local-32line.DAT", DropSfDoorsDat, "SAM SYSOP"},
      {"sfdoors.dat", "SFDOORS-local-32line.DAT", DropSfDoorsDat, "SAM SYSOP"},
      {"TRIBBS.SYS", "TRIBBS-local-18line.SYS", DropTriBbsSys, "Sam Sysop"},
      {"GTUSER.BBS", "GTUSER-local-sysop.BBS", DropGtUserBbs, "SAM SYSOP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Caller = CallerRecord{};
    // The sample is stored under the case's name and not its own, since the name is what picks the
    // reader.
    std::string drop = Scratch.Put(std::string("node1/") + c.Name, FixtureBytes(c.Fixture));
    ASSERT_TRUE(StartWith(Scratch.Put("TARNLX.CFG", drop + "\r\nBBS\r\nLIB1\r\nx\r\n")));
    EXPECT_EQ(Caller.DropFileType, c.Type);
    EXPECT_EQ(Caller.FullName, c.FullName);
    EXPECT_EQ(Caller.LocalMode, 1);
  }
}

// The lines of a sample with some (1-based) replaced.
std::string FixtureWith(const std::string& name, const std::map<int, std::string>& changes) {
  std::string text;
  int n = 0;
  for (const std::string& line : SplitLines(FixtureBytes(name))) {
    // Counts up before the lookup, so the first line is 1. A number past the last line changes
    // nothing and is not reported.
    auto changed = changes.find(++n);
    text += (changed != changes.end() ? changed->second : line) + "\r\n";
  }
  return text;
}

// Port 0 names no line, whatever speed the file gives beside it: a local run in every format, as
// in DOOR.SYS, never a remote run on no port whose caller would see nothing.
TEST_F(Start, PortZeroIsALocalRunWhateverTheSpeed) {
  const struct {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"SFDOORS.DAT", FixtureWith("SFDOORS-local-32line.DAT", {{5, "38400"}, {6, "0"}})},
      {"TRIBBS.SYS", FixtureWith("TRIBBS-local-18line.SYS", {{12, "0"}, {13, "38400"}})},
      {"USERINFO.DAT", "Ada Lovelace\r\n38400\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Caller = CallerRecord{};
    Scratch.Put("node1/DOOR.SYS", LocalCallerDoorSys);  // COM0:, read before USERINFO.DAT
    std::string drop = Scratch.Put(std::string("node1/") + c.Name, c.Text);
    ASSERT_TRUE(StartWith(Scratch.Put("TARNLX.CFG", drop + "\r\nBBS\r\nLIB1\r\nx\r\n")));
    // Proves the speed was taken over, so the local run below follows from the port and not from a
    // rate of LOCAL.
    EXPECT_NE(Caller.ConnectRate, "LOCAL") << "the file gives a remote speed";
    EXPECT_EQ(Caller.ComPort, 0);
    EXPECT_EQ(Caller.LocalMode, 1);
  }
}

// GTUSER.BBS names no port and no node: TARNLX.CFG lines 5 and 6 give them, 1 where missing or
// below 1. Other formats leave the lines unread.
TEST_F(Start, GtUserPortAndNodeFromTheConfiguration) {
  // More holds the lines after the fourth. COM2 is not read as a number and gives port 1, not 2,
  // and 0 and -4 both become 1. PortText is the trimmed line as written, even where the port fell
  // back to 1. TRIBBS.SYS keeps its own port 0 and node 1, although 5 and 6 stand in the file.
  const struct {
    const char* Drop;
    const char* Fixture;
    const char* More;
    int16_t Port, Node;
    const char* PortText;
  } cases[] = {
      {"GTUSER.BBS", "GTUSER-local-sysop.BBS", "", 1, 1, ""},
      {"GTUSER.BBS", "GTUSER-local-sysop.BBS", "2\r\n", 2, 1, "2"},
      {"GTUSER.BBS", "GTUSER-local-sysop.BBS", " 3 \r\n7\r\n", 3, 7, "3"},
      {"GTUSER.BBS", "GTUSER-local-sysop.BBS", "0\r\n-4\r\n", 1, 1, "0"},
      {"GTUSER.BBS", "GTUSER-local-sysop.BBS", "COM2\r\nx\r\n", 1, 1, "COM2"},
      {"TRIBBS.SYS", "TRIBBS-local-18line.SYS", "5\r\n6\r\n", 0, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Drop) + " [" + c.More + "]");
    Caller = CallerRecord{};
    std::string drop = Scratch.Put(std::string("node1/") + c.Drop, FixtureBytes(c.Fixture));
    std::string cfg = Scratch.Put("TARNLX.CFG", drop + "\r\nBBS\r\nLIB1\r\nx\r\n" + c.More);
    ASSERT_TRUE(StartWith(cfg));
    EXPECT_EQ(Caller.ComPort, c.Port);
    EXPECT_EQ(Caller.NodeNumber, c.Node);
    EXPECT_EQ(Caller.ComPortText, c.PortText);
  }
}

}  // namespace
