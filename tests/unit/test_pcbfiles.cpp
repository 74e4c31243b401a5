// PCBoard's record files read and written back, from the records of tests/fixtures/pcboard (made
// by its make_fixtures.py) and the pcboard.sys a WWIV host wrote.
#include "door/pcbfiles.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "door/caller.hpp"
#include "door/putsys.hpp"
#include "drop_read.hpp"
#include "scratch_dir.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/error.hpp"
#include "support/screen.hpp"
#include "support/text.hpp"
#include "test_clock.hpp"

namespace {

namespace fs = std::filesystem;

const std::string Records = std::string(TARNLX_FIXTURES) + "/pcboard/";
const std::string WwivPcboardSys =
    std::string(TARNLX_FIXTURES) + "/dropfiles/bbs-written/wwiv-5.9/pcboard.sys";

// A missing file reads as empty bytes. The write-back cases use this: where there is no USERS.SYS,
// both the before and after texts are empty and compare equal.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Low byte first, as the record files store their 16-bit numbers: 305 becomes 31 01 in hex, and -1
// becomes ff ff.
std::string Int16Bytes(int value) {
  return {char(value & 0xff), char((value >> 8) & 0xff)};
}

// The bytes with some of them replaced: {offset, bytes}.
using Patches = std::map<size_t, std::string>;
std::string Patched(std::string bytes, const Patches& patches) {
  // Each patch replaces as many bytes as it brings, so the length stays the same and the other
  // offsets keep their meaning. An offset past the end throws, which stops a case whose fixture is
  // too short.
  for (const auto& [at, with] : patches) bytes.replace(at, with.size(), with);
  return bytes;
}

// Where two byte strings differ, for a failure message.
std::string Differences(const std::string& got, const std::string& want) {
  std::ostringstream out;
  if (got.size() != want.size()) out << "length " << got.size() << " not " << want.size() << "; ";
  // Walks only the length both strings have; a difference in length is reported above. The bytes
  // are printed as unsigned numbers, so 0xff shows as 255 and not as -1.
  for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
    if (got[i] != want[i])
      out << "offset " << i << ": " << int(uint8_t(got[i])) << " not " << int(uint8_t(want[i]))
          << "; ";
  return out.str();
}

// The record's fields as texts, so one table of cases can name what each reader must give.
std::map<std::string, std::string> Fields() {
  // Reads the global record that the readers fill, so it has to be called after a read and before
  // the next one resets it.
  const CallerRecord& c = Caller;
  // Numbers and flags become decimal text. A flag that is on reads as -1, so the cases expect that
  // and not 1.
  auto n = [](int32_t v) { return std::to_string(v); };
  return {
      {"DropFileType", n(c.DropFileType)},
      {"LocalDisplay", n(c.LocalDisplay)},
      {"PrinterOn", n(c.PrinterOn)},
      {"PageBell", n(c.PageBell)},
      {"CallerAlarm", n(c.CallerAlarm)},
      {"SysopNext", c.SysopNext},
      {"ErrorCorrected", n(c.ErrorCorrected)},
      {"GraphicsText", c.GraphicsText},
      {"AnsiGraphics", n(c.AnsiGraphics)},
      {"LockedRate", c.LockedRate},
      {"ConnectRate", c.ConnectRate},
      {"UserRecord", n(c.UserRecord)},
      {"IsSysop", n(c.IsSysop)},
      {"FirstName", c.FirstName},
      {"Password", c.Password},
      {"LogonMinute", n(c.LogonMinute)},
      {"CallMinutes", n(c.CallMinutes)},
      {"LogonTime", c.LogonTime},
      {"TimeAllowed", n(c.TimeAllowed)},
      {"DownloadBytesAllowed", n(c.DownloadBytesAllowed)},
      {"ConferenceExited", c.ConferenceExited},
      {"LanguageExt", c.LanguageExt},
      {"FullName", c.FullName},
      {"MinutesLeft", n(c.MinutesLeft)},
      {"NodeNumber", n(c.NodeNumber)},
      {"ComPort", n(c.ComPort)},
      {"City", c.City},
      {"DataPhone", c.DataPhone},
      {"HomePhone", c.HomePhone},
      {"LastCallDate", c.LastCallDate},
      {"ExpertMode", c.ExpertMode},
      {"Protocol", c.Protocol},
      {"LastNewScanDate", c.LastNewScanDate},
      {"SecurityLevel", n(c.SecurityLevel)},
      {"TimesOn", n(c.TimesOn)},
      {"PageLength", n(c.PageLength)},
      {"TotalUploads", n(c.TotalUploads)},
      {"TotalDownloads", n(c.TotalDownloads)},
      {"Comment", c.Comment},
      {"ElapsedTotal", n(c.ElapsedTotal)},
      {"ExpirationDate", c.ExpirationDate},
      {"MessagesLeft", n(c.MessagesLeft)},
      {"UsersSysVersion", n(c.UsersSysVersion)},
      {"Alias", c.Alias},
  };
}

// What a read ended in: it returned, ended the run quietly, or raised a file error.
struct Outcome {
  // False with a Code of 0 is the quiet end of a run, and false with another Code is a file error.
  // The cases check both fields, as neither alone tells the two apart.
  bool Returned = false;
  int16_t Code = 0;  // the error code raised, 0 for none
};

// Each test gets its own scratch directory, but the caller record, the clock, the console and the
// environment belong to the whole process. SetUp therefore puts them in a known state, and
// TearDown takes back the clock and the variable.
class PcbFiles : public ::testing::Test {
 public:
  void SetUp() override {
    Caller = CallerRecord{};
    TestClock::Use(HalfPastTenNoWaits);
    ConsoleStartHeadless();
    // A PCBDAT set in the environment of whoever runs the tests would win over the PCBOARD.DAT in
    // the scratch directory.
    unsetenv("PCBDAT");
  }
  void TearDown() override {
    SetClockSource(nullptr);
    unsetenv("PCBDAT");
  }

  // PCBOARD.DAT of lines lines, naming the USERS file on line 29 and the sysop-next default on 78.
  void PutPcboardDat(const std::string& line78 = "-1", size_t lines = 130) {
    std::string text;
    // Counts from 1, as PCBoard's line numbers do. The other lines hold their own number as text,
    // so a reader that is off by a line returns something a case can see.
    for (size_t i = 1; i <= lines; ++i)
      text += (i == 29 ? Dir + "USERS" : i == 78 ? line78 : "line " + std::to_string(i)) + "\r\n";
    Scratch.Put("PCBOARD.DAT", text);
  }

  // The node directory as PCBoard leaves it for the drop file named: PCBOARD.SYS, PCBOARD.DAT,
  // USERS, and USERS.SYS from the fixture given.
  void PutNode(const std::string& usersSys = "") {
    Scratch.Put("PCBOARD.SYS", Bytes(Records + "PCBOARD.SYS"));
    Scratch.Put("USERS", Bytes(Records + "USERS"));
    // With no fixture named, nothing is written, but a USERS.SYS put by an earlier case of the
    // same test stays where it is.
    if (!usersSys.empty()) Scratch.Put("USERS.SYS", Bytes(Records + usersSys));
    PutPcboardDat();
  }

  // The reader for the drop file's name, on the path upper-cased as the configuration gives it.
  Outcome Read(const std::string& dropName) {
    // Starts from an empty record, so a field the reader leaves out cannot keep the value of the
    // case before.
    Caller = CallerRecord{};
    // The directories are upper-cased along with the name, so the reader has to find the file
    // without regard to case wherever the scratch path has small letters.
    Caller.DropFilePath = UpperCase(Dir + dropName);
    try {
      ReadByName();
      return {true, 0};
    } catch (const DoorError& e) {
      // Keeps the number of the error, which the cases compare with the codes 53 and 62.
      return {false, int16_t(CodeNumber(e.Code))};
    } catch (const RunEnded&) {
      // The run ended without an error being raised, so there is no code to report.
      return {false, 0};
    }
  }

  std::string Screen() {
    std::string all;
    for (int r = 0; r < 25; ++r) all += ScreenRowText(ConsoleScreen(), r) + "\n";
    return all;
  }

  ScratchDir Scratch;
  // Built from Scratch, so it has to be declared after it. It ends in a slash, so file names can
  // be added directly.
  const std::string Dir = Scratch.Path().string() + "/";
};

// Want lists only the fields a case vouches for. A field that is not in it goes unchecked.
struct ReadCase {
  const char* Name;
  const char* DropName;  // PCBOARD.SYS or USERS.SYS
  const char* UsersSys;  // the fixture put as USERS.SYS
  std::map<std::string, std::string> Want;
};

// Fields of PCBOARD.SYS and the USERS record both readers take alike.
const std::map<std::string, std::string> SharedFields = {
    {"LocalDisplay", "-1"},
    {"PrinterOn", "0"},
    {"PageBell", "-1"},
    {"CallerAlarm", "0"},
    {"SysopNext", "X"},
    {"ErrorCorrected", "1"},
    {"GraphicsText", "Y"},
    {"AnsiGraphics", "-1"},
    {"LockedRate", "19200"},
    {"ConnectRate", "14400"},
    {"UserRecord", "2"},
    {"IsSysop", "0"},
    {"FirstName", "ADA"},
    {"LogonMinute", "600"},
    {"LogonTime", "10:00"},
    {"TimeAllowed", "90"},
    {"DownloadBytesAllowed", "2097152"},
    {"ConferenceExited", "C"},
    {"MinutesLeft", "45"},
    {"NodeNumber", "3"},
    {"ComPort", "1"},
    {"LastCallDate", "01-15-94"},
    {"LastNewScanDate", "931231"},
    {"ExpirationDate", "991231"},
};

std::map<std::string, std::string> With(std::map<std::string, std::string> more) {
  // insert skips keys that are already there, so a value given by the case wins over the shared
  // one.
  more.insert(SharedFields.begin(), SharedFields.end());
  return more;
}

// What USERS.SYS gives in every layout.
const std::map<std::string, std::string> UsersSysFields = {
    {"DropFileType", "2"},     {"FullName", "ADA LOVELACE"},
    {"City", "LEEDS, UK"},     {"Password", "SECRET"},
    {"DataPhone", "555-0102"}, {"HomePhone", "555-0101"},
    {"ExpertMode", "Y"},       {"Protocol", "Z"},
    {"SecurityLevel", "110"},  {"TimesOn", "42"},
    {"PageLength", "24"},      {"TotalUploads", "11"},
    {"TotalDownloads", "12"},  {"Comment", "Likes word puzzles"},
    {"ElapsedTotal", "300"},   {"MessagesLeft", "9"},
    {"CallMinutes", "0"},      {"LanguageExt", ""},
};

std::map<std::string, std::string> UsersSysWith(std::map<std::string, std::string> more) {
  // The case's own values come first, then those of USERS.SYS, then the shared ones inside With,
  // and the earliest value given for a field is the one that holds.
  more.insert(UsersSysFields.begin(), UsersSysFields.end());
  return With(more);
}

TEST_F(PcbFiles, FieldsAfterReading) {
  // The same caller reads differently by the two routes. PCBOARD.SYS with the USERS record gives
  // expert mode N, 17 call minutes, the language .FRE and a comment still padded with blanks.
  // USERS.SYS gives Y, 0, no language and a trimmed comment.
  const ReadCase cases[] = {
      {"PCBOARD.SYS with its USERS record", "PCBOARD.SYS", "",
       With({{"DropFileType", "1"},
             {"Password", "SECRET"},
             {"CallMinutes", "17"},
             {"LanguageExt", ".FRE"},
             {"FullName", "ADA LOVELACE"},
             {"City", "LEEDS, UK"},
             {"DataPhone", "555-0102"},
             {"HomePhone", "555-0101"},
             {"ExpertMode", "N"},
             {"Protocol", "Z"},
             {"SecurityLevel", "110"},
             {"TimesOn", "42"},
             {"PageLength", "24"},
             {"TotalUploads", "11"},
             {"TotalDownloads", "12"},
             {"Comment", "Likes word puzzles            "},
             {"ElapsedTotal", "300"},
             {"Alias", ""}})},
      {"USERS.SYS 1500 with an alias", "USERS.SYS", "USERS-1500-alias.SYS",
       UsersSysWith({{"UsersSysVersion", "1500"}, {"Alias", "Countess"}})},
      {"USERS.SYS 1500, alias flag \"0\"", "USERS.SYS", "USERS-1500-flag0.SYS",
       UsersSysWith({{"UsersSysVersion", "1500"}, {"Alias", ""}})},
      {"USERS.SYS 1500, alias flag byte 0 and a NUL alias", "USERS.SYS", "USERS-1500-nulalias.SYS",
       UsersSysWith({{"UsersSysVersion", "1500"}, {"Alias", ""}})},
      {"USERS.SYS 1400", "USERS.SYS", "USERS-1400.SYS",
       UsersSysWith({{"UsersSysVersion", "1400"}, {"Alias", ""}})},
  };
  for (const ReadCase& c : cases) {
    PutNode(c.UsersSys);
    // Stops the test when the read did not return, since the fields compared below would mean
    // nothing.
    ASSERT_TRUE(Read(c.DropName).Returned) << c.Name;
    std::map<std::string, std::string> got = Fields();
    for (const auto& [field, want] : c.Want)
      EXPECT_EQ(got.at(field), want) << c.Name << ": " << field;
    EXPECT_EQ(Caller.UsersFilePath, Dir + "USERS") << c.Name;
  }
}

// A byte flag set to 0 rather than "0" still has its alias read, and that alias may itself be
// a name: the flag decides, not the byte's value as a number.
TEST_F(PcbFiles, AliasFlagByteZeroStillReadsTheAlias) {
  std::string usersSys = Bytes(Records + "USERS-1500-alias.SYS");
  // The alias flag is the byte at offset 258, just before the alias itself. Compare the flag0
  // fixture, whose flag is the character 0, byte 48: there the alias is left empty.
  usersSys[258] = '\0';
  // Called without a fixture, so the altered USERS.SYS put next is the only one in the directory.
  PutNode();
  Scratch.Put("USERS.SYS", usersSys);
  ASSERT_TRUE(Read("USERS.SYS").Returned);
  EXPECT_EQ(Caller.Alias, "Countess");
}

// One changed byte of PCBOARD.SYS (or PCBOARD.DAT line 78) and the field it must give.
TEST_F(PcbFiles, PcboardSysSingleFields) {
  // Offset counts from 0 and Bytes overwrites the file from there. Line78 goes into PCBOARD.DAT,
  // as the sysop flag falls back on that line when it is blank.
  struct Case {
    const char* Name;
    size_t Offset;
    std::string Bytes;
    std::string Line78;
    std::string Field, Want;
  };
  // The node is one unsigned byte, not text: the character 1 reads as 49, and 0xc8 as 200 rather
  // than -56. The download allowance is a signed 16-bit count of kilobytes, so ff ff is -1 and
  // gives -1024 bytes. The user record holds a NUL, so its string is built with a length of 2;
  // without that it would stop after the first byte.
  const Case cases[] = {
      {"node byte 3", 111, "\x03", "-1", "NodeNumber", "3"},
      {"node byte \"1\" is 49", 111, "1", "-1", "NodeNumber", "49"},
      {"node byte 200", 111, "\xc8", "-1", "NodeNumber", "200"},
      {"blank sysop flag, -1 on line 78", 8, " ", "-1", "SysopNext", "X"},
      {"blank sysop flag, 0 on line 78", 8, " ", "0", "SysopNext", ""},
      {"sysop flag N stays", 8, "N", "-1", "SysopNext", "N"},
      {"connect speed Local", 18, "Local", "-1", "ConnectRate", "LOCAL"},
      {"graphics N", 11, "N", "-1", "AnsiGraphics", "0"},
      {"graphics lower-case y", 11, "y", "-1", "GraphicsText", "N"},
      {"toggle \" 0\" off", 0, " 0", "-1", "LocalDisplay", "0"},
      {"user record 1 is the sysop", 23, std::string("\x01\x00", 2), "-1", "IsSysop", "1"},
      {"negative download kilobytes", 63, "\xff\xff", "-1", "DownloadBytesAllowed", "-1024"},
  };
  for (const Case& c : cases) {
    PutNode();
    // Goes over the copy PutNode has just made, so each case starts from the whole fixture and
    // changes are not carried from one to the next.
    Scratch.Put("PCBOARD.SYS", Patched(Bytes(Records + "PCBOARD.SYS"), {{c.Offset, c.Bytes}}));
    PutPcboardDat(c.Line78);
    ASSERT_TRUE(Read("PCBOARD.SYS").Returned) << c.Name;
    EXPECT_EQ(Fields().at(c.Field), c.Want) << c.Name;
  }
}

TEST_F(PcbFiles, PcbDatFromTheEnvironmentFirst) {
  PutNode();
  fs::create_directory(Dir + "elsewhere");
  std::string dat = Bytes(Dir + "PCBOARD.DAT");
  // With the copy beside the drop file gone, only the environment can lead to a PCBOARD.DAT.
  fs::remove(Dir + "PCBOARD.DAT");
  Scratch.Put("elsewhere/pcboard.dat", dat);
  // The variable names the file itself and not its directory.
  setenv("PCBDAT", (Dir + "elsewhere/pcboard.dat").c_str(), 1);
  ASSERT_TRUE(Read("PCBOARD.SYS").Returned);
  EXPECT_EQ(Caller.PcbDatPath, Dir + "elsewhere/pcboard.dat");
  EXPECT_EQ(Caller.City, "LEEDS, UK");
}

// Files missing or cut short: the run ends through the error trap with the file error (53 file
// not found, 62 input past end), never with a field read from past the end.
TEST_F(PcbFiles, MissingAndShortFilesEndTheRunWithTheirError) {
  struct Case {
    const char* Name;
    const char* DropName;
    // Damages one file after PutNode has laid out a whole node, so each case has a single cause
    // for its error.
    std::function<void(PcbFiles&)> Spoil;
    int16_t Code;
  };
  auto replace = [](const char* name, const char* fixture) {
    // Captures by value because the function returned is called later, when the parameters of the
    // outer one no longer exist.
    return [=](PcbFiles& t) { t.Scratch.Put(name, Bytes(Records + fixture)); };
  };
  // Writes another user record number at offset 23 of PCBOARD.SYS, as a signed 16-bit value.
  auto userRecord = [](int record) {
    return [=](PcbFiles& t) {
      t.Scratch.Put("PCBOARD.SYS",
                    Patched(Bytes(Records + "PCBOARD.SYS"), {{23, Int16Bytes(record)}}));
    };
  };
  const Case cases[] = {
      {"PCBOARD.SYS of 100 bytes", "PCBOARD.SYS", replace("PCBOARD.SYS", "PCBOARD-short.SYS"), 62},
      {"USERS.SYS of 200 bytes", "USERS.SYS", replace("USERS.SYS", "USERS-short.SYS"), 62},
      {"USERS.SYS 1500 of 270 bytes", "USERS.SYS", replace("USERS.SYS", "USERS-1500-short.SYS"),
       62},
      {"USERS.SYS missing", "USERS.SYS", [](PcbFiles& t) { fs::remove(t.Dir + "USERS.SYS"); }, 53},
      {"no record 4 in a USERS file of 3", "PCBOARD.SYS", userRecord(4), 62},
      {"user record 0", "PCBOARD.SYS", userRecord(0), 62},
      {"user record -1", "USERS.SYS", userRecord(-1), 62},
      {"USERS file missing", "PCBOARD.SYS", [](PcbFiles& t) { fs::remove(t.Dir + "USERS"); }, 53},
      {"PCBOARD.DAT of 118 lines", "USERS.SYS", [](PcbFiles& t) { t.PutPcboardDat("-1", 118); },
       62},
      {"PCBOARD.DAT missing", "PCBOARD.SYS", [](PcbFiles& t) { fs::remove(t.Dir + "PCBOARD.DAT"); },
       53},
  };
  for (const Case& c : cases) {
    // Lays out the files afresh for each case, which brings back what the case before removed or
    // cut short.
    PutNode("USERS-1500-alias.SYS");
    c.Spoil(*this);
    Outcome got = Read(c.DropName);
    // Both are needed: a read that returned has a Code of 0, and so has a run that ended quietly.
    EXPECT_FALSE(got.Returned) << c.Name;
    EXPECT_EQ(got.Code, c.Code) << c.Name;
  }
}

// Ends the run with no error to trap: no connect speed (quietly), or no PCBOARD.SYS beside
// USERS.SYS (with a word to the sysop). No file is touched either way.
TEST_F(PcbFiles, RunsThatEndWithoutAnError) {
  struct Case {
    const char* Name;
    const char* DropName;
    std::function<void(PcbFiles&)> Spoil;
    const char* Shown;  // on the local screen, or nothing at all
  };
  // Blanks out the five characters of the connect speed at offset 18, the field that held Local in
  // an earlier case.
  auto noSpeed = [](PcbFiles& t) {
    t.Scratch.Put("PCBOARD.SYS", Patched(Bytes(Records + "PCBOARD.SYS"), {{18, "     "}}));
  };
  // How a bad PCBOARD.SYS ends the run depends on the route. As the drop file itself, the 100-byte
  // one raises error 62 in the test above. Read on the way to USERS.SYS, it ends the run with a
  // message on the local screen and no error code.
  const Case cases[] = {
      {"PCBOARD.SYS without a connect speed", "PCBOARD.SYS", noSpeed, ""},
      {"USERS.SYS, PCBOARD.SYS without a connect speed", "USERS.SYS", noSpeed, ""},
      {"USERS.SYS, PCBOARD.SYS missing", "USERS.SYS",
       [](PcbFiles& t) { fs::remove(t.Dir + "PCBOARD.SYS"); }, "Error reading PCBOARD.SYS"},
      {"USERS.SYS, PCBOARD.SYS of 100 bytes", "USERS.SYS",
       [](PcbFiles& t) { t.Scratch.Put("PCBOARD.SYS", Bytes(Records + "PCBOARD-short.SYS")); },
       "Error reading PCBOARD.SYS"},
  };
  for (const Case& c : cases) {
    PutNode("USERS-1500-alias.SYS");
    c.Spoil(*this);
    std::map<std::string, std::string> before;
    // Taken after the file has been spoiled and before the read, so the comparison at the end
    // shows only what the reader did.
    for (const auto& e : fs::directory_iterator(Dir)) before[e.path()] = Bytes(e.path());
    // Starts the console again for each case, so a message left by the one before is not taken for
    // this one's.
    ConsoleStartHeadless();
    Outcome got = Read(c.DropName);
    EXPECT_FALSE(got.Returned) << c.Name;
    EXPECT_EQ(got.Code, 0) << c.Name;
    std::string screen = Screen();
    // An empty Shown means the screen must be blank, not merely that no message is expected.
    // Searching for an empty string would succeed on whatever the screen held.
    if (*c.Shown)
      EXPECT_NE(screen.find(c.Shown), std::string::npos) << c.Name << "\n" << screen;
    else
      EXPECT_EQ(screen.find_first_not_of(" \n"), std::string::npos) << c.Name << "\n" << screen;
    for (const auto& [path, bytes] : before) EXPECT_EQ(Bytes(path), bytes) << c.Name << path;
  }
}

// After a run, each file holds the bytes that were read with only the door's fields replaced.
struct WriteCase {
  const char* Name;
  const char* DropName;
  const char* UsersSysFixture;
  std::function<void()> Run;  // what the door run changed
  // Offsets in PcboardSys and UsersSys count from the start of the file, while those in
  // UsersRecord count from the start of the caller's record. A file with no patches must come back
  // byte for byte as it was.
  Patches PcboardSys, UsersRecord, UsersSys;
};

// A run of 10 minutes in which the sysop raised the security level and turned the printer on.
void TenMinutesLater() {
  // The figures follow from the fixture: 45 minutes left less 10 is 35, 17 minutes of call plus 10
  // is 27, and the level goes from 110 to 111.
  Caller.MinutesRemaining = 35;
  Caller.CallMinutes = 27;
  Caller.SecurityLevel = 111;
  Caller.PrinterOn = -1;
  Caller.MinutesAdjust = 5;
}

// Offset 2 is the printer flag as two characters, 8 the sysop-next flag, 54 the minutes of the
// call and 109 the minutes left. The last two are 16-bit numbers.
const Patches RunInPcboardSys = {{2, "-1"}, {8, "X"}, {54, Int16Bytes(27)}, {109, Int16Bytes(35)}};
// Offset 134 takes the time from the test clock, half past ten, padded to six characters. The
// security level at 145 has 16 bits here, and the elapsed total at 220 goes from 300 to 305.
const Patches UsersSysStamp = {
    {39, "\x01"}, {134, "10:30 "}, {145, Int16Bytes(111)}, {220, Int16Bytes(305)}};

Patches PlusStamp(Patches more) {
  // The case's patches and the common ones touch different offsets, so the merge loses none of
  // them.
  more.insert(UsersSysStamp.begin(), UsersSysStamp.end());
  return more;
}

TEST_F(PcbFiles, WrittenBackWithOnlyTheNamedFieldsChanged) {
  // The security level is a single byte in the USERS record but 16 bits in USERS.SYS. So 300 is
  // held at 255 (ff) in the one and kept whole in the other. The page length is a byte in both. An
  // alias that was empty on reading is written as 26 blanks, even where the file held NULs. Zero
  // bytes are built with a count, since a plain literal would make an empty patch.
  const WriteCase cases[] = {
      {"PCBOARD.SYS", "PCBOARD.SYS", "", TenMinutesLater, RunInPcboardSys, {{107, "\x6f"}}, {}},
      // USERS.SYS puts its expert flag (1: Y) into the USERS record; the language is not written.
      {"USERS.SYS 1500 with an alias",
       "USERS.SYS",
       "USERS-1500-alias.SYS",
       TenMinutesLater,
       RunInPcboardSys,
       {{98, "Y"}, {107, "\x6f"}},
       UsersSysStamp},
      {"USERS.SYS 1500, NUL alias",
       "USERS.SYS",
       "USERS-1500-nulalias.SYS",
       TenMinutesLater,
       RunInPcboardSys,
       {{98, "Y"}, {107, "\x6f"}},
       PlusStamp({{259, std::string(26, ' ')}})},
      {"USERS.SYS 1500, alias flag \"0\"",
       "USERS.SYS",
       "USERS-1500-flag0.SYS",
       TenMinutesLater,
       RunInPcboardSys,
       {{98, "Y"}, {107, "\x6f"}},
       PlusStamp({{259, std::string(26, ' ')}})},
      {"USERS.SYS 1400",
       "USERS.SYS",
       "USERS-1400.SYS",
       TenMinutesLater,
       RunInPcboardSys,
       {{98, "Y"}, {107, "\x6f"}},
       UsersSysStamp},
      // Out of a byte's range: held at 255 and 0 rather than wrapped.
      {"security 300, page length -3",
       "USERS.SYS",
       "USERS-1400.SYS",
       [] {
         TenMinutesLater();
         Caller.SecurityLevel = 300;
         Caller.PageLength = -3;
       },
       RunInPcboardSys,
       {{98, "Y"}, {107, "\xff"}, {110, std::string(1, '\0')}},
       PlusStamp({{145, Int16Bytes(300)}, {149, std::string(1, '\0')}})},
      {"security -5, page length 999",
       "PCBOARD.SYS",
       "",
       [] {
         TenMinutesLater();
         Caller.SecurityLevel = -5;
         Caller.PageLength = 999;
       },
       RunInPcboardSys,
       {{107, std::string(1, '\0')}, {110, "\xff"}},
       {}},
  };
  for (const WriteCase& c : cases) {
    PutNode(c.UsersSysFixture);
    // The three files are read before the door touches them and serve as the base for the expected
    // bytes.
    const std::string pcboardSys = Bytes(Dir + "PCBOARD.SYS");
    const std::string users = Bytes(Dir + "USERS");
    const std::string usersSys = Bytes(Dir + "USERS.SYS");
    ASSERT_TRUE(Read(c.DropName).Returned) << c.Name;
    // Runs between the read and the write-back, because Read resets the record and would wipe out
    // changes made earlier.
    c.Run();
    WriteDropFileBack();
    std::string got = Bytes(Dir + "PCBOARD.SYS");
    std::string want = Patched(pcboardSys, c.PcboardSys);
    EXPECT_EQ(got, want) << c.Name << ": PCBOARD.SYS " << Differences(got, want);
    // The caller is user record 2 and each record is 400 bytes long, so offsets move up by 400:
    // the expert flag at 98 is byte 498 of the file. Neighbouring records are compared as well,
    // which catches a write to the wrong one.
    Patches record;
    for (const auto& [at, with] : c.UsersRecord) record[400 + at] = with;
    got = Bytes(Dir + "USERS");
    want = Patched(users, record);
    EXPECT_EQ(got, want) << c.Name << ": USERS " << Differences(got, want);
    // Also checked when the drop file is PCBOARD.SYS: such a run must leave a USERS.SYS in the
    // directory unchanged and must not fill one in where there is none.
    got = Bytes(Dir + "USERS.SYS");
    want = Patched(usersSys, c.UsersSys);
    EXPECT_EQ(got, want) << c.Name << ": USERS.SYS " << Differences(got, want);
  }
}

// The pcboard.sys of a WWIV host: 144 bytes, NULs ending its texts, no PCBOARD.DAT of its own.
TEST_F(PcbFiles, WwivPcboardSysReadAndWrittenBack) {
  std::string sample = Bytes(WwivPcboardSys);
  Scratch.Put("PCBOARD.SYS", sample);
  // Lends the host's file a PCBOARD.DAT and a USERS file, since the reader goes through both to
  // reach the caller's record.
  PutPcboardDat();
  Scratch.Put("USERS", Bytes(Records + "USERS"));
  ASSERT_TRUE(Read("PCBOARD.SYS").Returned);
  std::map<std::string, std::string> got = Fields();
  // Only fields that this file settles are listed. The user record is 3, the last one in the USERS
  // fixture, so the lookup there succeeds.
  const std::map<std::string, std::string> want = {
      {"UserRecord", "3"},       {"NodeNumber", "1"},      {"ComPort", "1"},
      {"FirstName", "THIRDUSR"}, {"FullName", "THIRDUSR"}, {"ConnectRate", "3840"},
      {"LockedRate", "38400"},   {"MinutesLeft", "597"},   {"DownloadBytesAllowed", "1048576"},
      {"LanguageExt", "Engl"},   {"GraphicsText", "Y"},    {"LocalDisplay", "-1"},
  };
  for (const auto& [field, value] : want) EXPECT_EQ(got.at(field), value) << field;
  // Ten minutes of play: 597 minutes left become 587 and the call has lasted 10.
  Caller.MinutesRemaining = 587;
  Caller.CallMinutes = 10;
  WriteDropFileBack();
  std::string back = Bytes(Dir + "PCBOARD.SYS");
  // Just two 16-bit fields may differ. The NULs that end the host's texts have to survive, so a
  // writer that padded them with blanks would fail here.
  std::string expected = Patched(sample, {{54, Int16Bytes(10)}, {109, Int16Bytes(587)}});
  EXPECT_EQ(back, expected) << Differences(back, expected);
}

TEST(PcbDates, DayNumbers) {
  struct Case {
    int Year, Month, Day;
    int Want;
  };
  // The count starts at 1 for 1 January 1900, and 1 March 1900 is 31 + 28 + 1 = 60. For 15 January
  // 1994 it is 94 * 365 + 23 leap days + 15 = 34348. Month 13 is taken without an error and adds
  // no days for months: 96 * 365 + 24 + 1 = 35065.
  const Case cases[] = {
      {1994, 1, 15, 34348}, {1900, 3, 1, 60},     {1999, 12, 31, 36524},
      {1900, 0, 0, 0},      {1996, 13, 1, 35065}, {1996, 2, 29, 35124},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DayNumber(c.Year, c.Month, c.Day), c.Want)
        << c.Year << "-" << c.Month << "-" << c.Day;
  EXPECT_EQ(DayNumberOfYymmdd("940115"), 34348);
  // An empty date gives 0, the same as year 1900 with month and day 0, so a date that was not
  // filled in sorts before every real one in the table.
  EXPECT_EQ(DayNumberOfYymmdd(""), 0);
}

TEST(PcbDates, YymmddAndMonthDayYear) {
  // The empty text and 9401 are not full dates, so they have to pass through unchanged rather than
  // be cut up at positions they do not have.
  const std::pair<const char*, const char*> cases[] = {
      {"940115", "01-15-94"}, {"991231", "12-31-99"}, {"", ""}, {"9401", "9401"}};
  // Each pair is tried in both directions, so a date read from a file and written back ends up as
  // the same text.
  for (const auto& [yymmdd, dashed] : cases) {
    EXPECT_EQ(DashedOfYymmdd(yymmdd), dashed);
    EXPECT_EQ(YymmddOfDashed(dashed), yymmdd);
  }
}

}  // namespace
