// PCBoard's record files. Every field is decoded from the bytes as read, at its offset, in
// little-endian order; the writers put back the bytes they read with only the door's fields
// replaced, so whatever PCBoard keeps in the rest of a record survives the run.
#include "door/pcbfiles.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <variant>
#include <vector>

#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/dropline.hpp"
#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

namespace {

using C = CallerRecord;

constexpr int16_t PcbDatLocation = 51;
constexpr int16_t UsersRecordLocation = 52;
constexpr int16_t UsersRecordWriteLocation = 88;
constexpr int16_t PcboardSysBesideWriteLocation = 86;  // as PCBOARD.SYS's own

constexpr size_t PcboardSysLength = 128;
constexpr size_t UsersRecordLength = 400;
constexpr size_t UsersSysShortLength = 258;
constexpr size_t UsersSysLongLength = 285;
constexpr int16_t UsersSysLongVersion = 1500;
constexpr size_t UsersSysVersionAt = 0;
constexpr size_t UsersSysAliasFlagAt = 258;
constexpr size_t PcbDatLines = 119;
constexpr size_t PcbDatUsersLine = 29;
constexpr size_t PcbDatSysopNextLine = 78;

// How a field's bytes become its value, and the value its bytes again.
enum class FieldKind : uint8_t {
  Text,         // as read; written padded with blanks (as every text field is) or cut
  Trimmed,      // blanks at both ends removed
  Clean,        // NULs read as blanks, then trimmed: some hosts end a text with a NUL
  CleanUpper,   // Clean, in capitals
  Name,         // control characters (NULs too) blanked, trimmed: a name reaches other screens
  TrimmedBack,  // as read; written trimmed
  YesNo,        // "Y" is "Y", anything else "N"
  Dashed,       // YYMMDD held as MM-DD-YY, and written back as YYMMDD
  ExpertByte,   // the byte 1 is "Y", anything else "N"
  Clock,        // written only: the clock time as HH:MM
  Toggle,       // "-1" is -1, anything else 0; written "-1" or " 0"
  ToggleOne,    // "-1" is 1, anything else 0
  Byte,         // the byte's value; written held to 0-255
  Int16,        // little-endian; written as the value's low 16 bits
  Int32,        // little-endian
  Kilobytes,    // an int16 of kilobytes held in bytes; written back in kilobytes, in place
  Digit,        // the number value of the one character
  TimeLeft,     // an int16 of minutes left; written as the caller's time left now
  Elapsed,      // an int16; written plus the minutes the sysop's keys took
  DayNumber,    // written only: the day number of a YYMMDD date, as an int16
  One,          // written only: the byte 1
};

// The runs a field is read or written in: with PCBOARD.SYS as the drop file, or USERS.SYS.
enum : uint8_t { Never = 0, InPcboardSys = 1, InUsersSys = 2, InBoth = 3 };

// One field of a record: where it is, how it reads, the caller-record field it fills (none for a
// value only kept for the write-back, under its offset), and in which runs it is read and
// written.
struct RecordField {
  size_t Offset, Width;
  FieldKind Kind;
  LineField Field;
  uint8_t ReadIn = InBoth, WrittenIn = InBoth;
};
using RecordTable = std::span<const RecordField>;

// PCBOARD.SYS, record 1 of 128 bytes. Offsets 66-79, 112-124, 126 and 127 are not the door's.
const RecordField PcboardSysFields[] = {
    {0, 2, FieldKind::Toggle, &C::LocalDisplay},
    {2, 2, FieldKind::Toggle, &C::PrinterOn},
    {4, 2, FieldKind::Toggle, &C::PageBell},
    {6, 2, FieldKind::Toggle, &C::CallerAlarm},
    {8, 1, FieldKind::Trimmed, &C::SysopNext},  // a blank is none, and goes back a blank
    {9, 2, FieldKind::ToggleOne, &C::ErrorCorrected, InBoth, Never},
    {11, 1, FieldKind::YesNo, &C::GraphicsText},
    {12, 1, FieldKind::Text, {}},
    {13, 5, FieldKind::Clean, &C::LockedRate, InBoth, Never},
    {18, 5, FieldKind::CleanUpper, &C::ConnectRate, InBoth, Never},
    {23, 2, FieldKind::Int16, &C::UserRecord, InBoth, Never},
    {25, 15, FieldKind::Name, &C::FirstName, InBoth, Never},
    {40, 12, FieldKind::Clean, &C::Password, InPcboardSys, Never},
    {52, 2, FieldKind::Int16, &C::LogonMinute, InBoth, Never},
    {54, 2, FieldKind::Int16, &C::CallMinutes, InPcboardSys, InBoth},
    {56, 5, FieldKind::Text, &C::LogonTime, InBoth, Never},
    {61, 2, FieldKind::Int16, &C::TimeAllowed, InBoth, Never},
    {63, 2, FieldKind::Kilobytes, &C::DownloadBytesAllowed},
    {65, 1, FieldKind::Text, &C::ConferenceExited, InBoth, Never},
    {80, 4, FieldKind::TrimmedBack, &C::LanguageExt, InPcboardSys, InPcboardSys},
    {84, 25, FieldKind::Name, &C::FullName, InPcboardSys, Never},
    {109, 2, FieldKind::TimeLeft, &C::MinutesLeft},
    {111, 1, FieldKind::Byte, &C::NodeNumber, InBoth, Never},  // the byte: "1" is node 49
    {125, 1, FieldKind::Digit, &C::ComPort, InBoth, Never},
};

// The caller's record of 400 bytes in the PCBoard USERS file. With USERS.SYS only the three dates
// are read from it; the rest comes from USERS.SYS.
const RecordField UsersRecordFields[] = {
    {25, 24, FieldKind::Trimmed, &C::City, InPcboardSys},
    {61, 13, FieldKind::Trimmed, &C::DataPhone, InPcboardSys},
    {74, 13, FieldKind::Trimmed, &C::HomePhone, InPcboardSys},
    {87, 6, FieldKind::Dashed, &C::LastCallDate},
    {98, 1, FieldKind::Text, &C::ExpertMode, InPcboardSys},
    {99, 1, FieldKind::Text, &C::Protocol, InPcboardSys},
    {101, 6, FieldKind::Text, &C::LastNewScanDate},
    {107, 1, FieldKind::Byte, &C::SecurityLevel, InPcboardSys},
    {108, 2, FieldKind::Int16, &C::TimesOn, InPcboardSys},
    {110, 1, FieldKind::Byte, &C::PageLength, InPcboardSys},
    {111, 2, FieldKind::Int16, &C::TotalUploads, InPcboardSys},
    {113, 2, FieldKind::Int16, &C::TotalDownloads, InPcboardSys},
    {123, 30, FieldKind::Text, &C::Comment, InPcboardSys},  // blanks and all
    {183, 2, FieldKind::Int16, &C::ElapsedTotal, InPcboardSys, Never},
    {185, 6, FieldKind::Text, &C::ExpirationDate},
};

// USERS.SYS, 258 bytes below version 1500; the long layout adds the alias.
const RecordField UsersSysFields[] = {
    {UsersSysVersionAt, 2, FieldKind::Int16, &C::UsersSysVersion, InUsersSys, Never},
    {39, 1, FieldKind::One, {}, Never, InUsersSys},
    {40, 26, FieldKind::Name, &C::FullName, InUsersSys, Never},
    {66, 25, FieldKind::Clean, &C::City, InUsersSys, Never},
    {91, 13, FieldKind::Clean, &C::Password, InUsersSys, Never},
    {104, 14, FieldKind::Trimmed, &C::DataPhone, InUsersSys, Never},
    {118, 14, FieldKind::Trimmed, &C::HomePhone, InUsersSys, Never},
    {134, 6, FieldKind::Clock, {}, Never, InUsersSys},  // the time of the last call
    {140, 1, FieldKind::ExpertByte, &C::ExpertMode, InUsersSys, Never},
    {141, 1, FieldKind::Text, &C::Protocol, InUsersSys, InUsersSys},
    {145, 2, FieldKind::Int16, &C::SecurityLevel, InUsersSys, InUsersSys},
    {147, 2, FieldKind::Int16, &C::TimesOn, InUsersSys, Never},
    {149, 1, FieldKind::Byte, &C::PageLength, InUsersSys, InUsersSys},
    {150, 2, FieldKind::Int16, &C::TotalUploads, InUsersSys, InUsersSys},
    {152, 2, FieldKind::Int16, &C::TotalDownloads, InUsersSys, InUsersSys},
    {154, 4, FieldKind::Int32, {}, InUsersSys, InUsersSys},
    {158, 31, FieldKind::Clean, &C::Comment, InUsersSys, Never},
    {220, 2, FieldKind::Elapsed, &C::ElapsedTotal, InUsersSys, InUsersSys},
    {222, 2, FieldKind::DayNumber, &C::ExpirationDate, Never, InUsersSys},
    {226, 2, FieldKind::Int16, {}, InUsersSys, InUsersSys},
    {228, 4, FieldKind::Int32, {}, InUsersSys, InUsersSys},
    {232, 4, FieldKind::Int32, {}, InUsersSys, InUsersSys},
    {236, 1, FieldKind::Byte, {}, InUsersSys, InUsersSys},
    {250, 2, FieldKind::Int16, {}, InUsersSys, InUsersSys},
    {254, 2, FieldKind::Int16, &C::MessagesLeft, InUsersSys, InUsersSys},
};
// Read only where the alias flag (offset 258) is not the character "0".
const RecordField UsersSysLongFields[] = {
    {259, 26, FieldKind::Name, &C::Alias, InUsersSys, InUsersSys},
};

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

bool IsText(FieldKind kind) {
  return kind <= FieldKind::Clock;
}

std::string TextOfBytes(const std::string& r, const RecordField& f) {
  std::string text = TextAt(r, f.Offset, f.Width);
  switch (f.Kind) {
    case FieldKind::Trimmed:
      return Trim(text);
    case FieldKind::Clean:
    case FieldKind::CleanUpper:
      std::replace(text.begin(), text.end(), '\0', ' ');
      return f.Kind == FieldKind::Clean ? Trim(text) : UpperCase(Trim(text));
    case FieldKind::Name:
      return Trim(BlankControlCharacters(text));
    case FieldKind::YesNo:
      return text == "Y" ? "Y" : "N";
    case FieldKind::Dashed:
      return DashedOfYymmdd(Trim(text));
    case FieldKind::ExpertByte:
      return ByteAt(r, f.Offset) == 1 ? "Y" : "N";
    default:
      return text;
  }
}

int32_t NumberOfBytes(const std::string& r, const RecordField& f) {
  switch (f.Kind) {
    case FieldKind::Toggle:
      return TextAt(r, f.Offset, 2) == "-1" ? -1 : 0;
    case FieldKind::ToggleOne:
      return TextAt(r, f.Offset, 2) == "-1" ? 1 : 0;
    case FieldKind::Byte:
      return ByteAt(r, f.Offset);
    case FieldKind::Int32:
      return Int32At(r, f.Offset);
    case FieldKind::Kilobytes:
      return int32_t(Int16At(r, f.Offset)) * 1024;
    case FieldKind::Digit:
      return NumberValue16(TextAt(r, f.Offset, 1));
    default:
      return Int16At(r, f.Offset);
  }
}

// Whether the run reads (or writes) the field: the drop file's format decides.
bool InThisRun(uint8_t runs) {
  return (runs & (Caller.DropFileType == DropUsersSys ? InUsersSys : InPcboardSys)) != 0;
}

void TakeField(const std::string& r, const RecordField& f, int16_t keptUnder) {
  CallerRecord& c = Caller;
  if (auto* text = std::get_if<std::string CallerRecord::*>(&f.Field)) {
    c.** text = TextOfBytes(r, f);
  } else if (auto* number = std::get_if<int16_t CallerRecord::*>(&f.Field)) {
    c.** number = int16_t(NumberOfBytes(r, f));
  } else if (auto* wide = std::get_if<int32_t CallerRecord::*>(&f.Field)) {
    c.** wide = NumberOfBytes(r, f);
  } else {
    bool text = IsText(f.Kind);
    c.Kept[{keptUnder, int16_t(f.Offset)}] =
        PassValue{text ? TextOfBytes(r, f) : std::string(), text ? 0 : NumberOfBytes(r, f), !text};
  }
}

// The fields the run reads, from the bytes as read; values kept go under the format keptUnder.
void TakeFields(const std::string& r, RecordTable table, int16_t keptUnder) {
  for (const RecordField& f : table)
    if (InThisRun(f.ReadIn)) TakeField(r, f, keptUnder);
}

const PassValue& KeptValue(int16_t keptUnder, size_t offset) {
  static const PassValue None;
  auto found = Caller.Kept.find({keptUnder, int16_t(offset)});
  return found == Caller.Kept.end() ? None : found->second;
}

std::string TextOfField(const RecordField& f, int16_t keptUnder) {
  if (auto* text = std::get_if<std::string CallerRecord::*>(&f.Field)) return Caller.**text;
  return KeptValue(keptUnder, f.Offset).Text;
}

int32_t NumberOfField(const RecordField& f, int16_t keptUnder) {
  if (auto* number = std::get_if<int16_t CallerRecord::*>(&f.Field)) return Caller.**number;
  if (auto* wide = std::get_if<int32_t CallerRecord::*>(&f.Field)) return Caller.**wide;
  return KeptValue(keptUnder, f.Offset).Number;
}

void PutField(std::string& r, const RecordField& f, int16_t keptUnder) {
  const size_t at = f.Offset;
  switch (f.Kind) {
    case FieldKind::Toggle:
      return PutText(r, at, 2, NumberOfField(f, keptUnder) == -1 ? "-1" : " 0");
    case FieldKind::Byte:
      return PutByte(r, at, NumberOfField(f, keptUnder));
    case FieldKind::One:
      return PutByte(r, at, 1);
    case FieldKind::Int32:
      return PutInt32(r, at, NumberOfField(f, keptUnder));
    case FieldKind::Kilobytes: {
      int32_t& bytes = Caller.*std::get<int32_t CallerRecord::*>(f.Field);
      bytes /= 1024;  // PCBoard counts kilobytes
      return PutInt16(r, at, bytes);
    }
    case FieldKind::TimeLeft:
      return PutInt16(r, at,
                      int16_t(std::clamp<int32_t>(MinutesLeftToWrite(), INT16_MIN, INT16_MAX)));
    case FieldKind::Elapsed:
      return PutInt16(r, at, NumberOfField(f, keptUnder) + Caller.MinutesAdjust);
    case FieldKind::DayNumber:
      return PutInt16(r, at, DayNumberOfYymmdd(TextOfField(f, keptUnder)));
    case FieldKind::Clock:
      return PutText(r, at, f.Width, ClockHhMm());
    case FieldKind::Dashed:
      return PutText(r, at, f.Width, YymmddOfDashed(TextOfField(f, keptUnder)));
    case FieldKind::TrimmedBack:
      return PutText(r, at, f.Width, Trim(TextOfField(f, keptUnder)));
    default:
      if (IsText(f.Kind)) return PutText(r, at, f.Width, TextOfField(f, keptUnder));
      return PutInt16(r, at, NumberOfField(f, keptUnder));
  }
}

// The fields the run writes, over the bytes as read.
void PutFields(std::string& r, RecordTable table, int16_t keptUnder) {
  for (const RecordField& f : table)
    if (InThisRun(f.WrittenIn)) PutField(r, f, keptUnder);
}

// A record shorter than its layout is input past the end of the file.
void NeedLength(const std::string& bytes, size_t length, int16_t location,
                const std::string& what) {
  if (bytes.size() < length)
    throw DoorError(ErrorCode::InputPastEnd, location, what,
                    "shorter than its record of " + std::to_string(length) + " bytes");
}

// The file beside the drop file: its last count characters replaced by name.
std::string Beside(size_t count, const std::string& name) {
  const std::string path = Trim(Caller.DropFilePath);
  return path.substr(0, path.size() - std::min(count, path.size())) + name;
}

// The PCBOARD.SYS fields of the run; no connect speed means PCBoard has no caller for the door:
// the run ends silently, with nothing written back.
void TakePcboardSys(const std::string& r) {
  CallerRecord& c = Caller;
  TakeFields(r, PcboardSysFields, DropPcboardSys);
  if (c.ConnectRate.empty()) throw RunEnded{};
  c.AnsiGraphics = c.GraphicsText == "Y" ? -1 : 0;
  c.IsSysop = c.UserRecord == 1 ? 1 : 0;
  c.PcboardSysBytes = r;
}

// The caller's record of the USERS file; a record number with no record is input past the end.
std::string ReadUsersRecord() {
  const CallerRecord& c = Caller;
  const std::string none = "no record " + std::to_string(c.UserRecord) + " of " +
                           std::to_string(UsersRecordLength) + " bytes";
  if (c.UserRecord < 1)
    throw DoorError(ErrorCode::InputPastEnd, UsersRecordLocation, c.UsersFilePath, none);
  std::string r;
  try {
    r = ReadFileBytes(DosPath(c.UsersFilePath), size_t(c.UserRecord - 1) * UsersRecordLength,
                      UsersRecordLength, UsersRecordLocation);
  } catch (const DoorError& e) {
    // A name of no file is the fault of the PCBOARD.DAT line that gives it.
    if (e.Code != ErrorCode::FileNotFound && e.Code != ErrorCode::PathNotFound) throw;
    throw DoorError(e.Code, UsersRecordLocation, c.PcbDatPath,
                    "names " + c.UsersFilePath + ", which is not there", int(PcbDatUsersLine));
  }
  if (r.size() < UsersRecordLength)
    throw DoorError(ErrorCode::InputPastEnd, UsersRecordLocation, c.UsersFilePath, none);
  return r;
}

// Finds PCBOARD.DAT (PCBDAT, else beside the drop file), takes the USERS file's path from it and
// gives a blank SysopNext the BBS's default.
void ReadPcboardDat() {
  CallerRecord& c = Caller;
  const char* env = std::getenv("PCBDAT");
  bool usersSys = c.DropFileType == DropUsersSys;
  c.PcbDatPath = env != nullptr && *env != '\0' ? std::string(env)
                 : usersSys                     ? Beside(9, "PCBOARD.DAT")
                                                : Beside(3, "DAT");
  std::vector<std::string> lines = ReadTextLines(DosPath(c.PcbDatPath), PcbDatLocation, PcbDatLines,
                                                 false, FileKind::Configuration);
  if (lines.size() < PcbDatLines)
    throw DoorError(ErrorCode::InputPastEnd, PcbDatLocation, c.PcbDatPath, "fewer than 119 lines");
  c.UsersFilePath = Trim(lines[PcbDatUsersLine - 1]);
  if (c.SysopNext.empty() && NumberValue(lines[PcbDatSysopNextLine - 1]) == -1) c.SysopNext = "X";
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
  PutFields(r, UsersRecordFields, DropNone);
  off_t at = off_t(c.UserRecord - 1) * off_t(UsersRecordLength);
  WriteBytesAt(DosPath(c.UsersFilePath), at, r, UsersRecordWriteLocation);
}

// A drop file written back whole, as the text formats are.
void WriteDropBytes(const std::string& path, const std::string& bytes, int16_t location) {
  RemoveStaleTemporaries(path);
  WriteWholeFile(path, bytes, location, IfNoTemporary::RewriteInPlace);
}

void WritePcboardRecord(const std::string& path, int16_t location) {
  std::string r = Caller.PcboardSysBytes;
  if (r.size() < PcboardSysLength) return;
  PutFields(r, PcboardSysFields, DropPcboardSys);
  WriteDropBytes(path, r, location);
}

void WriteUsersSysRecord(int16_t location) {
  const CallerRecord& c = Caller;
  std::string r = c.UsersSysBytes;
  if (r.size() < UsersSysShortLength) return;
  PutFields(r, UsersSysFields, DropUsersSys);
  if (c.UsersSysVersion >= UsersSysLongVersion && r.size() >= UsersSysLongLength)
    PutFields(r, UsersSysLongFields, DropUsersSys);
  WriteDropBytes(c.DropFilePath, r, location);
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

void ReadPcboardSys(int16_t location) {
  CallerRecord& c = Caller;
  CheckDropFile(c.DropFilePath, location);
  std::string r = ReadWholeFile(c.DropFilePath, location, FileKind::DropFile);
  NeedLength(r, PcboardSysLength, location, c.DropFilePath);
  TakePcboardSys(r);
}

void ReadPcboardFilesBeside() {
  ReadPcboardDat();
  Caller.UsersRecordBytes = ReadUsersRecord();
  TakeFields(Caller.UsersRecordBytes, UsersRecordFields, DropNone);
}

void ReadUsersSys(int16_t location) {
  CallerRecord& c = Caller;
  const std::string pcboardSys = Beside(9, "PCBOARD.SYS");
  if (FileExists(pcboardSys) != -1) PcboardSysUnreadable();
  std::string r = ReadWholeFile(pcboardSys, location, FileKind::DropFile);
  if (r.size() < PcboardSysLength) PcboardSysUnreadable();
  TakePcboardSys(r);
  ReadPcboardFilesBeside();
  std::string u = ReadWholeFile(c.DropFilePath, location, FileKind::DropFile);
  NeedLength(u, UsersSysShortLength, location, c.DropFilePath);
  c.UsersSysVersion = Int16At(u, UsersSysVersionAt);
  bool longLayout = c.UsersSysVersion >= UsersSysLongVersion;
  if (longLayout) NeedLength(u, UsersSysLongLength, location, c.DropFilePath);
  c.UsersSysBytes = u;
  TakeFields(u, UsersSysFields, DropUsersSys);
  // The flag is the character "0" when the caller has no alias; a byte 0 is no such flag.
  c.Alias.clear();
  if (longLayout && TextAt(u, UsersSysAliasFlagAt, 1) != "0")
    TakeFields(u, UsersSysLongFields, DropUsersSys);
}

void WritePcboardSys(int16_t location) {
  WriteUsersRecord();
  WritePcboardRecord(Caller.DropFilePath, location);
}

void WriteUsersSys(int16_t location) {
  WriteUsersRecord();
  WritePcboardRecord(Beside(9, "PCBOARD.SYS"), PcboardSysBesideWriteLocation);
  WriteUsersSysRecord(location);
}
