// The table of drop-file formats and the settle steps of its rows.
#include "door/dropfmt.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/pcbfiles.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

constexpr int16_t PortLocation = 14;

bool Holds(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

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

void SettleDoorSys(const Lines&, const DropContext&) {
  Caller.ConnectRate = Caller.BaudText;
  Caller.AnsiGraphics =
      (Caller.GraphicsText == "GR" || Caller.GraphicsText == "RIP") ? int16_t(-1) : int16_t(0);
  Caller.IsSysop = Caller.UserRecord == 1 ? 1 : 0;
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
  SettlePort();
  // A short file has no logon time: the caller came in now, as far as the door can tell.
  if (Caller.LogonTime.empty()) LogonNow();
}

void SettleCallInfoBbs(const Lines&, const DropContext&) {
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

// The node is the digit of the file's name, and a port outside COM1-COM15 (COM0) makes a local
// run by the sysop.
void SettleDorInfoDef(const Lines&, const DropContext&) {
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

// USERINFO.DAT is read over what its DOOR.SYS gave; its logon time replaces that one.
void SettleUserInfoDat(const Lines&, const DropContext&) {
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
}

// Line 10 says whether the caller's terminal takes ANSI; line 15's seconds since midnight give
// the logon time as hours and minutes without leading zeros (3725, 01:02:05, is "1:2"), while
// the logon minute is the clock's.
void SettleSfDoorsDat(const Lines&, const DropContext&) {
  CallerRecord& c = Caller;
  c.LocalDisplay = -1;
  const std::string date = DateText();  // MM-DD-YYYY
  c.LastCallDate = date.substr(0, 6) + date.substr(8, 2);
  LogonNow();
  c.TimesOn = 1;
  if (UpperCase(KeptText(DropSfDoorsDat, 10)) == "TRUE") c.AnsiTerminal = c.AnsiGraphics = -1;
  c.LogonTime =
      std::to_string(c.LogonSeconds / 3600) + ":" + std::to_string(c.LogonSeconds % 3600 / 60);
}

void SettleTriBbsSys(const Lines& l, const DropContext&) {
  Caller.IsSysop = Caller.UserRecord == 1 ? 1 : 0;
  if (Holds(Caller.FullName, " "))
    Caller.FirstName = Caller.FullName.substr(0, Caller.FullName.find(' '));
  if (l[13] == "0") Caller.LockedRate = Caller.ConnectRate;
  Caller.LocalDisplay = -1;
  LogonNow();
  Caller.TimesOn = 1;
  Caller.LastCallDate = "01-01-80";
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

std::string NameOf(const std::string& text) {
  return Trim(BlankControlCharacters(text));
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
  // Minutes on the clock of the day: a caller who logged on at 23:50 has used 15 by 00:05.
  const int64_t used = ((MinuteOfText(ClockHhMm()) - Caller.LogonMinute) % 1440 + 1440) % 1440;
  // The BBS's numbers may be as large as the reader takes them: the difference is held in range.
  Caller.MinutesLeft = int16_t(std::clamp<int64_t>(int64_t(std::min(left, limit)) - used,
                                                   std::numeric_limits<int16_t>::min(),
                                                   std::numeric_limits<int16_t>::max()));
}

// GT Power's file names neither port nor node: TARNLX.CFG gives them, 1 where missing or below 1.
void SettleGtUserBbs(const Lines& lines, const DropContext& context) {
  const std::string& line = lines[0];
  const BlankPositions p = GtUserBlankPositions(line);
  Caller.SecurityLevel = GtUserSecurity(line);
  ReadGtUserNames(line, p);
  ReadGtUserRate(GtUserField(line, p, 4));
  if (GtUserField(line, p, 5) == "ANSI") Caller.AnsiGraphics = -1;
  Caller.LastCallDate = GtUserField(line, p, 6);
  ReadGtUserTime(line, p);
  if (Holds(line, " SY ")) Caller.IsSysop = 1;
  Caller.LocalDisplay = -1;
  Caller.ComPortText = Trim(context.Config.Line(5));
  Caller.ComPort = std::max<int16_t>(NumberValue16(Caller.ComPortText), 1);
  Caller.NodeNumber = std::max<int16_t>(NumberValue16(context.Config.Line(6)), 1);
}

// Emulation 1 ANSI, 3 RIP and 4 full graphics all take ANSI colour; 0 ASCII and 2 Avatar do not.
bool Door32Ansi(const std::string& emulation) {
  return emulation == "1" || emulation == "3" || emulation == "4";
}

// The shown name is the real name, or the alias where the real name is empty; comm type 0 is a
// local caller, and a line 1 that is no comm type leaves CommType -1.
void SettleDoor32Lines(const Lines& l) {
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
  LogonNow();
}

// The port error of a DOOR32.SYS line that names no line the door can take: the sysop sees which
// file and line, on the screen and on standard error (a socket host shows the door no screen).
[[noreturn]] void Door32LineError(int16_t line, const std::string& what) {
  ErrorTrap(PortLocation, ErrorCode::DeviceUnavailable, Caller.DropFilePath, what, line);
}

bool IsInherited(int fd, const std::set<int>& inherited) {
  if (!DescriptorOpen(fd)) return false;
  return inherited.empty() || inherited.count(fd) != 0;
}

// The descriptor a DOOR32.SYS line 2 names, or -1 when it is no number.
int HandleNumber(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoi(text);
}

// Hosts write lines 1 and 2 of a DOOR32.SYS each in their own way, so the sysop's setting comes
// first: /FD puts the caller on stdin/stdout, TARNLX_COM1 names the line. Without either, comm
// type 0 is a local caller, and 1 (a serial line already open) or 2 (a socket) name the caller's
// descriptor, 0 being standard input.
void SettleDoor32Line(const DropContext& context) {
  CallerRecord& c = Caller;
  if (context.Options.Fossil) return;
  const char* setting = std::getenv("TARNLX_COM1");
  if (setting != nullptr && *setting != '\0') {
    c.ComPort = 1;
    CallerOnStdio();  // a comm type 0 is a remote caller on the sysop's line too
    return;
  }
  if (c.CommType == 0) return;
  if (c.CommType < 0) Door32LineError(1, "the comm type is none of 0, 1 and 2");
  const int fd = HandleNumber(c.CommHandle);
  if (!IsInherited(fd, context.Inherited))
    Door32LineError(2, "handle \"" + c.CommHandle + "\" is no descriptor the BBS left open");
  if (fd == 0) {
    c.UseFossil = 1;         // standard input: the caller is on stdin/stdout, as with /FD
    ConsoleStartHeadless();  // whose terminal is the caller's, not the sysop's
    return;
  }
  c.PortDevice = "fd:" + std::to_string(fd);
}

void SettleDoor32Sys(const Lines& lines, const DropContext& context) {
  SettleDoor32Lines(lines);
  SettleDoor32Line(context);
}

void SettlePcboardSys(const Lines&, const DropContext&) {
  ReadPcboardFilesBeside();
}

// Lines 1-32 every DOOR.SYS has; line 33 where it names the main directory; lines 34-52 where it
// names both directories; and in any case every line the BBS wrote, in its place (a 52-line file
// may leave line 33 empty).
size_t DoorSysLinesWritten(const DropFileFormat& format) {
  size_t named = Caller.MainDir.empty() ? 32 : Caller.GenDir.empty() ? 33 : format.LinesRead;
  return std::max(named, std::min(Caller.DropLinesInFile, format.LinesRead));
}

// The last line goes back only where the BBS wrote one.
size_t LastLineWhereRead(const DropFileFormat& format) {
  const int16_t last = int16_t(format.LinesRead);
  return KeptText(format.Type, last).empty() ? format.LinesRead - 1 : format.LinesRead;
}

const DropFileFormat Formats[] = {
    {.Name = "PCBOARD.SYS",
     .Type = DropPcboardSys,
     .ReadLocation = 50,
     .ReadRecord = ReadPcboardSys,
     .Settle = SettlePcboardSys,
     .WrittenBack = true,
     .WriteLocation = 86,
     .WriteRecord = WritePcboardSys},
    // It reads the PCBOARD.SYS, PCBOARD.DAT and USERS file beside it first.
    {.Name = "USERS.SYS",
     .Type = DropUsersSys,
     .ReadLocation = 53,
     .ReadRecord = ReadUsersSys,
     .WrittenBack = true,
     .WriteLocation = 87,
     .WriteRecord = WriteUsersSys},
    {.Name = "DOOR.SYS",
     .Type = DropDoorSys,
     .Table = DoorSysTable,
     .LinesRead = 52,
     .ReadLocation = 30,
     .Settle = SettleDoorSys,
     .WrittenBack = true,
     .WriteLocation = 80,
     .LinesWritten = DoorSysLinesWritten},
    {.Name = "CALLINFO.BBS",
     .Type = DropCallInfoBbs,
     .Table = CallInfoTable,
     .LinesRead = 36,
     .ReadLocation = 20,
     .Settle = SettleCallInfoBbs,
     .WrittenBack = true,
     .WriteLocation = 70},
    {.Name = "DORINFO",
     .Match = NameMatch::InLastTwelve,
     .Type = DropDorInfoDef,
     .Table = DorInfoTable,
     .LinesRead = 13,
     .ReadLocation = 40,
     .Settle = SettleDorInfoDef,
     .WrittenBack = true,
     .WriteLocation = 91,  // 90 is the file display's
     .LinesWritten = LastLineWhereRead},
    {.Name = "USERINFO.DAT",
     .Type = DropUserInfoDat,
     .ReadFirst = "DOOR.SYS",
     .Table = UserInfoTable,
     .LinesRead = 19,
     .ReadLocation = 75,
     .Settle = SettleUserInfoDat,
     .WrittenBack = true,  // alone: its DOOR.SYS stays as the BBS wrote it
     .WriteLocation = 85},
    {.Name = "SFDOORS.DAT",
     .Type = DropSfDoorsDat,
     .Table = SfDoorsTable,
     .LinesRead = 33,
     .ReadLocation = 120,
     .Settle = SettleSfDoorsDat,
     .WrittenBack = true,
     .WriteLocation = 170,
     .LinesWritten = LastLineWhereRead},
    {.Name = "GTUSER.BBS",
     .Type = DropGtUserBbs,
     .LinesRead = 1,
     .ReadLocation = 45,
     .Settle = SettleGtUserBbs},
    {.Name = "TRIBBS.SYS",
     .Type = DropTriBbsSys,
     .Table = TriBbsTable,
     .LinesRead = 18,
     .Trimmed = false,
     .ReadLocation = 73,
     .Settle = SettleTriBbsSys,
     .WrittenBack = true,
     .WriteLocation = 123},
    // The BBS keeps its own record of the caller.
    {.Name = "DOOR32.SYS",
     .Type = DropDoor32Sys,
     .Table = Door32SysTable,
     .LinesRead = 11,
     .ReadLocation = 130,
     .Settle = SettleDoor32Sys},
};

bool NameFits(const DropFileFormat& format, std::string_view path) {
  if (format.Match == NameMatch::EndsWith) return path.ends_with(format.Name);
  return Holds(path.substr(path.size() - std::min<size_t>(12, path.size())), format.Name);
}

}  // namespace

const std::span<const DropFileFormat> DropFileFormats = Formats;

const DropFileFormat* FormatOfPath(std::string_view path) {
  const std::string name = UpperCase(path);  // as DOS names are matched
  for (const DropFileFormat& format : DropFileFormats)
    if (NameFits(format, name)) return &format;
  return nullptr;
}

const DropFileFormat* FormatOfType(int16_t type) {
  for (const DropFileFormat& format : DropFileFormats)
    if (format.Type == type) return &format;
  return nullptr;
}

void CallerOnStdio() {
  CallerRecord& c = Caller;
  if (c.ConnectRate != "LOCAL") return;
  c.ConnectRate = c.BaudText.empty() || UpperCase(c.BaudText) == "LOCAL" ? "STDIO" : c.BaudText;
}
