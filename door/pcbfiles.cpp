// PCBoard's record files. Every field is decoded from the bytes as read, at its offset, in
// little-endian order; the writers put back the bytes they read with only the door's fields
// replaced, so whatever PCBoard keeps in the rest of a record survives the run.
#include "door/pcbfiles.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/getsys.hpp"
#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

namespace {

constexpr int16_t PcboardSysLocation = 50;
constexpr int16_t PcbDatLocation = 51;
constexpr int16_t UsersRecordLocation = 52;
constexpr int16_t UsersSysLocation = 53;
constexpr int16_t PcboardSysWriteLocation = 86;
constexpr int16_t UsersSysWriteLocation = 87;
constexpr int16_t UsersRecordWriteLocation = 88;
constexpr int16_t InputPastEnd = 62;

constexpr size_t PcboardSysLength = 128;
constexpr size_t UsersRecordLength = 400;
constexpr size_t UsersSysShortLength = 258;
constexpr size_t UsersSysLongLength = 285;
constexpr int16_t UsersSysLongVersion = 1500;
constexpr size_t PcbDatLines = 119;
constexpr size_t PcbDatUsersLine = 29;
constexpr size_t PcbDatSysopNextLine = 78;

// PCBOARD.SYS offsets.
namespace sys {
constexpr size_t Display = 0, Printer = 2, PageBell = 4, CallerAlarm = 6, SysopNext = 8;
constexpr size_t ErrorCorrected = 9, Graphics = 11, KeptChar = 12, LockedRate = 13;
constexpr size_t ConnectRate = 18, UserRecord = 23, FirstName = 25, Password = 40;
constexpr size_t LogonMinute = 52, CallMinutes = 54, LogonTime = 56, TimeAllowed = 61;
constexpr size_t DownloadK = 63, ConferenceExited = 65, Language = 80, FullName = 84;
constexpr size_t MinutesLeft = 109, Node = 111, ComPort = 125;
}  // namespace sys

// USERS file record offsets.
namespace users {
constexpr size_t City = 25, DataPhone = 61, HomePhone = 74, LastCallDate = 87, Expert = 98;
constexpr size_t Protocol = 99, LastNewScan = 101, Security = 107, TimesOn = 108;
constexpr size_t PageLength = 110, Uploads = 111, Downloads = 113, Comment = 123;
constexpr size_t ElapsedTotal = 183, Expiration = 185;
}  // namespace users

// USERS.SYS offsets; the alias only in the long layout.
namespace usys {
constexpr size_t Version = 0, Written = 39, FullName = 40, City = 66, Password = 91;
constexpr size_t DataPhone = 104, HomePhone = 118, LastCallTime = 134, Expert = 140;
constexpr size_t Protocol = 141, Security = 145, TimesOn = 147, PageLength = 149;
constexpr size_t Uploads = 150, Downloads = 152, Kept154 = 154, Comment = 158;
constexpr size_t ElapsedTotal = 220, Expiration = 222, Kept226 = 226, Kept228 = 228;
constexpr size_t Kept232 = 232, Kept236 = 236, Kept250 = 250, MessagesLeft = 254;
constexpr size_t AliasFlag = 258, Alias = 259;
}  // namespace usys

// Little-endian fields of a byte buffer; a field past the end of the buffer reads as zero bytes.
uint8_t ByteAt(const std::string& r, size_t at) {
  return at < r.size() ? uint8_t(r[at]) : 0;
}

int16_t Int16At(const std::string& r, size_t at) {
  return int16_t(uint16_t(ByteAt(r, at) | ByteAt(r, at + 1) << 8));
}

int32_t Int32At(const std::string& r, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t(ByteAt(r, at + i)) << (8 * i);
  return int32_t(value);
}

std::string TextAt(const std::string& r, size_t at, size_t width) {
  return at < r.size() ? r.substr(at, width) : std::string();
}

// A NUL-cleaned text: PCBoard leaves unused bytes of a field 0.
std::string CleanTextAt(const std::string& r, size_t at, size_t width) {
  std::string text = TextAt(r, at, width);
  std::replace(text.begin(), text.end(), '\0', ' ');
  return Trim(text);
}

// A name reaches the score list and other callers' screens: NULs and other control bytes go.
std::string NameAt(const std::string& r, size_t at, size_t width) {
  return Trim(BlankControlCharacters(TextAt(r, at, width)));
}

void PutByte(std::string& r, size_t at, int32_t value) {
  r[at] = char(uint8_t(std::clamp<int32_t>(value, 0, 255)));  // a byte field holds 0-255 only
}

void PutInt16(std::string& r, size_t at, int32_t value) {
  r[at] = char(value & 0xff);
  r[at + 1] = char((value >> 8) & 0xff);
}

void PutInt32(std::string& r, size_t at, int32_t value) {
  for (size_t i = 0; i < 4; ++i) r[at + i] = char((uint32_t(value) >> (8 * i)) & 0xff);
}

// Cut or padded with blanks to the field's width.
void PutText(std::string& r, size_t at, size_t width, const std::string& text) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  r.replace(at, width, field);
}

// A record shorter than its layout is input past the end of the file.
void NeedLength(const std::string& bytes, size_t length, int16_t location,
                const std::string& what) {
  if (bytes.size() < length)
    throw DoorError(InputPastEnd, location, what + ": record too short", what);
}

// The file beside the drop file: its last count characters replaced by name.
std::string Beside(size_t count, const std::string& name) {
  const std::string path = Trim(Caller.DropFilePath);
  return path.substr(0, path.size() - std::min(count, path.size())) + name;
}

int16_t Toggle(const std::string& r, size_t at) {
  return TextAt(r, at, 2) == "-1" ? -1 : 0;
}

std::string ToggleText(int16_t value) {
  return value == -1 ? "-1" : " 0";
}

// The two speeds; no connect speed means PCBoard has no caller for the door: the run ends
// silently, with nothing written back.
void TakeRates(const std::string& r) {
  // Some hosts end a text field with a NUL rather than blanks ("3840" and a NUL for 38400).
  Caller.LockedRate = CleanTextAt(r, sys::LockedRate, 5);
  Caller.ConnectRate = UpperCase(CleanTextAt(r, sys::ConnectRate, 5));
  if (Caller.ConnectRate.empty()) throw RunEnded{};
}

// The PCBOARD.SYS fields both readers take.
void TakePcboardSys(const std::string& r) {
  CallerRecord& c = Caller;
  c.LocalDisplay = Toggle(r, sys::Display);
  c.PrinterOn = Toggle(r, sys::Printer);
  c.PageBell = Toggle(r, sys::PageBell);
  c.CallerAlarm = Toggle(r, sys::CallerAlarm);
  c.SysopNext = Trim(TextAt(r, sys::SysopNext, 1));
  c.ErrorCorrected = TextAt(r, sys::ErrorCorrected, 2) == "-1" ? 1 : 0;
  bool graphics = TextAt(r, sys::Graphics, 1) == "Y";
  c.GraphicsText = graphics ? "Y" : "N";
  c.AnsiGraphics = graphics ? -1 : 0;
  c.Kept[{DropPcboardSys, sys::KeptChar}] = PassValue{TextAt(r, sys::KeptChar, 1), 0, false};
  c.UserRecord = Int16At(r, sys::UserRecord);
  c.IsSysop = c.UserRecord == 1 ? 1 : 0;
  c.FirstName = NameAt(r, sys::FirstName, 15);
  c.LogonMinute = Int16At(r, sys::LogonMinute);
  c.LogonTime = TextAt(r, sys::LogonTime, 5);
  c.TimeAllowed = Int16At(r, sys::TimeAllowed);
  c.DownloadBytesAllowed = int32_t(Int16At(r, sys::DownloadK)) * 1024;
  c.ConferenceExited = TextAt(r, sys::ConferenceExited, 1);
  c.MinutesLeft = Int16At(r, sys::MinutesLeft);
  c.NodeNumber = ByteAt(r, sys::Node);  // the byte as a number: "1" is node 49
  c.ComPort = NumberValue16(TextAt(r, sys::ComPort, 1));
}

// The caller's record of the USERS file; a record number with no record is input past the end.
std::string ReadUsersRecord() {
  const CallerRecord& c = Caller;
  if (c.UserRecord < 1)
    throw DoorError(InputPastEnd, UsersRecordLocation, c.UsersFilePath + ": no record 0",
                    c.UsersFilePath);
  std::string r =
      ReadFileBytes(DosPath(c.UsersFilePath), size_t(c.UserRecord - 1) * UsersRecordLength,
                    UsersRecordLength, UsersRecordLocation);
  NeedLength(r, UsersRecordLength, UsersRecordLocation, c.UsersFilePath);
  return r;
}

void TakeUsersDates(const std::string& r) {
  Caller.LastCallDate = DashedOfYymmdd(Trim(TextAt(r, users::LastCallDate, 6)));
  Caller.LastNewScanDate = TextAt(r, users::LastNewScan, 6);
  Caller.ExpirationDate = TextAt(r, users::Expiration, 6);
}

void TakeUsersRecord(const std::string& r) {
  CallerRecord& c = Caller;
  c.City = Trim(TextAt(r, users::City, 24));
  c.DataPhone = Trim(TextAt(r, users::DataPhone, 13));
  c.HomePhone = Trim(TextAt(r, users::HomePhone, 13));
  c.ExpertMode = TextAt(r, users::Expert, 1);
  c.Protocol = TextAt(r, users::Protocol, 1);
  c.SecurityLevel = ByteAt(r, users::Security);
  c.TimesOn = Int16At(r, users::TimesOn);
  c.PageLength = ByteAt(r, users::PageLength);
  c.TotalUploads = Int16At(r, users::Uploads);
  c.TotalDownloads = Int16At(r, users::Downloads);
  c.Comment = TextAt(r, users::Comment, 30);
  c.ElapsedTotal = Int16At(r, users::ElapsedTotal);
  TakeUsersDates(r);
}

void KeepNumber(size_t offset, int32_t number) {
  Caller.Kept[{DropUsersSys, int16_t(offset)}] = PassValue{"", number, true};
}

int32_t KeptNumber(int16_t format, size_t offset) {
  auto found = Caller.Kept.find({format, int16_t(offset)});
  return found == Caller.Kept.end() ? 0 : found->second.Number;
}

void TakeUsersSys(const std::string& r) {
  CallerRecord& c = Caller;
  c.FullName = NameAt(r, usys::FullName, 26);
  c.City = CleanTextAt(r, usys::City, 25);
  c.Password = CleanTextAt(r, usys::Password, 13);
  c.DataPhone = Trim(TextAt(r, usys::DataPhone, 14));
  c.HomePhone = Trim(TextAt(r, usys::HomePhone, 14));
  c.ExpertMode = ByteAt(r, usys::Expert) == 1 ? "Y" : "N";
  c.Protocol = TextAt(r, usys::Protocol, 1);
  c.SecurityLevel = Int16At(r, usys::Security);
  c.TimesOn = Int16At(r, usys::TimesOn);
  c.PageLength = ByteAt(r, usys::PageLength);
  c.TotalUploads = Int16At(r, usys::Uploads);
  c.TotalDownloads = Int16At(r, usys::Downloads);
  KeepNumber(usys::Kept154, Int32At(r, usys::Kept154));
  c.Comment = CleanTextAt(r, usys::Comment, 31);
  c.ElapsedTotal = Int16At(r, usys::ElapsedTotal);
  KeepNumber(usys::Kept226, Int16At(r, usys::Kept226));
  KeepNumber(usys::Kept228, Int32At(r, usys::Kept228));
  KeepNumber(usys::Kept232, Int32At(r, usys::Kept232));
  KeepNumber(usys::Kept236, ByteAt(r, usys::Kept236));
  KeepNumber(usys::Kept250, Int16At(r, usys::Kept250));
  c.MessagesLeft = Int16At(r, usys::MessagesLeft);
  // The flag is the character "0" when the caller has no alias; a byte 0 is no such flag.
  bool alias = c.UsersSysVersion >= UsersSysLongVersion && TextAt(r, usys::AliasFlag, 1) != "0";
  c.Alias = alias ? NameAt(r, usys::Alias, 26) : std::string();
}

[[noreturn]] void PcboardSysUnreadable() {
  LocalBell();
  LocalPrint("Error reading PCBOARD.SYS", 12, 0, 0, 0, true);
  DelaySecondsOrKey(4);
  throw RunEnded{};
}

// The record as read, with the door's fields of the USERS file put back, rewritten in place:
// other nodes' callers have their records in the same file.
void WriteUsersRecord() {
  const CallerRecord& c = Caller;
  std::string r = c.UsersRecordBytes;
  if (r.size() < UsersRecordLength) return;  // never read: nothing to give back
  PutText(r, users::City, 24, c.City);
  PutText(r, users::DataPhone, 13, c.DataPhone);
  PutText(r, users::HomePhone, 13, c.HomePhone);
  PutText(r, users::LastCallDate, 6, YymmddOfDashed(c.LastCallDate));
  PutText(r, users::Expert, 1, c.ExpertMode);
  PutText(r, users::Protocol, 1, c.Protocol);
  PutText(r, users::LastNewScan, 6, c.LastNewScanDate);
  PutByte(r, users::Security, c.SecurityLevel);
  PutInt16(r, users::TimesOn, c.TimesOn);
  PutByte(r, users::PageLength, c.PageLength);
  PutInt16(r, users::Uploads, c.TotalUploads);
  PutInt16(r, users::Downloads, c.TotalDownloads);
  PutText(r, users::Comment, 30, c.Comment);
  PutText(r, users::Expiration, 6, c.ExpirationDate);
  off_t at = off_t(c.UserRecord - 1) * off_t(UsersRecordLength);
  WriteBytesAt(DosPath(c.UsersFilePath), at, r, UsersRecordWriteLocation);
}

// A drop file written back whole, as the text formats are.
void WriteDropBytes(const std::string& path, const std::string& bytes, int16_t location) {
  RemoveStaleTemporaries(path);
  WriteWholeFile(path, bytes, location, IfNoTemporary::RewriteInPlace);
}

void WritePcboardRecord(const std::string& path, bool language) {
  CallerRecord& c = Caller;
  std::string r = c.PcboardSysBytes;
  if (r.size() < PcboardSysLength) return;
  PutText(r, sys::Display, 2, ToggleText(c.LocalDisplay));
  PutText(r, sys::Printer, 2, ToggleText(c.PrinterOn));
  PutText(r, sys::PageBell, 2, ToggleText(c.PageBell));
  PutText(r, sys::CallerAlarm, 2, ToggleText(c.CallerAlarm));
  PutText(r, sys::SysopNext, 1, c.SysopNext);
  PutText(r, sys::Graphics, 1, c.GraphicsText);
  PutText(r, sys::KeptChar, 1, c.Kept[{DropPcboardSys, sys::KeptChar}].Text);
  PutInt16(r, sys::CallMinutes, c.CallMinutes);
  c.DownloadBytesAllowed /= 1024;  // PCBoard counts kilobytes
  PutInt16(r, sys::DownloadK, c.DownloadBytesAllowed);
  PutInt16(r, sys::MinutesLeft, MinutesLeftToWrite());
  if (language) PutText(r, sys::Language, 4, Trim(c.LanguageExt));
  WriteDropBytes(path, r, PcboardSysWriteLocation);
}

void WriteUsersSysRecord() {
  const CallerRecord& c = Caller;
  std::string r = c.UsersSysBytes;
  if (r.size() < UsersSysShortLength) return;
  PutByte(r, usys::Written, 1);
  PutText(r, usys::LastCallTime, 6, ClockHhMm());
  PutText(r, usys::Protocol, 1, c.Protocol);
  PutInt16(r, usys::Security, c.SecurityLevel);
  PutByte(r, usys::PageLength, c.PageLength);
  PutInt16(r, usys::Uploads, c.TotalUploads);
  PutInt16(r, usys::Downloads, c.TotalDownloads);
  PutInt32(r, usys::Kept154, KeptNumber(DropUsersSys, usys::Kept154));
  PutInt16(r, usys::ElapsedTotal, c.ElapsedTotal + c.MinutesAdjust);
  PutInt16(r, usys::Expiration, DayNumberOfYymmdd(c.ExpirationDate));
  PutInt16(r, usys::Kept226, KeptNumber(DropUsersSys, usys::Kept226));
  PutInt32(r, usys::Kept228, KeptNumber(DropUsersSys, usys::Kept228));
  PutInt32(r, usys::Kept232, KeptNumber(DropUsersSys, usys::Kept232));
  PutByte(r, usys::Kept236, KeptNumber(DropUsersSys, usys::Kept236));
  PutInt16(r, usys::Kept250, KeptNumber(DropUsersSys, usys::Kept250));
  PutInt16(r, usys::MessagesLeft, c.MessagesLeft);
  if (c.UsersSysVersion >= UsersSysLongVersion && r.size() >= UsersSysLongLength)
    PutText(r, usys::Alias, 26, c.Alias);
  WriteDropBytes(c.DropFilePath, r, UsersSysWriteLocation);
}

}  // namespace

int32_t DayNumber(int32_t year, int32_t month, int32_t day) {
  static constexpr int32_t DaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int32_t before = month >= 2 && month <= 12 ? DaysBefore[month - 1] : 0;
  return int32_t((int64_t(year) - 1900) * 36525 / 100 + day + before);
}

int32_t DayNumberOfYymmdd(std::string_view yymmdd) {
  auto part = [&](size_t at) {
    return NumberValue(at < yymmdd.size() ? yymmdd.substr(at, 2) : "");
  };
  return DayNumber(1900 + part(0), part(2), part(4));
}

std::string DashedOfYymmdd(std::string_view yymmdd) {
  if (yymmdd.size() != 6) return std::string(yymmdd);
  std::string y(yymmdd);
  return y.substr(2, 2) + "-" + y.substr(4, 2) + "-" + y.substr(0, 2);
}

std::string YymmddOfDashed(std::string_view dashed) {
  if (dashed.size() != 8 || dashed[2] != '-' || dashed[5] != '-') return std::string(dashed);
  std::string d(dashed);
  return d.substr(6, 2) + d.substr(0, 2) + d.substr(3, 2);
}

void ReadPcboardDat() {
  CallerRecord& c = Caller;
  const char* env = std::getenv("PCBDAT");
  bool usersSys = c.DropFileType == DropUsersSys;
  c.PcbDatPath = env != nullptr && *env != '\0' ? std::string(env)
                 : usersSys                     ? Beside(9, "PCBOARD.DAT")
                                                : Beside(3, "DAT");
  std::vector<std::string> lines =
      ReadTextLines(DosPath(c.PcbDatPath), PcbDatLocation, PcbDatLines);
  if (lines.size() < PcbDatLines)
    throw DoorError(InputPastEnd, PcbDatLocation, c.PcbDatPath + ": fewer than 119 lines",
                    c.PcbDatPath);
  c.UsersFilePath = Trim(lines[PcbDatUsersLine - 1]);
  if (c.SysopNext.empty() && NumberValue(lines[PcbDatSysopNextLine - 1]) == -1) c.SysopNext = "X";
}

void ReadPcboardSys() {
  CallerRecord& c = Caller;
  c.DropFileType = DropPcboardSys;
  CheckDropFile(c.DropFilePath, PcboardSysLocation);
  std::string r = ReadWholeFile(c.DropFilePath, PcboardSysLocation);
  NeedLength(r, PcboardSysLength, PcboardSysLocation, c.DropFilePath);
  TakeRates(r);
  TakePcboardSys(r);
  c.Password = CleanTextAt(r, sys::Password, 12);
  c.CallMinutes = Int16At(r, sys::CallMinutes);
  c.LanguageExt = TextAt(r, sys::Language, 4);
  c.FullName = NameAt(r, sys::FullName, 25);
  c.PcboardSysBytes = r;
  ReadPcboardDat();
  c.UsersRecordBytes = ReadUsersRecord();
  TakeUsersRecord(c.UsersRecordBytes);
}

void ReadUsersSys() {
  CallerRecord& c = Caller;
  c.DropFileType = DropUsersSys;
  const std::string pcboardSys = Beside(9, "PCBOARD.SYS");
  if (FileExists(pcboardSys) != -1) PcboardSysUnreadable();
  std::string r = ReadFileBytes(pcboardSys, 0, std::string::npos, UsersSysLocation);
  if (r.size() < PcboardSysLength) PcboardSysUnreadable();
  TakeRates(r);
  TakePcboardSys(r);
  c.PcboardSysBytes = r;
  ReadPcboardDat();
  c.UsersRecordBytes = ReadUsersRecord();
  TakeUsersDates(c.UsersRecordBytes);
  std::string u = ReadWholeFile(c.DropFilePath, UsersSysLocation);
  NeedLength(u, UsersSysShortLength, UsersSysLocation, c.DropFilePath);
  c.UsersSysVersion = Int16At(u, usys::Version);
  if (c.UsersSysVersion >= UsersSysLongVersion)
    NeedLength(u, UsersSysLongLength, UsersSysLocation, c.DropFilePath);
  c.UsersSysBytes = u;
  TakeUsersSys(u);
}

void WritePcboardSys() {
  WriteUsersRecord();
  WritePcboardRecord(Caller.DropFilePath, true);
}

void WriteUsersSys() {
  WriteUsersRecord();
  WritePcboardRecord(Beside(9, "PCBOARD.SYS"), false);
  WriteUsersSysRecord();
}
