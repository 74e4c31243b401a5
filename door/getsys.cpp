// Reading DOOR.SYS and USERINFO.DAT into the caller record.
#include "door/getsys.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "door/caller.hpp"
#include "door/display.hpp"
#include "support/dos.hpp"

namespace {

constexpr int16_t DoorSysLocation = 30;
constexpr int16_t UserInfoLocation = 75;
constexpr size_t DoorSysLines = 52;
constexpr size_t UserInfoLines = 19;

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

}  // namespace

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
