// Reading the text drop files into the caller record.
#include "door/getsys.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/dropline.hpp"
#include "support/clock.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

namespace {

constexpr int16_t DoorSysLocation = 30;
constexpr int16_t CallInfoLocation = 20;
constexpr int16_t DorInfoLocation = 40;
constexpr int16_t UserInfoLocation = 75;
constexpr size_t DoorSysLines = 52;
constexpr size_t CallInfoLines = 36;
constexpr size_t DorInfoLines = 13;
constexpr size_t UserInfoLines = 19;
constexpr int16_t SfDoorsLocation = 120;
constexpr size_t SfDoorsLines = 33;
constexpr int16_t TriBbsLocation = 73;
constexpr size_t TriBbsLines = 18;
constexpr int16_t GtUserLocation = 45;
constexpr int16_t Door32SysLocation = 130;
constexpr size_t Door32SysLines = 11;

// "COM2:" is port 2; "COM4" without the colon too.
int16_t PortNumber(const std::string& text) {
  return NumberValue16(text.size() > 3 ? text.substr(3) : std::string());
}

// The clock time as HH:MM is the logon time of a caller whose file gives none.
void LogonNow() {
  Caller.LogonTime = ClockHhMm();
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
}

// Port 0 (or one no PC had) means the caller sits at the BBS's own keyboard; false then.
bool SettlePort() {
  Caller.ComPort = PortNumber(Caller.ComPortText);
  if (Caller.ComPort >= 1 && Caller.ComPort <= 15) return true;
  Caller.ComPort = 0;
  Caller.LocalMode = 1;
  Caller.ConnectRate = "LOCAL";
  return false;
}

void SettleDoorSys() {
  Caller.ConnectRate = Caller.BaudText;
  Caller.AnsiGraphics =
      (Caller.GraphicsText == "GR" || Caller.GraphicsText == "RIP") ? int16_t(-1) : int16_t(0);
  Caller.IsSysop = Caller.UserRecord == 1 ? 1 : 0;
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
  SettlePort();
  // A short file has no logon time: the caller came in now, as far as the door can tell.
  if (Caller.LogonTime.empty()) LogonNow();
}

void SettleCallInfoBbs() {
  Caller.AnsiGraphics = Caller.GraphicsText == "COLOR" ? int16_t(-1) : int16_t(0);
  Caller.IsSysop = Caller.UserRecord == 1 ? 1 : 0;
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
  if (Caller.ConnectRate == "LOCAL") Caller.LocalMode = 1;
  // Line 28 says whether the caller is remote or at the BBS's keyboard.
  if (UpperCase(KeptText(DropCallInfoBbs, 28)) == "LOCAL") {
    Caller.ConnectRate = "LOCAL";
    Caller.LocalMode = 1;
  }
  SettlePort();
  if (Caller.ErrorCorrectionText.find("MNP") != std::string::npos) Caller.ErrorCorrected = -1;
  // An empty line 35 is node 1, as is a node below 1.
  if (Caller.NodeNumber < 1) Caller.NodeNumber = 1;
  Caller.LocalDisplay = -1;
}

// DORINFO3.DEF is node 3; DORINFO.DEF (no digit) is node 1.
int16_t NodeOfDorInfoName(const std::string& path) {
  std::string last = path.substr(path.size() - std::min<size_t>(12, path.size()));
  int16_t node = last.size() > 7 ? NumberValue16(last.substr(7, 1)) : 0;
  return node < 1 ? int16_t(1) : node;
}

void SettleDorInfoDef() {
  // No last name leaves no blank at the end of the name.
  Caller.FullName = Trim(Caller.FirstName + " " + Caller.LastName);
  Caller.AnsiGraphics = Caller.GraphicsText == "0" ? int16_t(0) : int16_t(-1);
  if (SettlePort()) {
    Caller.LocalMode = 0;
  } else {
    Caller.IsSysop = 1;
  }
  Caller.NodeNumber = NodeOfDorInfoName(Caller.DropFilePath);
  Caller.LocalDisplay = -1;
  Caller.LockedRate = Caller.ConnectRate;
  LogonNow();
  Caller.TimesOn = 1;
  Caller.LastCallDate = "01-01-80";
}

bool Holds(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

std::string NameOf(const std::string& text) {
  return Trim(BlankControlCharacters(text));
}

void SetClockLogon() {
  Caller.LogonTime = ClockHhMm();
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
}

// Line 10 says whether the caller's terminal takes ANSI; line 15's seconds since midnight give
// the logon time as hours and minutes without leading zeros (3725, 01:02:05, is "1:2").
void SettleSfDoorsDat(const Lines& l) {
  if (UpperCase(l[9]) == "TRUE") Caller.AnsiTerminal = Caller.AnsiGraphics = -1;
  Caller.LogonTime = std::to_string(Caller.LogonSeconds / 3600) + ":" +
                     std::to_string(Caller.LogonSeconds % 3600 / 60);
}

// TRIBBS.SYS lines are used as read but for these, trimmed.
constexpr int16_t TriBbsTrimmed[] = {5, 6, 16, 18};

void SettleTriBbsSys(const Lines& l) {
  Caller.IsSysop = Caller.UserRecord == 1 ? 1 : 0;
  if (Holds(Caller.FullName, " "))
    Caller.FirstName = Caller.FullName.substr(0, Caller.FullName.find(' '));
  if (l[13] == "0") Caller.LockedRate = Caller.ConnectRate;
  Caller.LocalDisplay = -1;
  SetClockLogon();
  Caller.TimesOn = 1;
  Caller.LastCallDate = "01-01-80";
}

// Emulation 1 ANSI, 3 RIP and 4 full graphics all take ANSI colour; 0 ASCII and 2 Avatar do not.
bool Door32Ansi(const std::string& emulation) {
  return emulation == "1" || emulation == "3" || emulation == "4";
}

void SettleDoor32Sys(const Lines& l) {
  const std::string& type = l[0];
  if (type != "0" && type != "1" && type != "2") Caller.CommType = -1;
  if (Caller.FullName.empty()) Caller.FullName = Caller.Alias;
  Caller.ConnectRate = Caller.LockedRate = Caller.BaudText;
  if (Caller.CommType == 0) {
    Caller.ConnectRate = "LOCAL";
  } else {
    Caller.ComPort = 1;  // the format names no port: the door's one line is COM1
  }
  if (Door32Ansi(Caller.GraphicsText)) Caller.AnsiTerminal = Caller.AnsiGraphics = -1;
  Caller.IsSysop = Caller.UserRecord == 1 ? 1 : 0;
  Caller.LocalDisplay = -1;
  SetClockLogon();
}

// GTUSER.BBS is one line of blank-separated fields. A line with too few blanks gives what its
// blanks mark and leaves the fields after the last one found empty.
constexpr size_t GtUserBlanks = 9;
using BlankPositions = std::array<size_t, GtUserBlanks + 1>;  // [1] to [9]; [0] unused

BlankPositions GtUserBlankPositions(const std::string& line) {
  BlankPositions p{};
  p.fill(std::string::npos);
  size_t from = 0;
  for (size_t n = 1; n <= GtUserBlanks && from < line.size(); ++n) {
    p[n] = line.find(' ', from);
    if (p[n] == std::string::npos) break;
    from = p[n] + (n == 6 ? 2 : 1);  // the search for p7 starts two characters after p6
  }
  return p;
}

// The text from blank n up to the character before blank n + 1, trimmed.
std::string GtUserField(const std::string& line, const BlankPositions& p, size_t n) {
  if (p[n] == std::string::npos || p[n + 1] == std::string::npos) return std::string();
  return Trim(std::string_view(line).substr(p[n], p[n + 1] - p[n]));
}

// The first character is the security level: 0-9 give 62-53, A-Z 52-27, a-z 26-1, others 63.
int32_t GtUserSecurity(const std::string& line) {
  const int code = line.empty() ? 0 : uint8_t(line[0]);
  if (code >= '0' && code <= '9') return 110 - code;
  if (code >= 'A' && code <= 'Z') return 117 - code;
  if (code >= 'a' && code <= 'z') return 123 - code;
  return 63;
}

void ReadGtUserRate(const std::string& field) {
  const size_t comma = field.find(',');
  if (comma != std::string::npos) {
    Caller.LockedRate = Trim(field.substr(0, comma));
    Caller.ConnectRate = Trim(field.substr(comma + 1));
  } else {
    Caller.ConnectRate = field;
  }
  if (Holds(field, "LOCAL")) {
    Caller.ConnectRate = "LOCAL";
    Caller.LocalMode = 1;
  }
}

void ReadGtUserNames(const std::string& line, const BlankPositions& p) {
  Caller.FirstName = NameOf(GtUserField(line, p, 1));
  std::string last = GtUserField(line, p, 2);
  std::replace(last.begin(), last.end(), ';', ' ');
  Caller.LastName = NameOf(last);
  Caller.FullName = Caller.FirstName + " " + Caller.LastName;
}

// The smaller of the minutes left and the time limit, less the minutes since the logon.
void ReadGtUserTime(const std::string& line, const BlankPositions& p) {
  const int32_t left = NumberValue(GtUserField(line, p, 7));
  const int32_t limit = NumberValue(GtUserField(line, p, 8));
  Caller.LogonTime = line.substr(line.size() - std::min<size_t>(5, line.size()));
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
  const int64_t used = MinuteOfText(ClockHhMm()) - Caller.LogonMinute;
  // The BBS's numbers may be as large as the reader takes them: the difference is held in range.
  Caller.MinutesLeft = int16_t(std::clamp<int64_t>(int64_t(std::min(left, limit)) - used,
                                                   std::numeric_limits<int16_t>::min(),
                                                   std::numeric_limits<int16_t>::max()));
}

// The drop file at DropFilePath, there or the run ends, read into Caller through its table.
void ReadThroughTable(int16_t format, int16_t location, size_t count, LineTable table) {
  Caller.DropFileType = format;
  CheckDropFile(Caller.DropFilePath, location);
  ReadLines(ReadDropLines(Caller.DropFilePath, location, count), table, format);
}

}  // namespace

void CheckDropFile(const std::string& path, int16_t location) {
  if (FileExists(path) == -1) return;
  DoorCls(0);
  // For the sysop only: the BBS's file is missing, which is no business of the caller's.
  LocalBell();
  LocalPrint("Error reading System File!!", 12, 0, 19, 20, false);
  DelaySecondsOrKey(4);
  ErrorTrap(location, 53, path);
}

void ReadDoorSys() {
  ReadThroughTable(DropDoorSys, DoorSysLocation, DoorSysLines, DoorSysTable);
  SettleDoorSys();
}

void ReadCallInfoBbs() {
  ReadThroughTable(DropCallInfoBbs, CallInfoLocation, CallInfoLines, CallInfoTable);
  SettleCallInfoBbs();
}

void ReadDorInfoDef() {
  ReadThroughTable(DropDorInfoDef, DorInfoLocation, DorInfoLines, DorInfoTable);
  SettleDorInfoDef();
}

void ReadUserInfoDat() {
  ReadThroughTable(DropUserInfoDat, UserInfoLocation, UserInfoLines, UserInfoTable);
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
}

void ReadSfDoorsDat() {
  Caller.DropFileType = DropSfDoorsDat;
  CheckDropFile(Caller.DropFilePath, SfDoorsLocation);
  Caller.LocalDisplay = -1;
  const std::string date = DateText();  // MM-DD-YYYY
  Caller.LastCallDate = date.substr(0, 6) + date.substr(8, 2);
  SetClockLogon();
  Caller.TimesOn = 1;
  const Lines lines = ReadDropLines(Caller.DropFilePath, SfDoorsLocation, SfDoorsLines);
  ReadLines(lines, SfDoorsTable, DropSfDoorsDat);
  SettleSfDoorsDat(lines);
}

void ReadTriBbsSys() {
  Caller.DropFileType = DropTriBbsSys;
  CheckDropFile(Caller.DropFilePath, TriBbsLocation);
  Lines lines = ReadTextLines(Caller.DropFilePath, TriBbsLocation, TriBbsLines);
  lines.resize(TriBbsLines);
  for (int16_t line : TriBbsTrimmed) lines[line - 1] = Trim(lines[line - 1]);
  ReadLines(lines, TriBbsTable, DropTriBbsSys);
  SettleTriBbsSys(lines);
}

void ReadDoor32Sys() {
  Caller.DropFileType = DropDoor32Sys;
  CheckDropFile(Caller.DropFilePath, Door32SysLocation);
  const Lines lines = ReadDropLines(Caller.DropFilePath, Door32SysLocation, Door32SysLines);
  ReadLines(lines, Door32SysTable, DropDoor32Sys);
  SettleDoor32Sys(lines);
}

void ReadGtUserBbs() {
  Caller.DropFileType = DropGtUserBbs;
  CheckDropFile(Caller.DropFilePath, GtUserLocation);
  const std::string line = ReadDropLines(Caller.DropFilePath, GtUserLocation, 1)[0];
  const BlankPositions p = GtUserBlankPositions(line);
  Caller.SecurityLevel = GtUserSecurity(line);
  ReadGtUserNames(line, p);
  ReadGtUserRate(GtUserField(line, p, 4));
  if (GtUserField(line, p, 5) == "ANSI") Caller.AnsiGraphics = -1;
  Caller.LastCallDate = GtUserField(line, p, 6);
  ReadGtUserTime(line, p);
  if (Holds(line, " SY ")) Caller.IsSysop = 1;
  Caller.LocalDisplay = -1;
}
