// Reading the BBS drop files into the caller record.
#include "door/getsys.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <vector>

#include "door/caller.hpp"
#include "door/display.hpp"
#include "support/dos.hpp"

namespace {

constexpr int16_t DoorSysLocation = 30;
constexpr int16_t UserInfoLocation = 75;
constexpr size_t DoorSysLines = 52;
constexpr size_t UserInfoLines = 19;
constexpr int16_t SfDoorsLocation = 120;
constexpr size_t SfDoorsLines = 33;
constexpr int16_t TriBbsLocation = 73;
constexpr size_t TriBbsLines = 18;
constexpr int16_t GtUserLocation = 45;

// Line n (1-based) of a drop file, already trimmed; lines past the end of the file are empty.
using Lines = std::vector<std::string>;

Lines ReadDropLines(const std::string& path, int16_t location, size_t count) {
  Lines lines = ReadTextLines(path, location, count);
  lines.resize(count);
  for (std::string& line : lines) line = Trim(line);
  return lines;
}

// The BBS writes its switches as Y or N; anything but a lone Y is off.
int16_t Switch(const std::string& text, int16_t on) {
  return text == "Y" ? on : 0;
}

bool Holds(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// Up to count characters from position, or fewer (none) where the text is shorter.
std::string Piece(const std::string& text, size_t position, size_t count) {
  return position < text.size() ? text.substr(position, count) : std::string();
}

std::string LastPiece(const std::string& text, size_t count) {
  return text.substr(text.size() - std::min(count, text.size()));
}

// "COM2:" is port 2; "COM4" without the colon too.
int16_t PortNumber(const std::string& text) {
  return NumberValue16(Piece(text, 3, text.size()));
}

bool IsDigits(const std::string& text, size_t position, size_t count) {
  for (size_t i = position; i < position + count; ++i)
    if (i >= text.size() || !std::isdigit(uint8_t(text[i]))) return false;
  return true;
}

bool IsSeparator(const std::string& text, size_t position) {
  return position < text.size() && std::ispunct(uint8_t(text[position]));
}

// Two digits, a separator ("/", "-", "."), two digits, a separator, then two or four digits.
bool IsDate(const std::string& text) {
  return (text.size() == 8 || text.size() == 10) && IsDigits(text, 0, 2) && IsSeparator(text, 2) &&
         IsDigits(text, 3, 2) && IsSeparator(text, 5) && IsDigits(text, 6, text.size() - 6);
}

// MM/DD/YY, MM-DD-YY and MM/DD/YYYY all become MM-DD-YY. Anything else (WWIV writes "Never."
// for a new caller) is kept as the BBS wrote it.
std::string DashedDate(const std::string& text) {
  if (!IsDate(text)) return text;
  return Piece(text, 0, 2) + "-" + Piece(text, 3, 2) + "-" + LastPiece(text, 2);
}

// A name goes into the score list and the bulletins and to other callers' screens: its control
// characters (an escape sequence would clear their screens) become blanks. CP437 letters stay.
std::string NameOf(const std::string& text) {
  return Trim(BlankControlCharacters(text));
}

void KeepText(int16_t format, int16_t line, const std::string& text) {
  Caller.Kept[{format, line}] = PassValue{text, 0, false};
}

void KeepNumber(int16_t format, int16_t line, int32_t number) {
  Caller.Kept[{format, line}] = PassValue{"", number, true};
}

void ReadLineAndCaller(const Lines& l) {
  Caller.ComPortText = l[0];
  Caller.ComPort = PortNumber(l[0]);
  Caller.BaudText = l[1];
  Caller.ConnectRate = l[1];
  Caller.Parity = NumberValue16(l[2]);
  Caller.NodeNumber = NumberValue16(l[3]);
  Caller.LockedRate = l[4];
  Caller.LocalDisplay = Switch(l[5], -1);
  Caller.PrinterOn = Switch(l[6], -1);
  Caller.PageBell = Switch(l[7], -1);
  Caller.CallerAlarm = Switch(l[8], -1);
  Caller.FullName = NameOf(l[9]);
  Caller.City = l[10];
  Caller.HomePhone = l[11];
  Caller.DataPhone = l[12];
  Caller.Password = l[13];
  Caller.SecurityLevel = NumberValue(l[14]);
  Caller.TimesOn = NumberValue16(l[15]);
}

void ReadAccount(const Lines& l) {
  Caller.LastCallDate = DashedDate(l[16]);
  Caller.SecondsLeftText = l[17];
  Caller.MinutesLeft = NumberValue16(l[18]);
  Caller.GraphicsText = UpperCase(l[19]);
  Caller.AnsiGraphics =
      (Caller.GraphicsText == "GR" || Caller.GraphicsText == "RIP") ? int16_t(-1) : int16_t(0);
  Caller.PageLength = NumberValue16(l[20]);
  Caller.ExpertMode = l[21];
  Caller.Conferences = l[22];
  Caller.ConferenceExited = l[23];
  Caller.ExpirationDate = l[24];
  Caller.UserRecord = NumberValue16(l[25]);
  Caller.IsSysop = Caller.UserRecord == 1 ? 1 : 0;
  Caller.Protocol = l[26];
  Caller.TotalUploads = NumberValue(l[27]);
  Caller.TotalDownloads = NumberValue(l[28]);
  Caller.DailyDownloadK = NumberValue(l[29]);
  Caller.MaxDailyDownloadK = NumberValue(l[30]);
  Caller.BirthDate = l[31];
}

void ReadSystemAndTotals(const Lines& l) {
  Caller.MainDir = l[32];
  Caller.GenDir = l[33];
  Caller.SysopName = NameOf(l[34]);
  Caller.Alias = NameOf(l[35]);
  Caller.EventTime = l[36];
  Caller.ErrorCorrected = Switch(l[37], 1);
  KeepText(DropDoorSys, 39, l[38]);
  KeepText(DropDoorSys, 40, l[39]);
  Caller.DefaultColor = NumberValue16(l[40]);
  Caller.TimeCredits = NumberValue16(l[41]);
  Caller.LastNewScanDate = l[42];
  Caller.LogonTime = l[43];
  Caller.LogonMinute = MinuteOfText(l[43]);
  Caller.LastCallTime = l[44];
  Caller.MaxDailyFiles = NumberValue16(l[45]);
  Caller.FilesToday = NumberValue(l[46]);
  Caller.TotalUploadK = NumberValue(l[47]);
  Caller.TotalDownloadK = NumberValue(l[48]);
  Caller.Comment = l[49];
  Caller.DoorsOpened = NumberValue16(l[50]);
  Caller.MessagesLeft = NumberValue16(l[51]);
}

// Port 0 (or one no PC had) means the caller sits at the BBS's own keyboard.
void SettleDoorSys() {
  if (Caller.ComPort < 1 || Caller.ComPort > 15) {
    Caller.ComPort = 0;
    Caller.LocalMode = 1;
    Caller.ConnectRate = "LOCAL";
  }
  // A short file has no logon time: the caller came in now, as far as the door can tell.
  if (Caller.LogonTime.empty()) {
    Caller.LogonTime = TimeText().substr(0, 5);
    Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
  }
}

// How each kept line of USERINFO.DAT is carried: as text, or as a number of either width.
enum class KeptAs { Text, Number16, Number32 };
struct KeptLine {
  int16_t Line;
  KeptAs As;
};
constexpr KeptLine UserInfoKept[] = {
    {3, KeptAs::Text},      {4, KeptAs::Text},      {7, KeptAs::Text},      {9, KeptAs::Text},
    {10, KeptAs::Number16}, {11, KeptAs::Number16}, {12, KeptAs::Text},     {13, KeptAs::Number16},
    {14, KeptAs::Text},     {16, KeptAs::Text},     {17, KeptAs::Number32}, {18, KeptAs::Number32},
};

void KeepUserInfoLine(const KeptLine& kept, const std::string& text) {
  if (kept.As == KeptAs::Text) KeepText(DropUserInfoDat, kept.Line, text);
  if (kept.As == KeptAs::Number16) KeepNumber(DropUserInfoDat, kept.Line, NumberValue16(text));
  if (kept.As == KeptAs::Number32) KeepNumber(DropUserInfoDat, kept.Line, NumberValue(text));
}

// Today's date as MM-DD-YY.
std::string ShortDate() {
  const std::string date = DateText();  // MM-DD-YYYY
  return date.substr(0, 6) + date.substr(8, 2);
}

void SetClockLogon() {
  Caller.LogonTime = TimeText().substr(0, 5);
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
}

bool IsTrue(const std::string& text) {
  return UpperCase(text) == "TRUE";
}

// Kept lines of SFDOORS.DAT; line 16 goes back as the number that was read, so the BBS's value
// survives every run unchanged.
constexpr int16_t SfDoorsKeptNumbers[] = {8, 16, 25};
constexpr int16_t SfDoorsKeptTexts[] = {9, 10, 17, 18, 19, 20, 22, 23};

void ReadSfDoorsCaller(const Lines& l) {
  Caller.UserRecord = NumberValue16(l[0]);
  Caller.FullName = NameOf(l[1]);
  Caller.Password = l[2];
  Caller.FirstName = NameOf(l[3]);
  Caller.ConnectRate = NumberValue(l[4]) != 0 ? l[4] : "LOCAL";
  Caller.ComPort = NumberValue16(l[5]);
  Caller.MinutesLeft = NumberValue16(l[6]);
  if (IsTrue(l[9])) Caller.AnsiTerminal = Caller.AnsiGraphics = -1;
  Caller.SecurityLevel = NumberValue(l[10]);
  Caller.TotalUploads = NumberValue(l[11]);
  Caller.TotalDownloads = NumberValue(l[12]);
  Caller.TimeAllowed = NumberValue16(l[13]);
}

// Line 15 is the logon in seconds since midnight; 3725 (01:02:05) reads as "1:2".
void ReadSfDoorsTimesAndTotals(const Lines& l) {
  Caller.LogonSeconds = NumberValue(l[14]);
  Caller.LogonTime = std::to_string(Caller.LogonSeconds / 3600) + ":" +
                     std::to_string(Caller.LogonSeconds % 3600 / 60);
  if (IsTrue(l[20])) Caller.ErrorCorrected = 1;
  Caller.NodeNumber = NumberValue16(l[23]);
  Caller.FilesToday = NumberValue(l[25]);
  Caller.MaxDailyDownloadK = NumberValue(l[26]);
  Caller.DailyDownloadK = NumberValue(l[27]);
  Caller.TotalUploadK = NumberValue(l[28]);
  Caller.TotalDownloadK = NumberValue(l[29]);
  Caller.HomePhone = l[30];
  Caller.City = l[31];
  if (!l[32].empty()) KeepText(DropSfDoorsDat, 33, l[32]);
}

// TRIBBS.SYS lines go in as the BBS wrote them, blanks and all, so they go back the same.
std::string UntrimmedName(const std::string& text) {
  return BlankControlCharacters(text);
}

void ReadTriBbsLines(const Lines& l) {
  Caller.UserRecord = NumberValue16(l[0]);
  Caller.IsSysop = Caller.UserRecord == 1 ? 1 : 0;
  Caller.FullName = UntrimmedName(l[1]);
  if (Holds(Caller.FullName, " "))
    Caller.FirstName = Caller.FullName.substr(0, Caller.FullName.find(' '));
  Caller.Password = l[2];
  Caller.SecurityLevel = NumberValue(l[3]);
  Caller.ExpertMode = Trim(l[4]);
  Caller.AnsiTerminal = Switch(Trim(l[5]), -1);
  Caller.MinutesLeft = NumberValue16(l[6]);
  Caller.HomePhone = l[7];
  Caller.City = l[8];
  Caller.BirthDate = l[9];
  Caller.NodeNumber = NumberValue16(l[10]);
  Caller.ComPort = NumberValue16(l[11]);
  Caller.ConnectRate = l[12] == "0" ? "LOCAL" : l[12];
  Caller.LockedRate = l[13] == "0" ? Caller.ConnectRate : l[13];
  KeepText(DropTriBbsSys, 15, l[14]);
  Caller.ErrorCorrected = Switch(Trim(l[15]), -1);
  Caller.DropBbsName = l[16];
  Caller.SysopName = NameOf(l[17]);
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

}  // namespace

std::string Trim(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

int32_t NumberValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Past 2^32 the value can only saturate, so the digits stop adding there.
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - '0'), int64_t(1) << 32);
  int64_t value = negative ? -magnitude : magnitude;
  return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

int16_t NumberValue16(std::string_view text) {
  return int16_t(std::clamp<int32_t>(NumberValue(text), std::numeric_limits<int16_t>::min(),
                                     std::numeric_limits<int16_t>::max()));
}

int16_t MinuteOfText(const std::string& time) {
  return int16_t(NumberValue(Piece(time, 0, 2)) * 60 + NumberValue(LastPiece(time, 2)));
}

void CheckDropFile(const std::string& path, int16_t location) {
  if (FileExists(path) == -1) return;
  DoorCls(0);
  // For the sysop only: the BBS's file is missing, which is no business of the caller's.
  LocalBell();
  LocalPrint("Error reading System File!!", 12, 0, 19, 20, false);
  DelaySecondsOrKey(4);
  ErrorTrap(location, 53);
}

void ReadDoorSys() {
  Caller.DropFileType = DropDoorSys;
  const std::string path = Caller.DropFilePath;
  CheckDropFile(path, DoorSysLocation);
  const Lines lines = ReadDropLines(path, DoorSysLocation, DoorSysLines);
  ReadLineAndCaller(lines);
  ReadAccount(lines);
  ReadSystemAndTotals(lines);
  SettleDoorSys();
}

void ReadUserInfoDat() {
  Caller.DropFileType = DropUserInfoDat;
  CheckDropFile(Caller.DropFilePath, UserInfoLocation);
  const Lines l = ReadDropLines(Caller.DropFilePath, UserInfoLocation, UserInfoLines);
  for (const KeptLine& kept : UserInfoKept) KeepUserInfoLine(kept, l[kept.Line - 1]);
  Caller.FullName = NameOf(l[0]);
  Caller.ConnectRate = l[1];
  Caller.ErrorCorrected = Switch(l[4], 1);
  // Line 6 is "HH:MM MM/DD/YY": the time is the caller's logon.
  KeepText(DropUserInfoDat, 6, l[5]);
  Caller.LogonTime = Trim(Piece(l[5], 0, 5));
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
  Caller.MinutesLeft = NumberValue16(l[7]);
  Caller.Alias = NameOf(l[14]);
  Caller.LastNewScanDate = l[18];
}

void ReadSfDoorsDat() {
  Caller.DropFileType = DropSfDoorsDat;
  CheckDropFile(Caller.DropFilePath, SfDoorsLocation);
  Caller.LocalDisplay = -1;
  Caller.LastCallDate = ShortDate();
  SetClockLogon();
  Caller.TimesOn = 1;
  const Lines l = ReadDropLines(Caller.DropFilePath, SfDoorsLocation, SfDoorsLines);
  for (int16_t line : SfDoorsKeptNumbers)
    KeepNumber(DropSfDoorsDat, line, NumberValue(l[line - 1]));
  for (int16_t line : SfDoorsKeptTexts) KeepText(DropSfDoorsDat, line, l[line - 1]);
  ReadSfDoorsCaller(l);
  ReadSfDoorsTimesAndTotals(l);
}

void ReadTriBbsSys() {
  Caller.DropFileType = DropTriBbsSys;
  CheckDropFile(Caller.DropFilePath, TriBbsLocation);
  Lines l = ReadTextLines(Caller.DropFilePath, TriBbsLocation, TriBbsLines);
  l.resize(TriBbsLines);
  ReadTriBbsLines(l);
  Caller.LocalDisplay = -1;
  SetClockLogon();
  Caller.TimesOn = 1;
  Caller.LastCallDate = "01-01-80";
}

void ReadGtUserBbs() {
  Caller.DropFileType = DropGtUserBbs;
  CheckDropFile(Caller.DropFilePath, GtUserLocation);
  const std::string line = ReadDropLines(Caller.DropFilePath, GtUserLocation, 1)[0];
  const BlankPositions p = GtUserBlankPositions(line);
  Caller.SecurityLevel = GtUserSecurity(line);
  Caller.FirstName = NameOf(GtUserField(line, p, 1));
  Caller.LastName = GtUserField(line, p, 2);
  std::replace(Caller.LastName.begin(), Caller.LastName.end(), ';', ' ');
  Caller.LastName = NameOf(Caller.LastName);
  ReadGtUserRate(GtUserField(line, p, 4));
  if (GtUserField(line, p, 5) == "ANSI") Caller.AnsiGraphics = -1;
  Caller.LastCallDate = GtUserField(line, p, 6);
  const int32_t left = NumberValue(GtUserField(line, p, 7));
  const int32_t limit = NumberValue(GtUserField(line, p, 8));
  Caller.LogonTime = LastPiece(line, 5);
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
  if (Holds(line, " SY ")) Caller.IsSysop = 1;
  Caller.FullName = Caller.FirstName + " " + Caller.LastName;
  const int32_t used = MinuteOfText(TimeText().substr(0, 5)) - Caller.LogonMinute;
  Caller.MinutesLeft =
      int16_t(std::clamp<int32_t>(std::min(left, limit) - used, std::numeric_limits<int16_t>::min(),
                                  std::numeric_limits<int16_t>::max()));
  Caller.LocalDisplay = -1;
}
