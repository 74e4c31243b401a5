#include "door/display.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "door/caller.hpp"
#include "remote_caller.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/port.hpp"
#include "support/systemlog.hpp"

namespace {

const std::string E = "\x1b";
// Row and column count from 1: Pos(5, 1) is ESC[5;1f.
std::string Pos(int row, int col) {
  return E + "[" + std::to_string(row) + ";" + std::to_string(col) + "f";
}
const std::string R = E + "[0m";
// The digits are the door's colour numbers. Adding 8 makes a colour bright: 3 is 0;36 and 11 is
// 1;36.
const std::string P7 = E + "[0;37;40m", P3 = E + "[0;36;40m", P11 = E + "[1;36;40m";
const std::string P12 = E + "[1;31;40m", P15 = E + "[1;37;40m";

// A remote ANSI colour caller; the test reads what the door sends.
class Output : public RemoteCaller {
 protected:
  void SetUp() override {
    RemoteCaller::SetUp();
    // -1 switches a flag on and 0 switches it off. Both are set after the base set-up so that it
    // cannot undo them.
    Caller.AnsiGraphics = Caller.AnsiTerminal = -1;
  }
};

TEST_F(Output, ColourCodeSpans) {
  // A code character opens a span and its twin closes it: @ gives colour 11, ^ 12 and } 15. A *
  // before @ lowers it to 3, and a % adds blink. Closing a span goes back to the base colour, not
  // to the span around it: in "@a^b^c@" the a is 11, the b 12 and the c 7.
  const struct {
    const char* Text;
    std::string Coloured;  // after the position sequence, before the closing reset
    std::string Plain;
  } cases[] = {
      {"a@b@c", P7 + "a" + R + P11 + "b" + R + P7 + "c", "abc"},
      {"a*@b@c", P7 + "a" + R + P3 + "b" + R + P7 + "c", "abc"},
      {"a%@b@c", P7 + "a" + R + P11 + E + "[5;36;40mb" + R + P7 + "c", "abc"},
      {"a%*@b@c", P7 + "a" + R + E + "[5;36;40mb" + R + P7 + "c", "abc"},
      {"a*@b", P7 + "a*@b", "a@b"},  // no twin: shown as it is; the plain text loses the prefix
      {"@a^b^c@", P7 + R + P11 + "a" + R + E + "[1;31;40mb" + R + P7 + "c" + R + P7, "abc"},
      {" Press (%}ENTER}) to", P12 + " Press (" + R + P15 + E + "[5;37;40mENTER" + R + P12 + ") to",
       " Press (ENTER) to"},
  };
  for (const auto& c : cases) {
    // A text that starts with a space marks the row with base colour 12; the DoorPrint call below
    // picks its colour by the same test, so both must change together.
    PrintedText t = ColourText(c.Text, c.Text[0] == ' ' ? 12 : 7, 0, 0, 1);
    EXPECT_EQ(t.Coloured, c.Coloured) << c.Text;
    EXPECT_EQ(t.Plain, c.Plain) << c.Text;
    // DoorPrint moves the column on, so the cursor is put back for each case to start at row 5,
    // column 1.
    Caller.CursorRow = 5, Caller.CursorCol = 1;
    DoorPrint(c.Text, {.Fore = int16_t(c.Text[0] == ' ' ? 12 : 7), .ColourCodes = 1});
    EXPECT_EQ(Sent(), Pos(5, 1) + c.Coloured + R) << c.Text;
    // "abc" from column 1 leaves the cursor at 4, however many code characters and escape bytes
    // went with it.
    EXPECT_EQ(Caller.CursorCol, 1 + int(c.Plain.size())) << "the column counts plain characters";
  }
}

TEST_F(Output, TerminalKindsGetTheirForms) {
  Caller.AnsiTerminal = 0;
  // Row and Column are given but must have no effect, as a caller without ANSI cannot be
  // positioned.
  DoorPrint("a@b@c", {.Fore = 7, .Bell = 1, .Row = 3, .Column = 9, .ColourCodes = 1});
  EXPECT_EQ(Sent(), "abc\a") << "no ANSI: plain text at the caller's own cursor, bell appended";
  Caller.AnsiTerminal = -1, Caller.AnsiGraphics = 0;
  DoorPrint("a@b@c", {.Fore = 7, .Row = 3, .Column = 9, .ColourCodes = 1});
  EXPECT_EQ(Sent(), Pos(3, 9) + "abc" + R) << "ANSI without colour";
  Caller.AnsiGraphics = -1;
  // Blink comes as a second sequence after the bright one: colour 12 on 1 is 1;31;44, then
  // 5;31;44.
  DoorPrint("hi", {.Fore = 12, .Back = 1, .Blink = 1, .Row = 1, .Column = 1, .CaseMode = 1});
  EXPECT_EQ(Sent(), Pos(1, 1) + E + "[1;31;44m" + E + "[5;31;44mHI" + R) << "bright blink, upper";
  EXPECT_EQ(ScreenRowText(ConsoleScreen(), 0).substr(0, 2), "HI") << "the same bytes locally";
}

TEST_F(Output, PositionsAreClampedAndCentred) {
  // Rows stop at 23 and columns at 80, and 0 keeps the current cursor. Centring 20 characters
  // gives (80 - 20) / 2 = 30; 79 and 80 characters start at column 1, and 81 no longer fit, so the
  // given column 7 stands.
  const struct {
    int16_t Row, Col, Centre;
    std::string Text;
    int WantRow, WantCol;
  } cases[] = {
      {30, 95, 0, "x", 23, 80},
      {0, 0, 0, "x", 5, 1},
      {2, 7, 1, std::string(20, 'c'), 2, 30},
      {2, 7, 1, std::string(79, 'c'), 2, 1},
      {2, 7, 1, std::string(80, 'c'), 2, 1},
      {2, 7, 1, std::string(81, 'c'), 2, 7},
  };
  for (const auto& c : cases) {
    Caller.CursorRow = 5, Caller.CursorCol = 1;
    DoorPrint(c.Text, {.Fore = 7, .Row = c.Row, .Column = c.Col, .Centre = c.Centre});
    // Compares just the leading position sequence, so colour and text do not matter here.
    EXPECT_EQ(Sent().substr(0, Pos(c.WantRow, c.WantCol).size()), Pos(c.WantRow, c.WantCol))
        << c.Row << "," << c.Col << " " << c.Text.size();
  }
}

TEST_F(Output, NewLinesPastRow23SendOneMore) {
  DoorNewLines(0);
  EXPECT_EQ(Sent(), "");
  Caller.CursorRow = 22, Caller.CursorCol = 9;
  DoorNewLines(3);
  EXPECT_EQ(Sent(), "\r\n\r\n\r\n\r\n\r\n") << "rows 23 and 24 each bring one more";
  EXPECT_EQ(Caller.CursorRow, 23);
  EXPECT_EQ(Caller.CursorCol, 1);
}

TEST_F(Output, ClsFoldsTheBackground) {
  const struct {
    int16_t Back;
    std::string Piece;
  } cases[] = {{12, "41m"}, {40, "40m"}, {3, "46m"}, {20, "41m"}, {-1, "40m"}};
  // Backgrounds fold by eights: 12 and 20 both come to 4, which is 41m, and 40 comes to 0. A
  // negative one turns black.
  for (const auto& c : cases) {
    DoorCls(c.Back);
    // The first 7 bytes of P15 are ESC[1;37; so the background piece can follow them.
    EXPECT_EQ(Sent(), P15.substr(0, 7) + c.Piece + E + "[2J" + E + "[H") << c.Back;
  }
  Caller.AnsiTerminal = 0;
  DoorCls(0);
  EXPECT_EQ(Sent(), "\f");
  EXPECT_EQ(Caller.CursorRow, 1);
}

TEST(AnsiColor, PiecesAndThePlainCaller) {
  Caller.AnsiGraphics = -1;
  // Colours are in PC order, where 1 is blue and 4 is red, so the ANSI digits do not simply count
  // up. The last entries test one past the range: 16 repeats 15, and background 8 repeats 0.
  const char* fores[] = {"[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;",
                         "[0;33;", "[0;37;", "[1;30;", "[1;34;", "[1;32;", "[1;36;",
                         "[1;31;", "[1;35;", "[1;33;", "[1;37;", "[1;37;"};
  const char* backs[] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m", "40m"};
  for (int16_t f = 0; f <= 16; ++f) EXPECT_EQ(AnsiColor(f, 0).Fore, E + fores[f]) << f;
  for (int16_t b = 0; b <= 8; ++b) EXPECT_EQ(AnsiColor(7, b).Back, backs[b]) << b;
  Caller.AnsiGraphics = 0;
  // Without colour, whatever is asked for becomes bright white on black.
  EXPECT_EQ(AnsiColor(14, 1).Fore + AnsiColor(14, 1).Back, E + "[1;37;40m");
}

TEST(StatusLine, TimeBookkeepingAndRows) {
  ConsoleStartHeadless();
  Caller = CallerRecord{};
  Caller.LocalDisplay = -1;
  Caller.NodeNumber = 3;
  Caller.ConnectRate = "38400";
  Caller.FullName = "Ada Lovelace";
  Caller.ProgramTitle = "Lexigrid ";
  Caller.ProgramVersion = "1.92";
  Caller.MinutesLeft = 45;
  Caller.LogonTime = "00:00";
  Caller.TimesOn = 12345;
  Caller.SecurityLevel = 30;
  Door.EntrySecurityLevel = 25;  // the level the caller came in with
  Caller.LastCallDate = "12-21-26";
  Caller.AnsiTerminal = -1;
  // Started 10 minutes ago, logged on at midnight: whatever the time now, 10 minutes are used.
  int now = SecondOfDay() / 60;
  Caller.StartMinute = int16_t(now >= 10 ? now - 10 : now + 1440 - 10);
  Caller.LogonMinute = 0;
  StatusLine();
  EXPECT_EQ(Caller.DoorMinutes, 10);
  EXPECT_EQ(Caller.MinutesRemaining, 35);
  // On the clock of the day: in the first ten minutes after midnight, 0 to 9.
  EXPECT_EQ(Caller.CallMinutes, now) << "minutes since the log-on";
  const TextScreen& s = ConsoleScreen();
  std::string row24 = ScreenRowText(s, 23), row25 = ScreenRowText(s, 24);
  EXPECT_EQ(row24.substr(0, 22), "3 (38400) Ada Lovelace");
  EXPECT_EQ(row24.substr(32, 13), "Lexigrid 1.92") << "at column (79 - 13) / 2 = 33";
  EXPECT_EQ(ScreenCell(s, 23, 0) >> 8, 0x4E) << "the node in yellow on red";
  EXPECT_EQ(ScreenCell(s, 23, 5) >> 8, 0x70);
  EXPECT_EQ(row24.substr(74, 5), "00:00");
  EXPECT_EQ(row25.substr(0, 13), "G (12-21-26) ");
  EXPECT_EQ(row25.substr(14, 11), "Sec(25)=30 ");
  EXPECT_EQ(row25.substr(26, 33), "Times On=12,345  Up:Dn=0:0       ");
  EXPECT_EQ(row25.substr(59, 9), "HOME=Help");
  EXPECT_EQ(row25.substr(70, 3), " 35");
  EXPECT_EQ(s.ScrollBottom, 22) << "the door's rows scroll alone again";
}

TEST(ErrorLog, BothLineForms) {
  EXPECT_EQ(ErrorLogLine(ErrorLogForm::Trap, ErrorCode(53), 30, "01-15-1994", "10:30:00"),
            "Atrium: ERROR #  53  in Line 30  ON 01-15-1994 AT 10:30:00");
  EXPECT_EQ(ErrorLogLine(ErrorLogForm::Exit, ErrorCode(62), 0, "01-15-1994", "10:30:00"),
            "Atrium: ERROR #  62  AT LINE  0  ON 01-15-1994 AT 10:30:00");
  EXPECT_EQ(ErrorLogLine(ErrorLogForm::Trap, ErrorCode(-1), 5, "d", "t"),
            "Atrium: ERROR # -1  in Line 5  ON d AT t");
  EXPECT_EQ(ErrorText(ErrorCode(53)), "File not found");
  EXPECT_EQ(ErrorText(ErrorCode(68)), "Device unavailable");
  EXPECT_EQ(ErrorText(ErrorCode(99)), "Undefined error");
}

// The sysop's report of the error that ended the run: the program, what was at fault, the text.
TEST(ErrorLog, ReportAsPeopleReadIt) {
  const struct {
    RunError Error;
    const char* Report;
  } cases[] = {
      {{true, ErrorCode(53), "TARNLX.CFG", "", 0}, "tarnlx: TARNLX.CFG: file not found (error 53)"},
      {{true, ErrorCode(68), "/dev/ttyS0", "", 0},
       "tarnlx: /dev/ttyS0: device unavailable (error 68)"},
      {{true, ErrorCode(75), "LIB1.dat", "", 0},
       "tarnlx: LIB1.dat: path/file access error (error 75)"},
      {{true, ErrorCode(7), "", "", 0}, "tarnlx: out of memory (error 7)"},
      {{true, ErrorCode(51), "", "", 0}, "tarnlx: undefined error (error 51)"},
      // An error that knows more than its code says it, at the line where that is known.
      {{true, ErrorCode(62), "TARNLX.CFG", "fewer than 4 lines", 0},
       "tarnlx: TARNLX.CFG: fewer than 4 lines (error 62)"},
      {{true, ErrorCode(68), "/bbs/door32.sys", "handle \"-1\" is no descriptor", 2},
       "tarnlx: /bbs/door32.sys:2: handle \"-1\" is no descriptor (error 68)"},
      {{true, ErrorCode(53), "/bbs/DOOR.SYS", "is a directory", 0},
       "tarnlx: /bbs/DOOR.SYS: is a directory (error 53)"},
      {{true, ErrorCode(57), "", "the line went", 0}, "tarnlx: the line went (error 57)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorReport("tarnlx", c.Error), c.Report);
  // Row 22 of the error screen: what was at fault and why, without the program and the code.
  EXPECT_EQ(ErrorDetail(cases[0].Error), "TARNLX.CFG");
  EXPECT_EQ(ErrorDetail(cases[5].Error), "TARNLX.CFG: fewer than 4 lines");
  EXPECT_EQ(ErrorDetail(cases[6].Error), "/bbs/door32.sys:2: handle \"-1\" is no descriptor");
  EXPECT_EQ(ErrorDetail(cases[3].Error), "");
}

// Every error is built by one constructor, whose text says the place (with its line), then the
// reason, or the code's words where there is none; a file error keeps the system's words for the
// sysop programs, and the door's own report shows its code's text instead.
TEST(ErrorLog, AnErrorCarriesItsPlaceAndReason) {
  const DoorError cases[] = {
      {ErrorCode::InputPastEnd, 120, "LIB1.DAT", "fewer than 24 theme names"},
      {ErrorCode::DeviceUnavailable, 14, "/bbs/DOOR32.SYS", "handle \"-1\" is no descriptor", 2},
      {ErrorCode::FileNotFound, 53, "TARNLX.CFG"},
      {ErrorCode::OutOfMemory, 0, ""},
  };
  const char* texts[] = {"LIB1.DAT: fewer than 24 theme names",
                         "/bbs/DOOR32.SYS:2: handle \"-1\" is no descriptor",
                         "TARNLX.CFG: file not found", "out of memory"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(std::string(cases[i].what()), texts[i]);
    EXPECT_EQ(DoorReason(cases[i]), cases[i].Reason);
  }
  EXPECT_EQ(cases[1].Line, 2);
  ScratchDir scratch{ScratchDir::Enter};
  try {
    ReadTextLines("NO-SUCH.DAT", 9);
    ADD_FAILURE() << "read a file that is not there";
  } catch (const DoorError& e) {
    EXPECT_EQ(std::string(e.what()), std::string("NO-SUCH.DAT: ") + strerror(ENOENT));
    EXPECT_EQ(e.Code, ErrorCode::FileNotFound);
    EXPECT_EQ(DoorReason(e), "") << "the door's screens give the code's text";
  }
}

// A log line never carries a control byte: a name from a file cannot move, retitle or clear the
// terminal the line is read on.
TEST(ErrorLog, ControlBytesShownEscaped) {
  EXPECT_EQ(LogLineText("/bbs/\x1b]0;OWNED\x07\x1b[2J/DOOR.SYS"),
            "/bbs/^[]0;OWNED^G^[[2J/DOOR.SYS");
  EXPECT_EQ(LogLineText(std::string("a\0b\n\r\x7f", 6)), "a^@b^J^M^?");
  EXPECT_EQ(LogLineText("caf\xc3\xa9 ~/LIB1.DAT"), "caf\xc3\xa9 ~/LIB1.DAT") << "UTF-8 stays";
}

// Every errno a file operation can give is logged with a code the error table knows.
TEST(ErrorLog, EveryErrnoHasACodeOfTheTable) {
  for (int error = 1; error < 134; ++error)
    EXPECT_NE(ErrorText(FileErrorCode(error)), "Undefined error") << strerror(error);
  EXPECT_EQ(CodeNumber(FileErrorCode(EMFILE)), 68) << "the nearest code to 67, too many files";
  EXPECT_EQ(CodeNumber(FileErrorCode(ENOENT)), 53);
}

// Where ATRIUM.ERR cannot be written, the line goes to standard error, so the BBS's log has it.
class ErrorLogPlace : public ScratchDirectory {};

TEST_F(ErrorLogPlace, StandardErrorWhereTheLogCannotBeWritten) {
  const std::string line = "Atrium: ERROR #  53  in Line 30  ON 01-15-1994 AT 10:30:00";
  // /dev/full opens normally and fails on writing, so checking the open alone would miss the full
  // disk case.
  const struct {
    const char* What;
    void (*Make)();
    bool Logged;
  } cases[] = {
      {"a writable directory", [] {}, true},
      {"ATRIUM.ERR is a directory", [] { std::filesystem::create_directory("ATRIUM.ERR"); }, false},
      {"a full disk", [] { std::filesystem::create_symlink("/dev/full", "ATRIUM.ERR"); }, false},
  };
  for (const auto& c : cases) {
    // Clears what the case before left, be it a file or a directory. For a symlink this removes
    // the link, not its target.
    std::filesystem::remove_all("ATRIUM.ERR");
    c.Make();
    testing::internal::CaptureStderr();
    AppendErrorLog(line);
    std::string err = testing::internal::GetCapturedStderr();
    // Standard error gets the line with a bare LF, while the log file ends it with CR LF.
    EXPECT_EQ(err, c.Logged ? "" : line + "\n") << c.What;
    if (!c.Logged) continue;
    std::ifstream log("ATRIUM.ERR", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(log)), {}), line + "\r\n");
  }
}

}  // namespace
