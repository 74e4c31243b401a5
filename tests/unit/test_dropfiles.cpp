/*
 * Checks how BBS drop files are read into the global Caller record and written back over the same
 * file. A test puts a file in a scratch directory, sets Caller.DropFilePath, whose name picks the
 * format, and calls ReadByName; it then sets MinutesRemaining, calls WriteDropFileBack and reads
 * the bytes again. Caller and the clock source are shared by the whole process, so the fixture
 * resets the record and pins the time before each test, and loops reset the record for each case.
 * Tables of cases name lines by their 1-based number, while the vectors of lines count from 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "door/caller.hpp"
#include "door/dropline.hpp"
#include "door/getsys.hpp"
#include "door/putsys.hpp"
#include "drop_read.hpp"
#include "scratch_dir.hpp"
#include "support/clock.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "test_clock.hpp"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// TARNLX_FIXTURES is a string the build defines. The trailing slash lets sample paths be appended
// directly.
const std::string Fixtures = std::string(TARNLX_FIXTURES) + "/dropfiles/";

// A complete DOOR.SYS whose number and text lines all differ (only the Y/N lines repeat), so a
// line read into the wrong field or written in the wrong place shows.
const Lines FullDoorSys = {
    "COM2:",     "19200", "8",          "3",         "38400",      "Y",         "N",
    "Y",         "N",     "Ada Caller", "Leeds, UK", "555-0101",   "555-0102",  "secret",
    "110",       "42",    "01/15/94",   "2700",      "45",         "GR",        "24",
    "N",         "1,2,3", "2",          "12/31/99",  "7",          "Z",         "11",
    "12",        "130",   "5000",       "04/01/70",  "C:\\MAIN\\", "C:\\GEN\\", "Sam Sysop",
    "ada",       "02:00", "Y",          "K39 text",  "K40 text",   "14",        "15",
    "01/14/94",  "10:05", "09:00",      "20",        "5",          "4800",      "9600",
    "A comment", "6",     "9",
};

// The first count lines of the full file, with some lines (1-based) replaced.
std::string DoorSysText(size_t count, const std::map<int, std::string>& changes = {}) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    // The map counts lines from 1 and the loop from 0, hence the plus one. A change beyond count
    // is silently left out, and count must not exceed the 52 lines of FullDoorSys.
    auto changed = changes.find(int(i + 1));
    text += (changed != changes.end() ? changed->second : FullDoorSys[i]) + "\r\n";
  }
  return text;
}

// Binary mode keeps CR LF as it stands on disk, which the line ending checks depend on. A file
// that cannot be opened gives an empty string rather than an error, so a wrong path shows up as a
// failed comparison.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Works out the expected text without calling Trim, so a fault in Trim cannot hide itself. Tabs
// stay. For "  a b " the first character kept is at 2 and the last at 4, giving a length of 3; a
// line of spaces alone gives an empty string.
std::string Stripped(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? ""
                                    : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The lines of a written file, each of which must end with CR LF.
Lines WrittenLines(const std::string& path) {
  std::string bytes = Bytes(path);
  Lines lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  // After the loop start stands just past the last CR LF, so it equals the size exactly when
  // nothing follows. An empty file passes with no lines.
  EXPECT_EQ(start, bytes.size()) << "text after the last CR LF";
  for (const std::string& line : lines)
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare CR or LF in: " << line;
  return lines;
}

// Gives each test a scratch directory, an empty record and a fixed time of day. The time matters
// because several formats lack a logon time and take the clock's, which the tests then expect as
// 10:30, minute 630.
class DropFileDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record is a global, so without this a field set by an earlier test could pass for one
    // that was read.
    Caller = CallerRecord{};
    // The local clock reads 10:30:15 all day; the monotonic count stands still.
    TestClock::Use({.SecondOfDay = HalfPastTen, .SleepsAdvance = false});
  }
  // The clock source is global too and would otherwise outlast the test.
  void TearDown() override { SetClockSource(nullptr); }

  // A fresh record reads the text as DOOR.SYS.
  void ReadDoorSysText(const std::string& text) {
    // The reset has to come before the path is set, because the path is itself a field of the
    // record.
    Caller = CallerRecord{};
    Caller.DropFilePath = Scratch.Put("DOOR.SYS", text);
    ReadByName();
  }

  // Overwrites the file that was read, since reading and writing share Caller.DropFilePath. A test
  // that needs the original must take it before this call.
  Lines WriteDoorSysBack() {
    WriteDropFileBack();
    return WrittenLines(Caller.DropFilePath);
  }

  // Must stay declared before Dir, whose initializer asks it for the path; members are initialized
  // in the order of their declaration.
  ScratchDir Scratch;
  const std::string Dir = Scratch.Path().string() + "/";
};

// These add nothing to the fixture; the separate names group the tests by what they cover, so one
// group can be run by a filter.
class DoorSysFile : public DropFileDir {};
class DropFileSamples : public DropFileDir {};
class UserInfoFile : public DropFileDir {};

// A tab counts as text, so it survives at either end, and spaces inside the text are kept.
TEST(DropFileTrim, RemovesOnlySpacesAtTheEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b  ", "a b"}, {"\ta\t", "\ta\t"}, {"   ", ""}, {"", ""}, {"x", "x"}};
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(Trim(text), trimmed) << "[" << text << "]";
}

// Leading blanks are skipped, one sign may follow, and reading stops at the first character that
// is no digit. So "12 34" is 12, and " - 5" is 0 because the blank after the sign comes before any
// digit. Numbers too large stop at the 32-bit limits.
TEST(NumberValueOf, ReadsBlanksSignAndLeadingDigits) {
  // The lowest value is spelled -2147483647 - 1 because 2147483648 does not fit an int before the
  // minus is applied.
  const std::pair<std::string, int32_t> cases[] = {
      {"  42abc", 42},
      {"-7", -7},
      {"+3", 3},
      {"abc", 0},
      {"", 0},
      {" - 5", 0},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
      {"2147483647", 2147483647},
      {"007", 7},
      {"12 34", 12},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(NumberValue(text), value) << "[" << text << "]";
}

// Plain narrowing would turn 40000 into -25536 and 65537 into 1, both of which look like real
// values; the limits 32767 and -32768 are expected instead.
TEST(NumberValueOf, SixteenBitsClampRatherThanWrap) {
  EXPECT_EQ(NumberValue16("40000"), 32767);
  EXPECT_EQ(NumberValue16("65537"), 32767);
  EXPECT_EQ(NumberValue16("-40000"), -32768);
  EXPECT_EQ(NumberValue16("-123"), -123);
}

TEST_F(DoorSysFile, ReadsEveryLineIntoItsField) {
  ReadDoorSysText(DoorSysText(52, {{10, "  Ada Caller  "}, {20, "rip"}}));
  EXPECT_EQ(Caller.DropFileType, DropDoorSys);
  EXPECT_EQ(Caller.ComPortText, "COM2:");
  EXPECT_EQ(Caller.ComPort, 2);
  EXPECT_EQ(Caller.LocalMode, 0);
  EXPECT_EQ(Caller.BaudText, "19200");
  EXPECT_EQ(Caller.ConnectRate, "19200");
  EXPECT_EQ(Caller.Parity, 8);
  EXPECT_EQ(Caller.NodeNumber, 3);
  EXPECT_EQ(Caller.LockedRate, "38400");
  // A Y becomes -1 in this flag and in the printer, bell and alarm ones, but 1 in ErrorCorrected
  // below; comparing a flag with 1 would therefore miss these.
  EXPECT_EQ(Caller.LocalDisplay, -1);
  EXPECT_EQ(Caller.PrinterOn, 0);
  EXPECT_EQ(Caller.PageBell, -1);
  EXPECT_EQ(Caller.CallerAlarm, 0);
  EXPECT_EQ(Caller.FullName, "Ada Caller");
  EXPECT_EQ(Caller.City, "Leeds, UK");
  EXPECT_EQ(Caller.HomePhone, "555-0101");
  EXPECT_EQ(Caller.DataPhone, "555-0102");
  EXPECT_EQ(Caller.Password, "secret");
  EXPECT_EQ(Caller.SecurityLevel, 110);
  EXPECT_EQ(Caller.TimesOn, 42);
  EXPECT_EQ(Caller.LastCallDate, "01-15-94");
  EXPECT_EQ(Caller.SecondsLeftText, "2700");
  EXPECT_EQ(Caller.MinutesLeft, 45);
  EXPECT_EQ(Caller.GraphicsText, "RIP");
  EXPECT_EQ(Caller.AnsiGraphics, -1);
  EXPECT_EQ(Caller.PageLength, 24);
  EXPECT_EQ(Caller.ExpertMode, "N");
  EXPECT_EQ(Caller.Conferences, "1,2,3");
  EXPECT_EQ(Caller.ConferenceExited, "2");
  EXPECT_EQ(Caller.ExpirationDate, "12/31/99");
  EXPECT_EQ(Caller.UserRecord, 7);
  EXPECT_EQ(Caller.IsSysop, 0);
  EXPECT_EQ(Caller.Protocol, "Z");
  EXPECT_EQ(Caller.TotalUploads, 11);
  EXPECT_EQ(Caller.TotalDownloads, 12);
  EXPECT_EQ(Caller.DailyDownloadK, 130);
  EXPECT_EQ(Caller.MaxDailyDownloadK, 5000);
  EXPECT_EQ(Caller.BirthDate, "04/01/70");
  EXPECT_EQ(Caller.MainDir, "C:\\MAIN\\");
  EXPECT_EQ(Caller.GenDir, "C:\\GEN\\");
  EXPECT_EQ(Caller.SysopName, "Sam Sysop");
  EXPECT_EQ(Caller.Alias, "ada");
  EXPECT_EQ(Caller.EventTime, "02:00");
  EXPECT_EQ(Caller.ErrorCorrected, 1);
  // These two lines have no field of their own. They are held in Kept under the format and the
  // line number, as text, so that the writer can return them.
  for (int16_t line : {39, 40}) {
    auto kept = Caller.Kept.find({DropDoorSys, line});
    ASSERT_NE(kept, Caller.Kept.end()) << "line " << line;
    EXPECT_EQ(kept->second.Text, "K" + std::to_string(line) + " text");
    EXPECT_FALSE(kept->second.IsNumber);
  }
  EXPECT_EQ(Caller.DefaultColor, 14);
  EXPECT_EQ(Caller.TimeCredits, 15);
  EXPECT_EQ(Caller.LastNewScanDate, "01/14/94");
  EXPECT_EQ(Caller.LogonTime, "10:05");
  // 10:05 in minutes since midnight: 10 * 60 + 5.
  EXPECT_EQ(Caller.LogonMinute, 605);
  EXPECT_EQ(Caller.LastCallTime, "09:00");
  EXPECT_EQ(Caller.MaxDailyFiles, 20);
  EXPECT_EQ(Caller.FilesToday, 5);
  EXPECT_EQ(Caller.TotalUploadK, 4800);
  EXPECT_EQ(Caller.TotalDownloadK, 9600);
  EXPECT_EQ(Caller.Comment, "A comment");
  EXPECT_EQ(Caller.DoorsOpened, 6);
  EXPECT_EQ(Caller.MessagesLeft, 9);
}

TEST_F(DoorSysFile, SwitchesAndFlagsFromTheirLines) {
  struct Case {
    int Line;
    const char* Text;
    // A pointer to the member lets one loop check a different flag in each row.
    int16_t CallerRecord::*Field;
    int16_t Expected;
  };
  const Case cases[] = {
      {6, "Y", &CallerRecord::LocalDisplay, -1},   {6, "  Y ", &CallerRecord::LocalDisplay, -1},
      {6, "y", &CallerRecord::LocalDisplay, 0},    {7, "Yes", &CallerRecord::PrinterOn, 0},
      {9, "Y", &CallerRecord::CallerAlarm, -1},    {38, "N", &CallerRecord::ErrorCorrected, 0},
      {26, "1", &CallerRecord::IsSysop, 1},        {26, "2", &CallerRecord::IsSysop, 0},
      {20, "gr", &CallerRecord::AnsiGraphics, -1}, {20, "NG", &CallerRecord::AnsiGraphics, 0},
  };
  for (const Case& c : cases) {
    ReadDoorSysText(DoorSysText(52, {{c.Line, c.Text}}));
    EXPECT_EQ(Caller.*c.Field, c.Expected) << "line " << c.Line << " [" << c.Text << "]";
  }
}

TEST_F(DoorSysFile, WritesAsManyLinesAsTheDirectoriesAllow) {
  struct Case {
    size_t LinesRead, LinesWritten;
    const char* LogonTime;
    int16_t LogonMinute;
  };
  // Files without line 44 take the logon time from the clock.
  const Case cases[] = {{31, 32, "10:30", 630}, {33, 33, "10:30", 630}, {52, 52, "10:05", 605}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.LinesRead);
    ReadDoorSysText(DoorSysText(c.LinesRead));
    EXPECT_EQ(Caller.LogonTime, c.LogonTime);
    EXPECT_EQ(Caller.LogonMinute, c.LogonMinute);
    Caller.MinutesRemaining = Caller.MinutesLeft;
    Lines expected(FullDoorSys.begin(), FullDoorSys.begin() + c.LinesWritten);
    expected[16] = "01-15-94";
    if (c.LinesRead < 32) expected[31] = "";
    if (c.LinesWritten == 52) expected[43] = c.LogonTime;
    EXPECT_EQ(WriteDoorSysBack(), expected);
  }
}

// Ports 1 to 15 are remote; anything else gives port 0, local mode and the rate "LOCAL". COM65537:
// is there because keeping 16 bits of the number would make it port 1. The colon is optional, as
// COM4 shows.
TEST_F(DoorSysFile, PortOutsideOneToFifteenMeansALocalCaller) {
  struct Case {
    const char* Text;
    int16_t Port, Local;
    const char* Rate;
  };
  const Case cases[] = {{"COM0:", 0, 1, "LOCAL"},     {"COM16", 0, 1, "LOCAL"},
                        {"COM65537:", 0, 1, "LOCAL"}, {"COM", 0, 1, "LOCAL"},
                        {"COM15:", 15, 0, "19200"},   {"COM4", 4, 0, "19200"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    ReadDoorSysText(DoorSysText(52, {{1, c.Text}}));
    EXPECT_EQ(Caller.ComPort, c.Port);
    EXPECT_EQ(Caller.LocalMode, c.Local);
    EXPECT_EQ(Caller.ConnectRate, c.Rate);
    Lines written = WriteDoorSysBack();
    EXPECT_EQ(written[0], c.Text);
    EXPECT_EQ(written[1], "19200") << "the BBS gets its own rate text back";
  }
}

// A date has two digits, a separator, two digits, a separator and a year of two or four digits. It
// becomes MM-DD-YY with the last two digits of the year, so 12/31/1999 gives 12-31-99. Any other
// shape is left alone: "1/15/94" is a character short, "01/15/941" has a three-digit year, and
// "0115/1994" lacks its first separator.
TEST_F(DoorSysFile, LastCallDateBecomesMonthDayYearAndAnythingElseStays) {
  const std::pair<std::string, std::string> cases[] = {
      {"01/15/94", "01-15-94"},
      {"01-15-1994", "01-15-94"},
      {"12/31/1999", "12-31-99"},
      {"03.19.26", "03-19-26"},
      {"", ""},
      {"7/4", "7/4"},
      {"Never.", "Never."},
      {"1/15/94", "1/15/94"},
      {"01/15/941", "01/15/941"},
      {"01/15/9x", "01/15/9x"},
      {"0115/1994", "0115/1994"},
      {"None", "None"},
  };
  for (const auto& [line, date] : cases) {
    ReadDoorSysText(DoorSysText(52, {{17, line}}));
    EXPECT_EQ(Caller.LastCallDate, date) << "[" << line << "]";
    EXPECT_EQ(WriteDoorSysBack()[16], date) << "[" << line << "]";
  }
}

TEST_F(DoorSysFile, LineNineteenIsTheTimeLeftNowAndLineEighteenAsRead) {
  ReadDoorSysText(DoorSysText(52));
  ASSERT_EQ(Caller.MinutesLeft, 45);
  Caller.MinutesRemaining = 35;  // ten minutes in the door
  Lines written = WriteDoorSysBack();
  EXPECT_EQ(written[17], "2700");
  EXPECT_EQ(written[18], "35");
}

// Paths below Fixtures. The files differ in length, line endings and date style, and the test
// copies each to a file named DOOR.SYS, because the format is chosen by name.
const char* const DoorSysSamples[] = {
    "DOOR.SYS/cycon-odyssey-1994.SYS",
    "DOOR.SYS/edandd-31line-with-comments.SYS",
    "DOOR.SYS/mg-advent-4digit-year.SYS",
    "DOOR.SYS/mystic-demoscene.SYS",
    "DOOR.SYS/openolms-remoteaccess-1995.SYS",
    "DOOR.SYS/roo-31line-1995.SYS",
    "DOOR.SYS/space-ace-55line-mixed-eol.SYS",
    "DOOR.SYS/nonconforming/esterian-conquest-handmade.SYS",
    "bbs-written/wwiv-5.9/door.sys",
    "bbs-written/enigma-0.5/DOOR.SYS",
};

// Lines the writer copies from a text field.
const int CopiedLines[] = {1,  2,  5,  10, 11, 12, 13, 14, 18, 20, 22, 23, 24, 25,
                           27, 32, 33, 34, 35, 36, 37, 39, 40, 43, 44, 45, 50};

// Digits and an empty string count as upper case, as they hold no lower-case letter. The cast
// matters because std::islower is undefined for a negative char, which a byte above 127 may be.
bool IsUpperCase(const std::string& text) {
  for (char c : text)
    if (std::islower(static_cast<unsigned char>(c))) return false;
  return true;
}

TEST_F(DropFileSamples, DoorSysComesBackAsTheBbsWroteIt) {
  for (const char* sample : DoorSysSamples) {
    SCOPED_TRACE(sample);
    Caller = CallerRecord{};
    Caller.DropFilePath = Dir + "DOOR.SYS";  // the samples keep their own names
    fs::copy_file(Fixtures + sample, Caller.DropFilePath, fs::copy_options::overwrite_existing);
    // Read before the door writes, since WriteDoorSysBack replaces this very file.
    const Lines asWritten = ReadTextLines(Caller.DropFilePath, 0);
    const size_t inFile = asWritten.size();
    Lines read = asWritten;
    // Padding to 52 lets the checks below index any line of the format in a shorter file; a longer
    // file keeps its extra lines. The file's true length stays in inFile.
    read.resize(std::max<size_t>(52, inFile));
    for (std::string& line : read) line = Stripped(line);

    ASSERT_NO_THROW(ReadByName());
    Caller.MinutesRemaining = Caller.MinutesLeft;
    Lines written = WriteDoorSysBack();

    // Lines 33 and 34-52 where the directories are named, and every line the BBS wrote.
    size_t count = std::max<size_t>(read[32].empty() ? 32 : read[33].empty() ? 33 : 52, inFile);
    ASSERT_EQ(written.size(), count);
    for (int line : CopiedLines) {
      const std::string& text = read[line - 1];
      if (size_t(line) > count || (line == 20 && !IsUpperCase(text))) continue;
      if (line == 44 && text.empty()) continue;  // taken from the clock
      EXPECT_EQ(written[line - 1], text) << "line " << line;
    }
    EXPECT_EQ(written[18], read[18]) << "line 19";
    // Lines past 52 (a 55-line file's) go back as the BBS wrote them, blanks and all.
    for (size_t line = 53; line <= inFile; ++line)
      EXPECT_EQ(written[line - 1], asWritten[line - 1]) << "line " << line;
  }
}

// "Never." and "100" are no dates and return untouched, while dates come back with dashes and a
// two-digit year. The samples show the rule on files as found, beside the made-up lines of the
// DOOR.SYS test.
TEST_F(DropFileSamples, LastCallDateIsRebuiltOnlyWhereItIsADate) {
  const std::pair<const char*, const char*> cases[] = {
      {"bbs-written/wwiv-5.9/door.sys", "Never."},
      {"DOOR.SYS/nonconforming/esterian-conquest-handmade.SYS", "100"},
      {"DOOR.SYS/cycon-odyssey-1994.SYS", "11-23-94"},
      {"DOOR.SYS/mg-advent-4digit-year.SYS", "01-01-71"},
      {"DOOR.SYS/roo-31line-1995.SYS", "08-13-95"},
  };
  for (const auto& [sample, written] : cases) {
    SCOPED_TRACE(sample);
    Caller = CallerRecord{};
    Caller.DropFilePath = Dir + "DOOR.SYS";
    fs::copy_file(Fixtures + sample, Caller.DropFilePath, fs::copy_options::overwrite_existing);
    ReadByName();
    // Using at() makes a file with too few lines fail with an exception instead of reading past
    // the vector.
    EXPECT_EQ(WriteDoorSysBack().at(16), written);
  }
}

// The 19 lines of a USERINFO.DAT written from the documentation's example.
const Lines WildcatWrittenBack = {"Jim Harrer",
                                  "LOCAL",
                                  "8",
                                  "Y",
                                  "Y",
                                  "14:22 02/22/91",
                                  "14:28 02/22/91",
                                  "40",
                                  "N",
                                  "0",
                                  "0",
                                  "NEWUSER",
                                  "60",
                                  "1",
                                  "THEBOSS",
                                  "N",
                                  "0",
                                  "0",
                                  ""};

TEST_F(UserInfoFile, OverridesDoorSysAndIsWrittenBackAlone) {
  std::string doorSys = Scratch.Put("DOOR.SYS", DoorSysText(52, {{38, "N"}}));
  // DOOR.SYS alone first, for what it gives; USERINFO.DAT is then read over the same DOOR.SYS,
  // which its reading takes from beside it.
  Caller.DropFilePath = doorSys;
  ReadByName();
  // Without a DOOR.SYS that was really read, the later check that the city survived would say
  // nothing, so the test stops here on failure.
  ASSERT_EQ(Caller.FullName, "Ada Caller");
  Caller.DropFilePath = Dir + "USERINFO.DAT";
  fs::copy_file(Fixtures + "format-doc-examples/USERINFO-wildcat30-doc-example.DAT",
                Caller.DropFilePath);
  ReadByName();

  EXPECT_EQ(Caller.DropFileType, DropUserInfoDat);
  EXPECT_EQ(Caller.FullName, "Jim Harrer");
  EXPECT_EQ(Caller.ConnectRate, "LOCAL");
  EXPECT_EQ(Caller.ErrorCorrected, 1);
  EXPECT_EQ(Caller.LogonTime, "14:22");
  EXPECT_EQ(Caller.LogonMinute, 14 * 60 + 22);
  EXPECT_EQ(Caller.MinutesLeft, 52);
  EXPECT_EQ(Caller.Alias, "THEBOSS");
  EXPECT_EQ(Caller.LastNewScanDate, "") << "the example has no line 19";
  EXPECT_EQ(Caller.City, "Leeds, UK") << "what USERINFO.DAT lacks stays as DOOR.SYS gave it";

  // Taken before the write and compared after it, to show that the neighbouring DOOR.SYS is left
  // byte for byte as it was.
  std::string doorSysBytes = Bytes(doorSys);
  Caller.MinutesRemaining = 40;
  WriteDropFileBack();
  EXPECT_EQ(WrittenLines(Caller.DropFilePath), WildcatWrittenBack);
  EXPECT_EQ(Bytes(doorSys), doorSysBytes);
}

// Names as a hostile caller or a careless BBS leaves them, and as the door reads them.
const std::pair<std::string, std::string> NameCases[] = {
    {"\x1b[2J\x1b[HEve", "[2J [HEve"},
    {"Eve\x1b]0;pwned\x07Mallory", "Eve ]0;pwned Mallory"},
    {"eve \x1b[5mmallory", "eve  [5mmallory"},
    {"Tab\tName\x7f", "Tab Name"},
    {"\x01\x1f", ""},
    {"J\x81rgen M\x94ller \x8e\xe1", "J\x81rgen M\x94ller \x8e\xe1"},
};

// Each control character becomes one space and the ends are then trimmed, so "\x01\x1f" ends up
// empty and a name that began with ESC does not begin with a space. Bytes above 127 are letters in
// the BBS character set and stay.
TEST_F(DoorSysFile, NamesLoseTheirControlCharacters) {
  for (const auto& [line, name] : NameCases) {
    SCOPED_TRACE(line);
    ReadDoorSysText(DoorSysText(52, {{10, line}, {35, line}, {36, line}}));
    EXPECT_EQ(Caller.FullName, name);
    EXPECT_EQ(Caller.SysopName, name);
    EXPECT_EQ(Caller.Alias, name);
  }
  for (int c = 0; c < 128; ++c) {
    // CR and LF are left out because they would end the line instead of landing in the name.
    // Character 127 is tested along with those below 32.
    if (c == '\r' || c == '\n' || (c >= 32 && c < 127)) continue;
    // The string is built by count so that character 0 is really put in; taken as a C string it
    // would end the text.
    ReadDoorSysText(DoorSysText(52, {{10, "A" + std::string(1, char(c)) + "B"}}));
    EXPECT_EQ(Caller.FullName, "A B") << "character " << c;
  }
}

TEST_F(UserInfoFile, NamesLoseTheirControlCharacters) {
  for (const auto& [line, name] : NameCases) {
    SCOPED_TRACE(line);
    Lines lines = WildcatWrittenBack;
    lines[0] = lines[14] = line;
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    Caller = CallerRecord{};
    Scratch.Put("DOOR.SYS", DoorSysText(52));  // read first, from beside it
    Caller.DropFilePath = Scratch.Put("USERINFO.DAT", text);
    ReadByName();
    EXPECT_EQ(Caller.FullName, name);
    EXPECT_EQ(Caller.Alias, name);
  }
}

TEST_F(UserInfoFile, KeptNumbersGoBackInNumberForm) {
  Lines lines = WildcatWrittenBack;
  lines[5] = " 9:05 02/22/91";
  lines[9] = "007";
  lines[10] = "40000";
  lines[12] = "-12 min";
  lines[16] = "99999999999";
  lines[17] = " 4096 ";
  lines[18] = " 02/21/91 ";
  std::string text;
  // The lines end in a bare LF here, which the reader must accept. The written file has CR LF
  // regardless, as WrittenLines checks.
  for (const std::string& line : lines) text += line + "\n";
  Scratch.Put("DOOR.SYS", DoorSysText(52));  // read first, from beside it
  Caller.DropFilePath = Scratch.Put("USERINFO.DAT", text);
  ReadByName();
  EXPECT_EQ(Caller.LogonTime, "9:05");
  // A one-digit hour has to work: 9:05 is minute 545.
  EXPECT_EQ(Caller.LogonMinute, 9 * 60 + 5);

  Caller.MinutesRemaining = Caller.MinutesLeft;
  Lines expected = WildcatWrittenBack;
  expected[5] = "9:05 02/22/91";
  expected[9] = "7";
  expected[10] = "32767";
  expected[12] = "-12";
  expected[16] = "2147483647";
  expected[17] = "4096";
  expected[18] = "02/21/91";
  WriteDropFileBack();
  EXPECT_EQ(WrittenLines(Caller.DropFilePath), expected);
}

// SFDOORS.DAT, TRIBBS.SYS and GTUSER.BBS, from the files written from their formats.
class OtherTextFormats : public DropFileDir {
 protected:
  // A fresh record reads the fixture (or the given text) under the format's own file name.
  void ReadAs(const std::string& name, const std::string& bytes) {
    // Cases are read one after another, so fields a format does not set must start from their
    // defaults and not from the case before.
    Caller = CallerRecord{};
    Caller.DropFilePath = Scratch.Put(name, bytes);
    ReadByName();
  }
  // Returns the raw bytes, so whole files can be compared, line endings included.
  static std::string Fixture(const std::string& name) {
    return Bytes(Fixtures + "written-from-format/" + name);
  }
  static std::string Joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
  }
  // The fixture's lines with some (1-based) replaced.
  static std::string Changed(const std::string& name, const std::map<int, std::string>& changes) {
    // Going through WrittenLines also checks that the fixture itself has clean CR LF endings; at()
    // then throws if a case names a line the fixture lacks.
    Lines lines = WrittenLines(Fixtures + "written-from-format/" + name);
    for (const auto& [line, text] : changes) lines.at(line - 1) = text;
    return Joined(lines);
  }
};

// Fields this format has no line for are checked too: TimesOn is 1 and the last call is today.
// Lines with no field in the record are looked for in Kept at the end.
TEST_F(OtherTextFormats, SfDoorsDatReadsEveryLineIntoItsField) {
  ReadAs("SFDOORS.DAT", Fixture("SFDOORS-remote-33line.DAT"));
  EXPECT_EQ(Caller.DropFileType, DropSfDoorsDat);
  EXPECT_EQ(Caller.UserRecord, 12);
  EXPECT_EQ(Caller.IsSysop, 0);
  EXPECT_EQ(Caller.FullName, "ADA LOVELACE");
  EXPECT_EQ(Caller.Password, "ENGINE");
  EXPECT_EQ(Caller.FirstName, "ADA");
  EXPECT_EQ(Caller.ConnectRate, "38400");
  EXPECT_EQ(Caller.ComPort, 1);
  EXPECT_EQ(Caller.MinutesLeft, 45);
  EXPECT_EQ(Caller.AnsiTerminal, -1);
  EXPECT_EQ(Caller.AnsiGraphics, -1);
  EXPECT_EQ(Caller.SecurityLevel, 110);
  EXPECT_EQ(Caller.TotalUploads, 21);
  EXPECT_EQ(Caller.TotalDownloads, 34);
  EXPECT_EQ(Caller.TimeAllowed, 60);
  // 3725 seconds after midnight is 1 hour, 2 minutes and 5 seconds. LogonTime joins hour and
  // minute without padding, hence "1:2".
  EXPECT_EQ(Caller.LogonSeconds, 3725);
  EXPECT_EQ(Caller.LogonTime, "1:2") << "01:02:05";
  EXPECT_EQ(Caller.LogonMinute, 630) << "the clock's, as set before reading";
  EXPECT_EQ(Caller.ErrorCorrected, 1);
  EXPECT_EQ(Caller.NodeNumber, 3);
  EXPECT_EQ(Caller.FilesToday, 5);
  EXPECT_EQ(Caller.MaxDailyDownloadK, 2048);
  EXPECT_EQ(Caller.DailyDownloadK, 512);
  EXPECT_EQ(Caller.TotalUploadK, 4800);
  EXPECT_EQ(Caller.TotalDownloadK, 9600);
  EXPECT_EQ(Caller.HomePhone, "555-0101");
  EXPECT_EQ(Caller.City, "London, UK");
  EXPECT_EQ(Caller.LocalDisplay, -1);
  EXPECT_EQ(Caller.TimesOn, 1);
  // Skips characters 6 and 7 of the date text, so that 12-20-2026 would give 12-20-26.
  EXPECT_EQ(Caller.LastCallDate, DateText().substr(0, 6) + DateText().substr(8, 2));
  const std::pair<int16_t, const char*> kept[] = {
      {8, "1000"},  {9, "C:\\SF\\FILES\\"}, {10, "TRUE"},     {16, "3600"}, {17, "FALSE"},
      {18, "TRUE"}, {19, "FALSE"},          {20, "C:\\SF\\"}, {22, "1"},    {23, "0"},
      {25, "7"},    {33, "FALSE"}};
  for (const auto& [line, text] : kept) {
    auto found = Caller.Kept.find({DropSfDoorsDat, line});
    ASSERT_NE(found, Caller.Kept.end()) << "line " << line;
    const PassValue& value = found->second;
    EXPECT_EQ(value.IsNumber ? std::to_string(value.Number) : value.Text, text) << "line " << line;
    EXPECT_EQ(value.IsNumber, line == 8 || line == 16 || line == 25) << "line " << line;
  }
}

// This format trims few of its lines: the city and the BBS name keep their trailing blank. It sets
// AnsiTerminal but leaves AnsiGraphics at 0, and marks error correction with -1 where DOOR.SYS and
// SFDOORS.DAT give 1.
TEST_F(OtherTextFormats, TriBbsSysReadsEveryLineIntoItsField) {
  ReadAs("TRIBBS.SYS", Fixture("TRIBBS-remote-18line.SYS"));
  EXPECT_EQ(Caller.DropFileType, DropTriBbsSys);
  EXPECT_EQ(Caller.UserRecord, 12);
  EXPECT_EQ(Caller.IsSysop, 0);
  EXPECT_EQ(Caller.FullName, "Ada Lovelace");
  EXPECT_EQ(Caller.FirstName, "Ada");
  EXPECT_EQ(Caller.Password, "ENGINE");
  EXPECT_EQ(Caller.SecurityLevel, 110);
  EXPECT_EQ(Caller.ExpertMode, "Y");
  EXPECT_EQ(Caller.AnsiTerminal, -1);
  EXPECT_EQ(Caller.AnsiGraphics, 0) << "not set by this format";
  EXPECT_EQ(Caller.MinutesLeft, 45);
  EXPECT_EQ(Caller.HomePhone, "555-0101");
  EXPECT_EQ(Caller.City, "London, UK ") << "as the BBS wrote it";
  EXPECT_EQ(Caller.BirthDate, "12/10/15");
  EXPECT_EQ(Caller.NodeNumber, 3);
  EXPECT_EQ(Caller.ComPort, 1);
  EXPECT_EQ(Caller.ConnectRate, "38400");
  EXPECT_EQ(Caller.LockedRate, "57600");
  EXPECT_EQ(Caller.Kept.at({DropTriBbsSys, 15}).Text, "C:\\TRIBBS\\MSGS\\");
  EXPECT_EQ(Caller.ErrorCorrected, -1);
  EXPECT_EQ(Caller.DropBbsName, "The Tarn BBS ");
  EXPECT_EQ(Caller.SysopName, "Sam Sysop");
  EXPECT_EQ(Caller.LocalDisplay, -1);
  // With no logon time in this format, the pinned clock's 10:30 is used. The times on and the last
  // call date below are likewise stand-by values, not lines of the file.
  EXPECT_EQ(Caller.LogonTime, "10:30");
  EXPECT_EQ(Caller.LogonMinute, 630);
  EXPECT_EQ(Caller.TimesOn, 1);
  EXPECT_EQ(Caller.LastCallDate, "01-01-80");
}

// Ten minutes in the door, nothing else changed: every line comes back as read but the minutes
// left (line 7 in both formats), and a short file comes back whole.
TEST_F(OtherTextFormats, WrittenBackAsTheBbsWroteThemButTheTimeLeft) {
  struct Case {
    const char* Fixture;
    const char* Name;
    Lines Expected;  // empty: the fixture with line 7 changed
  };
  const Lines ShortSfDoors = {"12",
                              "ADA LOVELACE",
                              "ENGINE",
                              "ADA",
                              "38400",
                              "1",
                              "35",
                              "1000",
                              "C:\\SF\\FILES\\",
                              "TRUE",
                              "110",
                              "21",
                              "34",
                              "60",
                              "3725",
                              "3600",
                              "",
                              "",
                              "",
                              "",
                              "FALSE",
                              "",
                              "",
                              "0",
                              "0",
                              "0",
                              "0",
                              "0",
                              "0",
                              "0",
                              "",
                              ""};
  const Lines ShortTriBbs = {"12",
                             "Ada Lovelace",
                             "ENGINE",
                             "110",
                             "Y",
                             "Y",
                             "35",
                             "555-0101",
                             "London, UK ",
                             "12/10/15",
                             "3",
                             "1",
                             "0",
                             "",
                             "",
                             "N",
                             "",
                             ""};
  const Case cases[] = {
      {"SFDOORS-remote-33line.DAT", "SFDOORS.DAT", {}},
      {"SFDOORS-local-32line.DAT", "SFDOORS.DAT", {}},
      {"SFDOORS-short-16line.DAT", "SFDOORS.DAT", ShortSfDoors},
      {"TRIBBS-remote-18line.SYS", "TRIBBS.SYS", {}},
      {"TRIBBS-local-18line.SYS", "TRIBBS.SYS", {}},
      {"TRIBBS-short-13line.SYS", "TRIBBS.SYS", ShortTriBbs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fixture);
    ReadAs(c.Name, Fixture(c.Fixture));
    // The subtraction is done in int, so the result is narrowed explicitly.
    Caller.MinutesRemaining = int16_t(Caller.MinutesLeft - 10);
    WriteDropFileBack();
    const std::string expected =
        c.Expected.empty() ? Changed(c.Fixture, {{7, std::to_string(Caller.MinutesLeft - 10)}})
                           : Joined(c.Expected);
    // Comparing whole files, not lines, also catches a changed line ending or an extra line at the
    // end.
    EXPECT_EQ(Bytes(Caller.DropFilePath), expected);
  }
}

TEST_F(OtherTextFormats, SfDoorsDatLinesReadAndWrittenBack) {
  struct Case {
    int Line;
    const char* Text;
    const char* Written;
    // Null for lines that are only kept and have no field to compare; the loop then checks the
    // written text alone.
    std::string CallerRecord::*Field;
    const char* Value;
  };
  const Case cases[] = {
      {15, "3725", "3725", &CallerRecord::LogonTime, "1:2"},
      {15, "0", "0", &CallerRecord::LogonTime, "0:0"},
      {15, "43260", "43260", &CallerRecord::LogonTime, "12:1"},
      {15, "86399", "86399", &CallerRecord::LogonTime, "23:59"},
      {5, "0", "0", &CallerRecord::ConnectRate, "LOCAL"},
      {5, "", "0", &CallerRecord::ConnectRate, "LOCAL"},
      {5, "LOCAL", "0", &CallerRecord::ConnectRate, "LOCAL"},
      {5, "9600 ", "9600", &CallerRecord::ConnectRate, "9600"},
      {16, "3600", "3600", nullptr, nullptr},
      {16, "1", "1", nullptr, nullptr},
      {16, "007", "7", nullptr, nullptr},
      {16, "99999999999", "2147483647", nullptr, nullptr},
      {10, "true", "true", nullptr, nullptr},
      {21, "true", "TRUE", nullptr, nullptr},
      {21, "YES", "FALSE", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Line) + " [" + c.Text + "]");
    ReadAs("SFDOORS.DAT", Changed("SFDOORS-remote-33line.DAT", {{c.Line, c.Text}}));
    if (c.Field) {
      EXPECT_EQ(Caller.*c.Field, c.Value);
    }
    EXPECT_EQ(Caller.LogonMinute, 630);
    Caller.MinutesRemaining = Caller.MinutesLeft;
    WriteDropFileBack();
    EXPECT_EQ(WrittenLines(Caller.DropFilePath).at(c.Line - 1), c.Written);
  }
  const std::pair<const char*, int16_t> flags[] = {
      {"true", -1}, {"TRUE ", -1}, {"FALSE", 0}, {"T", 0}};
  for (const auto& [text, flag] : flags) {
    ReadAs("SFDOORS.DAT", Changed("SFDOORS-remote-33line.DAT", {{10, text}, {21, text}}));
    EXPECT_EQ(Caller.AnsiTerminal, flag) << text;
    EXPECT_EQ(Caller.AnsiGraphics, flag) << text;
    EXPECT_EQ(Caller.ErrorCorrected, -flag) << text;
  }
}

TEST_F(OtherTextFormats, TriBbsSysLinesAreUsedAsReadUnlessMarked) {
  struct Case {
    int Line;
    const char* Text;
    const char* Written;
  };
  const Case cases[] = {
      {2, " Ada Lovelace ", " Ada Lovelace "},
      {3, " secret ", " secret "},
      {8, "555-0101  ", "555-0101  "},
      {10, " 12/10/15", " 12/10/15"},
      {17, "  The Tarn BBS", "  The Tarn BBS"},
      {15, " kept ", " kept "},
      {5, " N ", "N"},
      {6, " N", "N"},
      {16, "N  ", "N"},
      {18, " Sam Sysop ", "Sam Sysop"},
      {13, " 0", " 0"},
      {14, "0", "38400"},
      {1, " 7", "7"},
      {4, "110 ", "110"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Line) + " [" + c.Text + "]");
    ReadAs("TRIBBS.SYS", Changed("TRIBBS-remote-18line.SYS", {{c.Line, c.Text}}));
    Caller.MinutesRemaining = Caller.MinutesLeft;
    WriteDropFileBack();
    EXPECT_EQ(WrittenLines(Caller.DropFilePath).at(c.Line - 1), c.Written);
  }
  // The first name ends at the first blank of the untrimmed line, so a leading blank leaves it
  // empty. A name with no blank at all gives none either.
  ReadAs("TRIBBS.SYS", Changed("TRIBBS-remote-18line.SYS", {{2, " Ada Lovelace"}}));
  EXPECT_EQ(Caller.FirstName, "") << "the text before the first blank";
  ReadAs("TRIBBS.SYS", Changed("TRIBBS-remote-18line.SYS", {{2, "Ada"}}));
  EXPECT_EQ(Caller.FirstName, "");
  // With both rates 0 the caller is local, and the locked rate follows the connect rate to
  // "LOCAL".
  ReadAs("TRIBBS.SYS", Changed("TRIBBS-remote-18line.SYS", {{13, "0"}, {14, "0"}}));
  EXPECT_EQ(Caller.ConnectRate, "LOCAL");
  EXPECT_EQ(Caller.LockedRate, "LOCAL");
  ReadAs("TRIBBS.SYS", Changed("TRIBBS-remote-18line.SYS", {{1, "1"}, {6, "Y "}, {16, " Y"}}));
  EXPECT_EQ(Caller.IsSysop, 1);
  EXPECT_EQ(Caller.AnsiTerminal, -1);
  EXPECT_EQ(Caller.ErrorCorrected, -1);
}

// The level runs backwards through the characters: a to z give 26 down to 1, A to Z 52 down to 27,
// and 0 to 9 62 down to 53. Any other character gives 63. So "z" is 26 - 25 = 1, and the
// neighbours "@", "[" and "{" show that the ranges end where they should.
TEST_F(OtherTextFormats, GtUserBbsSecurityLevelFromTheFirstCharacter) {
  const std::pair<std::string, int32_t> cases[] = {{"a", 26}, {"z", 1},  {"A", 52},    {"Z", 27},
                                                   {"0", 62}, {"9", 53}, {"#", 63},    {"~", 63},
                                                   {"@", 63}, {"[", 63}, {"\xe1", 63}, {"{", 63}};
  for (const auto& [first, level] : cases) {
    ReadAs("GTUSER.BBS", first + " ADA LOVELACE 1 2400 ANSI 12-20-26 45 60 0 10:05\r\n");
    EXPECT_EQ(Caller.SecurityLevel, level) << first;
  }
}

// The clock reads 10:30; a caller who came in at 10:05 has used 25 minutes.
TEST_F(OtherTextFormats, GtUserBbsFieldsBetweenBlanks) {
  // One line holds the whole caller, so each case lists the fields expected from it. Locked is
  // empty unless the rate has a comma.
  struct Case {
    const char* Line;
    const char* First;
    const char* Last;
    const char* Rate;
    const char* Locked;
    int16_t Ansi;
    const char* Date;
    int16_t Minutes;
    const char* Logon;
    int16_t Sysop;
  };
  // Minutes is the smaller of the two numbers after the date, less the time since logon: 45 and
  // 60, in either order, give 45 - 25 = 20. In "9600,38400" the part after the comma is the
  // connect rate. A semicolon in the last name stands for a blank. With the date empty, 45 is
  // taken for it and the numbers are 60 and 0, giving 0 - 25 = -25. "5 SYS" counts as 5:00, so 45
  // - 330 = -285.
  const Case cases[] = {
      {"A ADA LOVELACE 1 2400 ANSI 12-20-26 45 60 0 10:05", "ADA", "LOVELACE", "2400", "", -1,
       "12-20-26", 20, "10:05", 0},
      {"  B ADA KING;LOVELACE 7 9600,38400 ANSI 12-20-26 60 45 SY 10:05  ", "ADA", "KING LOVELACE",
       "38400", "9600", -1, "12-20-26", 20, "10:05", 1},
      {"0 SAM SYSOP 1 LOCAL NONE 12-21-26 999 999 SY 10:00", "SAM", "SYSOP", "LOCAL", "", 0,
       "12-21-26", 969, "10:00", 1},
      {"A ADA LOVELACE 1 2400 ANSI X 45 60 0 10:05", "ADA", "LOVELACE", "2400", "", -1, "X", 20,
       "10:05", 0},
      // An empty date: the p7 search starts two characters on, past the second blank.
      {"A ADA LOVELACE 1 2400 ANSI  45 60 0 10:05", "ADA", "LOVELACE", "2400", "", -1, "45", -25,
       "10:05", 0},
      // "SYS" at the end is no " SY " mark, and the last five characters are no time.
      {"A ADA LOVELACE 1 2400 ANSI 12-20-26 45 60 0 10:05 SYS", "ADA", "LOVELACE", "2400", "", -1,
       "12-20-26", -285, "5 SYS", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    ReadAs("GTUSER.BBS", std::string(c.Line) + "\r\n");
    EXPECT_EQ(Caller.DropFileType, DropGtUserBbs);
    EXPECT_EQ(Caller.FirstName, c.First);
    EXPECT_EQ(Caller.LastName, c.Last);
    EXPECT_EQ(Caller.FullName, std::string(c.First) + " " + c.Last);
    EXPECT_EQ(Caller.ConnectRate, c.Rate);
    EXPECT_EQ(Caller.LockedRate, c.Locked);
    // Local mode has no column of its own: it follows from the rate being the word LOCAL.
    EXPECT_EQ(Caller.LocalMode, std::string(c.Rate) == "LOCAL" ? 1 : 0);
    EXPECT_EQ(Caller.AnsiGraphics, c.Ansi);
    EXPECT_EQ(Caller.LastCallDate, c.Date);
    EXPECT_EQ(Caller.MinutesLeft, c.Minutes);
    EXPECT_EQ(Caller.LogonTime, c.Logon);
    EXPECT_EQ(Caller.IsSysop, c.Sysop);
    EXPECT_EQ(Caller.LocalDisplay, -1);
  }
}

// A line with too few blanks gives the fields its blanks mark; those after are empty (numbers 0),
// and nothing is read past the line. The logon time is still the last five characters.
TEST_F(OtherTextFormats, GtUserBbsLineWithTooFewBlanks) {
  struct Case {
    const char* Line;
    const char* First;
    const char* Last;
    const char* Rate;
    const char* Date;
    int16_t Minutes;
  };
  // With no time allowed and no readable logon, the day so far is subtracted: 0 - 630. In the line
  // ending "1 2400" the last five characters are " 2400", which counts as 2:00, so 510 minutes
  // have passed. "NSI 1" counts as one minute past midnight and gives -629.
  const Case cases[] = {
      {"", "", "", "", "", -630},
      {"A", "", "", "", "", -630},
      {"A ADA", "", "", "", "", -630},
      {"z ADA LOVELACE", "ADA", "", "", "", -630},
      {"A ADA LOVELACE 1 2400", "ADA", "LOVELACE", "", "", -510},
      // "20-26" as a logon time is 20:26, later than the clock's 10:30: the caller came in
      // yesterday, 844 minutes ago.
      {"A ADA LOVELACE 1 2400 ANSI 12-20-26", "ADA", "LOVELACE", "2400", "", -844},
      {"A ADA LOVELACE 1 2400 ANSI 1", "ADA", "LOVELACE", "2400", "", -629},
      {"A ADA LOVELACE 1 2400 ANSI 12-20-26 45 10:05", "ADA", "LOVELACE", "2400", "12-20-26", -25},
      {"A      ", "", "", "", "", -630},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    ReadAs("GTUSER.BBS", std::string(c.Line) + "\r\n");
    EXPECT_EQ(Caller.FirstName, c.First);
    EXPECT_EQ(Caller.LastName, c.Last);
    EXPECT_EQ(Caller.ConnectRate, c.Rate);
    EXPECT_EQ(Caller.LastCallDate, c.Date);
    EXPECT_EQ(Caller.MinutesLeft, c.Minutes);
  }
  // The full name is first name, blank, last name, so a missing last name leaves the trailing
  // blank.
  ReadAs("GTUSER.BBS", Fixture("GTUSER-few-blanks.BBS"));
  EXPECT_EQ(Caller.SecurityLevel, 1);
  EXPECT_EQ(Caller.FullName, "ADA ");
}

// A caller who logged on at 23:50 and starts the door at 00:05 has used 15 minutes of 60.
TEST_F(OtherTextFormats, GtUserBbsLogonBeforeMidnight) {
  // Five minutes past midnight. 5 - 1430 is -1425, and adding a day of 1440 minutes gives the 15
  // used, which leaves 45 of 60.
  TestClock::SetSecond(5 * 60);
  ReadAs("GTUSER.BBS", "A ADA LOVELACE 1 2400 ANSI 12-20-26 60 60 23:50\r\n");
  EXPECT_EQ(Caller.LogonMinute, 23 * 60 + 50);
  EXPECT_EQ(Caller.MinutesLeft, 45);
}

TEST_F(OtherTextFormats, NamesLoseTheirControlCharacters) {
  for (const auto& [line, name] : NameCases) {
    SCOPED_TRACE(line);
    ReadAs("SFDOORS.DAT", Changed("SFDOORS-remote-33line.DAT", {{2, line}, {4, line}}));
    EXPECT_EQ(Caller.FullName, name);
    EXPECT_EQ(Caller.FirstName, name);
    ReadAs("TRIBBS.SYS", Changed("TRIBBS-remote-18line.SYS", {{18, line}}));
    EXPECT_EQ(Caller.SysopName, name);
  }
  ReadAs("TRIBBS.SYS", Changed("TRIBBS-remote-18line.SYS", {{2, "Eve\x1b[2J Mallory"}}));
  EXPECT_EQ(Caller.FullName, "Eve [2J Mallory");
  // The line must be split into fields before the control characters become blanks. Done the other
  // way round, "[2J" would count as the last name and the later fields would shift.
  ReadAs("GTUSER.BBS", "A EVE\x1b[2J MAL\x07LORY 1 2400 ANSI 12-20-26 45 60 0 10:05\r\n");
  EXPECT_EQ(Caller.FullName, "EVE [2J MAL LORY");
}

// A row left out or doubled would shift every later line of the written file.
TEST(LineTables, NumberTheirLinesFromOneWithoutGaps) {
  const std::pair<const char*, LineTable> tables[] = {
      {"DOOR.SYS", DoorSysTable},     {"CALLINFO.BBS", CallInfoTable},
      {"DORINFOx.DEF", DorInfoTable}, {"USERINFO.DAT", UserInfoTable},
      {"SFDOORS.DAT", SfDoorsTable},  {"TRIBBS.SYS", TriBbsTable},
  };
  for (const auto& [name, table] : tables) {
    SCOPED_TRACE(name);
    // An empty table would pass the loop below without a single check.
    ASSERT_FALSE(table.empty());
    // Line counts from 1 and the index from 0, so row i must carry i + 1.
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].Line, int16_t(i + 1));
  }
}

// Each name gives its format, matched in capitals at the end of the path (a DORINFOx.DEF in its
// last 12 characters): a DOOR32.SYS is no DOOR.SYS, and a name of none gives none.
TEST(DropFileFormats, TheNameGivesTheFormat) {
  const std::pair<const char*, int16_t> cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", DropPcboardSys},
      {"/bbs/node1/users.sys", DropUsersSys},
      {"/bbs/node1/DOOR.SYS", DropDoorSys},
      {"/bbs/node1/door32.sys", DropDoor32Sys},
      {"CALLINFO.BBS", DropCallInfoBbs},
      {"/bbs/DORINFO1.DEF", DropDorInfoDef},
      {"/bbs/dorinfo.def", DropDorInfoDef},
      {"/bbs/USERINFO.DAT", DropUserInfoDat},
      {"SFDOORS.DAT", DropSfDoorsDat},
      {"GTUSER.BBS", DropGtUserBbs},
      {"TRIBBS.SYS", DropTriBbsSys},
      {"/bbs/chain.txt", DropNone},
      {"/bbs/DOOR.SYS.BAK", DropNone},
      {"/DORINFO/NODE1/CHAIN.TXT", DropNone},
      {"", DropNone},
  };
  for (const auto& [path, type] : cases) {
    // The result is a null pointer for a name of no format, which the comparison below treats as
    // DropNone.
    const DropFileFormat* format = FormatOfPath(path);
    EXPECT_EQ(format ? format->Type : int16_t(DropNone), type) << path;
  }
}

// A text format reads every line of its table, and one written back has a writer's location.
TEST(DropFileFormats, RowsAgreeWithTheirTables) {
  for (const DropFileFormat& format : DropFileFormats) {
    SCOPED_TRACE(format.Name);
    // A format without a line table has nothing to compare with LinesRead.
    if (!format.Table.empty()) {
      EXPECT_EQ(format.Table.size(), format.LinesRead);
    }
    EXPECT_NE(format.ReadLocation, 0);
    // The two must agree both ways: a format written back needs a location, and one that is not
    // written back must have none.
    EXPECT_EQ(format.WriteLocation != 0, format.WrittenBack);
    // Compares addresses, not contents, so two rows sharing a type would fail: the lookup can
    // return just one of them.
    EXPECT_EQ(FormatOfType(format.Type), &format);
  }
}

// What a reader leaves in the record of the fields every format gives or settles.
struct Seen {
  std::string FullName, ConnectRate, LockedRate, LogonTime, LastCallDate;
  int16_t ComPort, LocalMode, IsSysop, NodeNumber, MinutesLeft, AnsiGraphics, ErrorCorrected;
  int32_t SecurityLevel;
  // The defaulted operator compares member by member, so a new field is compared without further
  // work.
  bool operator==(const Seen&) const = default;
};

// The values are matched to Seen by position. Several neighbours have the same type, so two
// swapped entries would compile and compare the wrong fields.
Seen SeenOf(const CallerRecord& c) {
  return {c.FullName,     c.ConnectRate,    c.LockedRate,   c.LogonTime,  c.LastCallDate,
          c.ComPort,      c.LocalMode,      c.IsSysop,      c.NodeNumber, c.MinutesLeft,
          c.AnsiGraphics, c.ErrorCorrected, c.SecurityLevel};
}

// GoogleTest finds this by its name and argument type when a comparison fails; without it the
// message would show the object as raw bytes.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{" << s.FullName << "|" << s.ConnectRate << "|" << s.LockedRate << "|" << s.LogonTime
      << "|" << s.LastCallDate << "| port " << s.ComPort << " local " << s.LocalMode << " sysop "
      << s.IsSysop << " node " << s.NodeNumber << " left " << s.MinutesLeft << " ansi "
      << s.AnsiGraphics << " ec " << s.ErrorCorrected << " security " << s.SecurityLevel << "}";
}

// A drop file as the BBS left it, what its reader makes of it, and how it comes back after a run
// of five minutes in the door and 25 minutes on the call: every line as read but those changed.
struct RoundTrip {
  const char* Fixture;
  const char* Name;  // as the BBS names it: a DORINFOx.DEF name gives the node
  Seen Expected;
  size_t LinesWritten;
  std::map<int, std::string> Changed;
};

const RoundTrip RoundTrips[] = {
    {"written-from-format/CALLINFO-remote-com1.BBS",
     "CALLINFO.BBS",
     {"Ada Lovelace", "9600", "57600", "12:44", "12-20-26", 1, 0, 0, 2, 45, -1, -1, 30},
     36,
     {{5, "40"}, {9, "25"}}},
    {"written-from-format/CALLINFO-odd-speed-node0.BBS",
     "CALLINFO.BBS",
     {"Charles Babbage", "14400", "57600", "09:05", "Never.", 2, 0, 1, 1, 45, 0, 0, 255},
     36,
     {{5, "40"}, {9, "25"}, {35, "1"}}},
    {"written-from-format/CALLINFO-local-by-line28.BBS",
     "CALLINFO.BBS",
     {"Mary Somerville", "LOCAL", "57600", "12:44", "12-20-26", 1, 1, 0, 1, 45, -1, -1, 30},
     36,
     {{2, "5"}, {5, "40"}, {9, "25"}, {35, "1"}}},
    {"format-doc-examples/CALLINFO-wildcat-doc-example.BBS",
     "CALLINFO.BBS",
     {"Jim Harrer", "LOCAL", "38400", "12:44", "05-08-89", 0, 1, 1, 1, 120, 0, 0, 1000},
     36,
     {{5, "115"}, {9, "25"}}},
    // WWIV writes 31 lines and the port as a bare "1", which is no COM port: a local run.
    {"bbs-written/wwiv-5.9/callinfo.bbs",
     "callinfo.bbs",
     {"Door Tester", "LOCAL", "38400", "0", "Never. 0", 0, 1, 0, 1, 8, -1, 0, 10},
     36,
     {{2, "5"}, {5, "3"}, {9, "25"}, {35, "1"}}},
    {"DORINFO1.DEF/jezebel-planet-zod.DEF",
     "DORINFO1.DEF",
     {"Jason Kessler", "38400", "38400", "10:30", "01-01-80", 2, 0, 0, 1, 60, -1, 0, 10},
     12,
     {{11, " 10"}, {12, " 55"}}},
    {"DORINFO1.DEF/sonic-bbs.DEF",
     "DORINFO2.DEF",
     {"anubis", "2400", "2400", "10:30", "01-01-80", 2, 0, 0, 2, 19, -1, 0, 0},
     12,
     {{11, " 0"}, {12, " 14"}}},
    {"DORINFO1.DEF/openolms-multiboard.DEF",
     "DORINFO.DEF",
     {"PETE ROCCA", "LOCAL", "LOCAL", "10:30", "01-01-80", 0, 1, 1, 1, 599, -1, 0, 65535},
     12,
     {{11, " 65535"}, {12, " 594"}}},
    {"format-doc-examples/DORINFO1-synchronet-wiki-example.DEF",
     "DORINFO1.DEF",
     {"Jose Canseco", "2400", "2400", "10:30", "01-01-80", 1, 0, 0, 1, 60, -1, 0, 10},
     13,
     {{11, " 10"}, {12, " 55"}}},
    {"bbs-written/wwiv-5.9/dorinfo1.def",
     "dorinfo1.def",
     {"THIRDUSR", "38400", "38400", "10:30", "01-01-80", 1, 0, 0, 1, 8, -1, 0, 10},
     12,
     {{11, " 10"}, {12, " 3"}}},
    // ENiGMA gives the speed alone, with no " BAUD,N,8,1" after it.
    {"bbs-written/enigma-0.5/DORINFO1.DEF",
     "DORINFO4.DEF",
     {"caller6 caller6", "57600", "57600", "10:30", "01-01-80", 1, 0, 0, 4, 546, -1, 0, 30},
     13,
     {{11, " 30"}, {12, " 541"}}},
    // Sixteen lines: the three past the format's go back after it, as they were.
    {"DORINFO1.DEF/nonconforming/esterian-16line-handmade.DEF",
     "DORINFO1.DEF",
     {"HANNIBAL Player", "19200", "19200", "10:30", "01-01-80", 1, 0, 0, 1, 9000, -1, 0, 100},
     16,
     {{11, " 100"}, {12, " 8995"}}},
    // Eight lines, the port a bare "1": a local run by the sysop, written back on COM0.
    {"DORINFO1.DEF/nonconforming/esterian-8line-generated.DEF",
     "DORINFO1.DEF",
     {"0 0", "LOCAL", "LOCAL", "10:30", "01-01-80", 0, 1, 1, 1, 0, -1, 0, 0},
     12,
     {{4, "COM0"}, {11, " 0"}, {12, " 0"}}},
};

TEST_F(DropFileSamples, CallInfoAndDorInfoComeBackWithOnlyTheirChangedLines) {
  for (const RoundTrip& c : RoundTrips) {
    SCOPED_TRACE(c.Fixture);
    Caller = CallerRecord{};
    Caller.DropFilePath = Dir + c.Name;
    // Several cases share one file name, so the copy must be allowed to replace the file from the
    // case before.
    fs::copy_file(Fixtures + c.Fixture, Caller.DropFilePath, fs::copy_options::overwrite_existing);
    Lines expected = ReadTextLines(Caller.DropFilePath, 0, c.LinesWritten);
    // A fixture shorter than the written file gets empty lines, so that Changed can name any line
    // up to LinesWritten.
    expected.resize(c.LinesWritten);
    // Blanks are stripped before the changes go in, because the changed texts have leading blanks
    // that must be kept.
    for (std::string& line : expected) line = Stripped(line);
    for (const auto& [line, text] : c.Changed) expected[line - 1] = text;

    ReadByName();
    EXPECT_EQ(SeenOf(Caller), c.Expected);
    // Time left does not fall below 0, as the caller with 0 minutes shows. The arithmetic is in
    // int, which also gives std::max two arguments of one type.
    Caller.MinutesRemaining = int16_t(std::max(0, Caller.MinutesLeft - 5));
    Caller.CallMinutes = 25;
    WriteDropFileBack();
    EXPECT_EQ(WrittenLines(Caller.DropFilePath), expected);
  }
}

const char* const RemoteCallInfo = "written-from-format/CALLINFO-remote-com1.BBS";

// The remote sample with some lines (1-based) replaced.
std::string CallInfoText(const std::map<int, std::string>& changes) {
  Lines lines = ReadTextLines(Fixtures + RemoteCallInfo, 0);
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    // As in DoorSysText, a change naming a line beyond the end of the file is ignored.
    auto changed = changes.find(int(i + 1));
    text += (changed != changes.end() ? changed->second : lines[i]) + "\r\n";
  }
  return text;
}

// What the BBS wrote goes back in its place and in its format's form: every line of a 52-line
// DOOR.SYS whose line 33 is empty; a line the run did not change as the BBS wrote it (a number
// past 16 bits, a name with a control character, minutes beyond a day); and a speed line that /FD
// made remote (the status line shows STDIO) as the code or the local value the BBS wrote.
TEST_F(DropFileSamples, WhatTheBbsWroteGoesBack) {
  // Written lists the lines worth checking, not the whole file. 32768 is one more than 16 bits
  // hold and 99999 is far beyond, so both would come back as 32767 if they were rebuilt from their
  // fields.
  const struct {
    const char* Name;
    std::string Text;
    bool OnStdio;
    size_t Lines;
    std::map<int, std::string> Written;
  } cases[] = {
      {"DOOR.SYS",
       DoorSysText(52, {{33, ""}}),
       false,
       52,
       {{33, ""}, {34, FullDoorSys[33]}, {35, FullDoorSys[34]}, {50, FullDoorSys[49]}}},
      {"DOOR.SYS",
       DoorSysText(52, {{10, "Ada\x01Lovelace "}, {19, "99999"}, {46, "32768"}}),
       false,
       52,
       {{10, "Ada\x01Lovelace "}, {19, "99999"}, {46, "32768"}}},
      {"CALLINFO.BBS", CallInfoText({{2, "5"}}), true, 36, {{2, "5"}}},
      {"SFDOORS.DAT",
       Bytes(Fixtures + "written-from-format/SFDOORS-local-32line.DAT"),
       true,
       32,
       {{5, "0"}}},
      {"TRIBBS.SYS",
       Bytes(Fixtures + "written-from-format/TRIBBS-local-18line.SYS"),
       true,
       18,
       {{13, "0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Caller = CallerRecord{};
    Caller.DropFilePath = Scratch.Put(c.Name, c.Text);
    // The record and the options both carry this setting, so both are given the same value before
    // reading.
    Caller.UseFossil = c.OnStdio ? 1 : 0;
    DoorOptions options;
    options.Fossil = c.OnStdio;
    // Goes through the fuller start-up reading with options, where the other tests use ReadByName,
    // because the STDIO case depends on the option.
    ReadDropFile(Configuration{}, options, {});
    NoteLinesAtStart();  // as the start-up ends
    // The rate in the record is now "STDIO", which shows that the "5" and "0" expected below
    // cannot be a plain copy of it.
    if (c.OnStdio) {
      EXPECT_EQ(Caller.ConnectRate, "STDIO");
    }
    Caller.MinutesRemaining = Caller.MinutesLeft;
    WriteDropFileBack();
    Lines written = WrittenLines(Caller.DropFilePath);
    ASSERT_EQ(written.size(), c.Lines);
    for (const auto& [line, text] : c.Written) EXPECT_EQ(written[size_t(line - 1)], text) << line;
  }
}

// A speed that has a code goes back as the code, even where the BBS wrote it as text.
TEST_F(DropFileSamples, CallInfoSpeedCodesReadAndWrittenBoth) {
  struct Case {
    // Line2 is what the BBS wrote and Speed what the record should hold after reading.
    const char *Line2, *Speed;
    int16_t Local;
    const char* WrittenBack;
  };
  // Codes 0 to 5 stand for 2400, 300, 1200, 9600, 19200 and LOCAL. "6" is no code and is taken as
  // a speed in its own right, as are an empty line and 28800, which has no code. The text "300"
  // therefore returns as "1" and "LOCAL" as "5".
  const Case cases[] = {
      {"0", "2400", 0, "0"},      {"1", "300", 0, "1"},   {"2", "1200", 0, "2"},
      {"3", "9600", 0, "3"},      {"4", "19200", 0, "4"}, {"5", "LOCAL", 1, "5"},
      {"6", "6", 0, "6"},         {"", "", 0, ""},        {"28800", "28800", 0, "28800"},
      {"LOCAL", "LOCAL", 1, "5"}, {"300", "300", 0, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line2);
    Caller = CallerRecord{};
    Caller.DropFilePath = Scratch.Put("CALLINFO.BBS", CallInfoText({{2, c.Line2}}));
    ReadByName();
    EXPECT_EQ(Caller.ConnectRate, c.Speed);
    EXPECT_EQ(Caller.LocalMode, c.Local);
    WriteDropFileBack();
    EXPECT_EQ(WrittenLines(Caller.DropFilePath).at(1), c.WrittenBack);
  }
}

// The file's contents are the same in every case, so the node can come only from the name. A
// missing digit, a 0 or a letter gives node 1.
TEST_F(DropFileSamples, DorInfoNodeComesFromTheFileName) {
  const std::pair<const char*, int16_t> cases[] = {{"DORINFO1.DEF", 1}, {"DORINFO3.DEF", 3},
                                                   {"DORINFO9.DEF", 9}, {"DORINFO.DEF", 1},
                                                   {"DORINFO0.DEF", 1}, {"DORINFOA.DEF", 1}};
  for (const auto& [name, node] : cases) {
    Caller = CallerRecord{};
    Caller.DropFilePath = Dir + name;
    fs::copy_file(Fixtures + "DORINFO1.DEF/jezebel-planet-zod.DEF", Caller.DropFilePath,
                  fs::copy_options::overwrite_existing);
    ReadByName();
    EXPECT_EQ(Caller.NodeNumber, node) << name;
  }
}

// Unlike DOOR.SYS, which returns the port text it read, a port outside 1 to 15 is written back as
// COM0 here, even for an empty line. Such a caller is local and is also taken for the sysop. A
// valid port keeps its text, colon included.
TEST_F(DropFileSamples, DorInfoPortOutsideOneToFifteenIsTheSysopAtTheKeyboard) {
  struct Case {
    const char* Line4;
    int16_t Port, Local, Sysop;
    const char* Rate;
    const char* WrittenBack;
  };
  const Case cases[] = {{"COM0", 0, 1, 1, "LOCAL", "COM0"},
                        {"COM16", 0, 1, 1, "LOCAL", "COM0"},
                        {"", 0, 1, 1, "LOCAL", "COM0"},
                        {"COM15", 15, 0, 0, "38400", "COM15"},
                        {"COM2:", 2, 0, 0, "38400", "COM2:"}};
  Lines lines = ReadTextLines(Fixtures + "DORINFO1.DEF/jezebel-planet-zod.DEF", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line4);
    // The vector is reused across the cases. That works because each case overwrites this one line
    // and changes no other.
    lines[3] = c.Line4;
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    Caller = CallerRecord{};
    Caller.DropFilePath = Scratch.Put("DORINFO1.DEF", text);
    ReadByName();
    EXPECT_EQ(Caller.ComPort, c.Port);
    EXPECT_EQ(Caller.LocalMode, c.Local);
    EXPECT_EQ(Caller.IsSysop, c.Sysop);
    EXPECT_EQ(Caller.ConnectRate, c.Rate);
    EXPECT_EQ(Caller.NodeNumber, 1);
    WriteDropFileBack();
    EXPECT_EQ(WrittenLines(Caller.DropFilePath).at(3), c.WrittenBack);
  }
}

}  // namespace
