// The line tables of the text drop files and the reading and writing that follows them.
#include "door/dropline.hpp"

#include <algorithm>
#include <cctype>

#include "door/display.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

namespace {

using C = CallerRecord;
constexpr bool Kept = true;

// Up to count characters from position, or fewer (none) where the text is shorter.
std::string Piece(const std::string& text, size_t position, size_t count) {
  return position < text.size() ? text.substr(position, count) : std::string();
}

std::string LastPiece(const std::string& text, size_t count) {
  return text.substr(text.size() - std::min(count, text.size()));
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

// WWIV writes "Never." for a new caller: that is no date and is kept as the BBS wrote it.
std::string DashedDate(const std::string& text) {
  if (!IsDate(text)) return text;
  return Piece(text, 0, 2) + "-" + Piece(text, 3, 2) + "-" + LastPiece(text, 2);
}

// A name goes into the score list and the bulletins and to other callers' screens: its control
// characters (an escape sequence would clear their screens) become blanks. CP437 letters stay.
std::string NameOf(const std::string& text) {
  return Trim(BlankControlCharacters(text));
}

// CALLINFO.BBS gives the connect speed as a code where it has one.
struct SpeedCodeOf {
  const char* Code;
  const char* Speed;
};
constexpr SpeedCodeOf SpeedCodes[] = {{"0", "2400"}, {"1", "300"},   {"2", "1200"},
                                      {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"}};

std::string SpeedOfCode(const std::string& code) {
  for (const SpeedCodeOf& c : SpeedCodes)
    if (code == c.Code) return c.Speed;
  return code;
}

std::string CodeOfSpeed(const std::string& speed) {
  for (const SpeedCodeOf& c : SpeedCodes)
    if (speed == c.Speed) return c.Code;
  return speed;
}

std::string StampDateOf(const std::string& line) {
  std::string date = Piece(line, 0, 8);
  std::replace(date.begin(), date.end(), '/', '-');
  return date;
}

std::string TextOf(LineAs as, const std::string& line) {
  switch (as) {
    case LineAs::Name:
      return NameOf(line);
    case LineAs::Upper:
      return UpperCase(line);
    case LineAs::Date:
      return DashedDate(line);
    case LineAs::StampClock:
      return Trim(Piece(line, 0, 5));
    case LineAs::StampDate:
      return StampDateOf(line);
    case LineAs::SpeedCode:
      return SpeedOfCode(line);
    case LineAs::FirstWord:
      return line.substr(0, line.find(' '));
    case LineAs::NameAsRead:
      return BlankControlCharacters(line);
    case LineAs::ZeroIsLocal:
      return line == "0" ? "LOCAL" : line;
    case LineAs::ZeroSpeed:
      return NumberValue(line) == 0 ? "LOCAL" : line;
    case LineAs::Trimmed:
      return Trim(line);
    default:
      return line;
  }
}

// A Y/N line is yes when it is "Y" once its blanks are gone, in every format.
int16_t Number16Of(LineAs as, const std::string& line) {
  if (as == LineAs::YesMinusOne) return Trim(line) == "Y" ? -1 : 0;
  if (as == LineAs::YesOne) return Trim(line) == "Y" ? 1 : 0;
  if (as == LineAs::TrueOne) return UpperCase(line) == "TRUE" ? 1 : 0;
  return NumberValue16(line);
}

bool IsNumber(LineAs as) {
  return as == LineAs::Number || as == LineAs::Number16;
}

void Keep(const DropLine& row, int16_t format, const std::string& line) {
  PassValue kept{line, 0, false};
  if (IsNumber(row.As)) {
    bool narrow =
        row.As == LineAs::Number16 || std::holds_alternative<int16_t CallerRecord::*>(row.Field);
    kept = PassValue{"", narrow ? NumberValue16(line) : NumberValue(line), true};
  }
  Caller.Kept[{format, row.Line}] = kept;
}

void Fill(const DropLine& row, const std::string& line) {
  if (auto* text = std::get_if<std::string CallerRecord::*>(&row.Field))
    Caller.** text = TextOf(row.As, line);
  if (auto* number = std::get_if<int16_t CallerRecord::*>(&row.Field))
    Caller.** number = Number16Of(row.As, line);
  if (auto* number = std::get_if<int32_t CallerRecord::*>(&row.Field))
    Caller.** number = NumberValue(line);
}

std::string YesNo(bool yes) {
  return yes ? "Y" : "N";
}

std::string NumberText(LineAs as, int32_t value) {
  if (as == LineAs::YesMinusOne) return YesNo(value == -1);
  if (as == LineAs::YesOne) return YesNo(value == 1);
  if (as == LineAs::TrueOne) return value == 1 ? "TRUE" : "FALSE";
  // BASIC prints a blank where a minus sign would stand.
  if (as == LineAs::BasicNumber || as == LineAs::BasicLeft)
    return (value < 0 ? "" : " ") + std::to_string(value);
  return std::to_string(value);
}

std::string FieldText(const DropLine& row) {
  if (row.As == LineAs::TimeLeft || row.As == LineAs::BasicLeft)
    return NumberText(row.As, MinutesLeftToWrite());
  if (auto* text = std::get_if<std::string CallerRecord::*>(&row.Field)) {
    const std::string& value = Caller.**text;
    if (row.As == LineAs::SpeedCode) return CodeOfSpeed(value);
    if (row.As == LineAs::PortOrCom0 && Caller.LocalMode == 1) return "COM0";
    bool zero = row.As == LineAs::ZeroIsLocal || row.As == LineAs::ZeroSpeed;
    return zero && value == "LOCAL" ? "0" : value;
  }
  if (auto* number = std::get_if<int32_t CallerRecord::*>(&row.Field))
    return NumberText(row.As, Caller.**number);
  if (auto* number = std::get_if<int16_t CallerRecord::*>(&row.Field))
    return NumberText(row.As, Caller.**number);
  return std::string();
}

const DropLine DoorSysLines[] = {
    {1, &C::ComPortText, LineAs::Text},
    {2, &C::BaudText, LineAs::Text},
    {3, &C::Parity, LineAs::Number},
    {4, &C::NodeNumber, LineAs::Number},
    {5, &C::LockedRate, LineAs::Text},
    {6, &C::LocalDisplay, LineAs::YesMinusOne},
    {7, &C::PrinterOn, LineAs::YesMinusOne},
    {8, &C::PageBell, LineAs::YesMinusOne},
    {9, &C::CallerAlarm, LineAs::YesMinusOne},
    {10, &C::FullName, LineAs::Name},
    {11, &C::City, LineAs::Text},
    {12, &C::HomePhone, LineAs::Text},
    {13, &C::DataPhone, LineAs::Text},
    {14, &C::Password, LineAs::Text},
    {15, &C::SecurityLevel, LineAs::Number},
    {16, &C::TimesOn, LineAs::Number},
    {17, &C::LastCallDate, LineAs::Date},
    {18, &C::SecondsLeftText, LineAs::Text},
    {19, &C::MinutesLeft, LineAs::TimeLeft},
    {20, &C::GraphicsText, LineAs::Upper},
    {21, &C::PageLength, LineAs::Number},
    {22, &C::ExpertMode, LineAs::Text},
    {23, &C::Conferences, LineAs::Text},
    {24, &C::ConferenceExited, LineAs::Text},
    {25, &C::ExpirationDate, LineAs::Text},
    {26, &C::UserRecord, LineAs::Number},
    {27, &C::Protocol, LineAs::Text},
    {28, &C::TotalUploads, LineAs::Number},
    {29, &C::TotalDownloads, LineAs::Number},
    {30, &C::DailyDownloadK, LineAs::Number},
    {31, &C::MaxDailyDownloadK, LineAs::Number},
    {32, &C::BirthDate, LineAs::Text},
    {33, &C::MainDir, LineAs::Text},
    {34, &C::GenDir, LineAs::Text},
    {35, &C::SysopName, LineAs::Name},
    {36, &C::Alias, LineAs::Name},
    {37, &C::EventTime, LineAs::Text},
    {38, &C::ErrorCorrected, LineAs::YesOne},
    {39, {}, LineAs::Text, Kept},
    {40, {}, LineAs::Text, Kept},
    {41, &C::DefaultColor, LineAs::Number},
    {42, &C::TimeCredits, LineAs::Number},
    {43, &C::LastNewScanDate, LineAs::Text},
    {44, &C::LogonTime, LineAs::Text},
    {45, &C::LastCallTime, LineAs::Text},
    {46, &C::MaxDailyFiles, LineAs::Number},
    {47, &C::FilesToday, LineAs::Number},
    {48, &C::TotalUploadK, LineAs::Number},
    {49, &C::TotalDownloadK, LineAs::Number},
    {50, &C::Comment, LineAs::Text},
    {51, &C::DoorsOpened, LineAs::Number},
    {52, &C::MessagesLeft, LineAs::Number},
};

const DropLine CallInfoLines[] = {
    {1, &C::FullName, LineAs::Name},
    {2, &C::ConnectRate, LineAs::SpeedCode},
    {3, &C::City, LineAs::Text},
    {4, &C::SecurityLevel, LineAs::Number},
    {5, &C::MinutesLeft, LineAs::TimeLeft},
    {6, &C::GraphicsText, LineAs::Text},
    {7, &C::Password, LineAs::Text},
    {8, &C::UserRecord, LineAs::Number},
    {9, &C::CallMinutes, LineAs::Number},
    {10, {}, LineAs::Text, Kept},
    {11, &C::LogonTime, LineAs::StampClock, Kept},
    {12, &C::Conferences, LineAs::Text},
    {13, &C::FilesToday, LineAs::Number},
    {14, &C::MaxDailyDownloadK, LineAs::Number},
    {15, &C::DailyDownloadK, LineAs::Number},
    {16, {}, LineAs::Number, Kept},
    {17, &C::HomePhone, LineAs::Text},
    {18, &C::LastCallDate, LineAs::StampDate, Kept},
    {19, &C::ExpertMode, LineAs::Text},
    {20, &C::Protocol, LineAs::Text},
    {21, &C::LastNewScanDate, LineAs::Text},
    {22, &C::TimesOn, LineAs::Number},
    {23, &C::PageLength, LineAs::Number},
    {24, {}, LineAs::Text, Kept},
    {25, &C::TotalUploads, LineAs::Number},
    {26, &C::TotalDownloads, LineAs::Number},
    {27, {}, LineAs::Text, Kept},
    {28, {}, LineAs::Text, Kept},
    {29, &C::ComPortText, LineAs::Text},
    {30, &C::BirthDate, LineAs::Text},
    {31, &C::LockedRate, LineAs::Text},
    {32, {}, LineAs::Text, Kept},
    {33, &C::ErrorCorrectionText, LineAs::Text},
    {34, {}, LineAs::Text, Kept},
    {35, &C::NodeNumber, LineAs::Number},
    {36, {}, LineAs::Text, Kept},
};

// The node is not in the file: its name gives it (DORINFO3.DEF is node 3).
const DropLine DorInfoLines[] = {
    {1, &C::DropBbsName, LineAs::Text},
    {2, {}, LineAs::Text, Kept},
    {3, {}, LineAs::Text, Kept},
    {4, &C::ComPortText, LineAs::PortOrCom0},
    {5, &C::ConnectRate, LineAs::FirstWord, Kept},
    {6, {}, LineAs::Text, Kept},
    {7, &C::FirstName, LineAs::Name},
    {8, &C::LastName, LineAs::Name},
    {9, &C::City, LineAs::Text},
    {10, &C::GraphicsText, LineAs::Text},
    {11, &C::SecurityLevel, LineAs::BasicNumber},
    {12, &C::MinutesLeft, LineAs::BasicLeft},
    {13, {}, LineAs::Text, Kept},
};

// Line 15 is the logon in seconds since midnight. Line 16 goes back as the number that was read,
// so the BBS's value survives every run unchanged. Line 33 is written only where it was read.
const DropLine SfDoorsLines[] = {
    {1, &C::UserRecord, LineAs::Number},
    {2, &C::FullName, LineAs::Name},
    {3, &C::Password, LineAs::Text},
    {4, &C::FirstName, LineAs::Name},
    {5, &C::ConnectRate, LineAs::ZeroSpeed},
    {6, &C::ComPort, LineAs::Number},
    {7, &C::MinutesLeft, LineAs::TimeLeft},
    {8, {}, LineAs::Number, Kept},
    {9, {}, LineAs::Text, Kept},
    {10, {}, LineAs::Text, Kept},
    {11, &C::SecurityLevel, LineAs::Number},
    {12, &C::TotalUploads, LineAs::Number},
    {13, &C::TotalDownloads, LineAs::Number},
    {14, &C::TimeAllowed, LineAs::Number},
    {15, &C::LogonSeconds, LineAs::Number},
    {16, {}, LineAs::Number, Kept},
    {17, {}, LineAs::Text, Kept},
    {18, {}, LineAs::Text, Kept},
    {19, {}, LineAs::Text, Kept},
    {20, {}, LineAs::Text, Kept},
    {21, &C::ErrorCorrected, LineAs::TrueOne},
    {22, {}, LineAs::Text, Kept},
    {23, {}, LineAs::Text, Kept},
    {24, &C::NodeNumber, LineAs::Number},
    {25, {}, LineAs::Number, Kept},
    {26, &C::FilesToday, LineAs::Number},
    {27, &C::MaxDailyDownloadK, LineAs::Number},
    {28, &C::DailyDownloadK, LineAs::Number},
    {29, &C::TotalUploadK, LineAs::Number},
    {30, &C::TotalDownloadK, LineAs::Number},
    {31, &C::HomePhone, LineAs::Text},
    {32, &C::City, LineAs::Text},
    {33, {}, LineAs::Text, Kept},
};

// Read over what its DOOR.SYS gave: only the lines with a field change the record.
const DropLine UserInfoLines[] = {
    {1, &C::FullName, LineAs::Name},
    {2, &C::ConnectRate, LineAs::Text},
    {3, {}, LineAs::Text, Kept},
    {4, {}, LineAs::Text, Kept},
    {5, &C::ErrorCorrected, LineAs::YesOne},
    {6, &C::LogonTime, LineAs::StampClock, Kept},
    {7, {}, LineAs::Text, Kept},
    {8, &C::MinutesLeft, LineAs::TimeLeft},
    {9, {}, LineAs::Text, Kept},
    {10, {}, LineAs::Number16, Kept},
    {11, {}, LineAs::Number16, Kept},
    {12, {}, LineAs::Text, Kept},
    {13, {}, LineAs::Number16, Kept},
    {14, {}, LineAs::Text, Kept},
    {15, &C::Alias, LineAs::Name},
    {16, {}, LineAs::Text, Kept},
    {17, {}, LineAs::Number, Kept},
    {18, {}, LineAs::Number, Kept},
    {19, &C::LastNewScanDate, LineAs::Text},
};

// Lines used as the BBS wrote them, blanks and all, so they go back the same; lines 5, 6, 16 and
// 18 are read trimmed.
const DropLine TriBbsLines[] = {
    {1, &C::UserRecord, LineAs::Number},
    {2, &C::FullName, LineAs::NameAsRead},
    {3, &C::Password, LineAs::Text},
    {4, &C::SecurityLevel, LineAs::Number},
    {5, &C::ExpertMode, LineAs::Trimmed},
    {6, &C::AnsiTerminal, LineAs::YesMinusOne},
    {7, &C::MinutesLeft, LineAs::TimeLeft},
    {8, &C::HomePhone, LineAs::Text},
    {9, &C::City, LineAs::Text},
    {10, &C::BirthDate, LineAs::Text},
    {11, &C::NodeNumber, LineAs::Number},
    {12, &C::ComPort, LineAs::Number},
    {13, &C::ConnectRate, LineAs::ZeroIsLocal},
    {14, &C::LockedRate, LineAs::ZeroIsLocal},
    {15, {}, LineAs::Text, Kept},
    {16, &C::ErrorCorrected, LineAs::YesMinusOne},
    {17, &C::DropBbsName, LineAs::Text},
    {18, &C::SysopName, LineAs::Name},
};

// Never written back: the BBS keeps its own record. Lines 1 and 2 say how the caller is reached,
// which the reader settles with the sysop's setting.
const DropLine Door32SysLines[] = {
    {1, &C::CommType, LineAs::Number},    {2, &C::CommHandle, LineAs::Text},
    {3, &C::BaudText, LineAs::Text},      {4, &C::DropBbsName, LineAs::Text},
    {5, &C::UserRecord, LineAs::Number},  {6, &C::FullName, LineAs::Name},
    {7, &C::Alias, LineAs::Name},         {8, &C::SecurityLevel, LineAs::Number},
    {9, &C::MinutesLeft, LineAs::Number}, {10, &C::GraphicsText, LineAs::Text},
    {11, &C::NodeNumber, LineAs::Number},
};

// Why a drop file that is there cannot be read, where "file not found" would be wrong: it is a
// directory, or the door may not read it. Empty for a file that is not there.
std::string UnreadableReason(const std::string& path) {
  try {
    ReadFileBytes(path, 0, 1, 0);
  } catch (const DoorError& e) {
    // The error of a directory read as a file.
    if (e.Code == ErrorCode::PathFileAccessError) return "is a directory";
    if (e.Code == ErrorCode::FileNotFound || e.Code == ErrorCode::PathNotFound) return "";
    return ErrorWords(e.Code);
  }
  return "";
}

}  // namespace

const LineTable DoorSysTable = DoorSysLines;
const LineTable CallInfoTable = CallInfoLines;
const LineTable DorInfoTable = DorInfoLines;
const LineTable SfDoorsTable = SfDoorsLines;
const LineTable UserInfoTable = UserInfoLines;
const LineTable TriBbsTable = TriBbsLines;
const LineTable Door32SysTable = Door32SysLines;

std::string KeptText(int16_t format, int16_t line) {
  auto found = Caller.Kept.find({format, line});
  if (found == Caller.Kept.end()) return std::string();
  const PassValue& kept = found->second;
  return kept.IsNumber ? std::to_string(kept.Number) : kept.Text;
}

void CheckDropFile(const std::string& path, int16_t location) {
  if (FileExists(path) == -1) return;
  DoorCls(0);
  // For the sysop only: the BBS's file is missing, which is no business of the caller's.
  LocalBell();
  LocalPrint("Error reading System File!!", 12, 0, 19, 20, false);
  const std::string reason = UnreadableReason(path);
  TakeEndingError(ErrorCode::FileNotFound, path, reason);  // reported before the pauses
  DelaySecondsOrKey(4);
  ErrorTrap(location, ErrorCode::FileNotFound, path, reason);
}

Lines ReadDropLines(const std::string& path, int16_t location, size_t count, bool trimmed) {
  Lines lines = ReadTextLines(path, location, 0, false, FileKind::DropFile);
  Caller.DropLinesInFile = lines.size();
  lines.resize(std::max(count, lines.size()));
  if (trimmed)
    for (std::string& line : lines) line = Trim(line);
  return lines;
}

void ReadLines(const Lines& lines, LineTable table, int16_t format) {
  static const std::string Missing;
  for (const DropLine& row : table) {
    const std::string& line = size_t(row.Line) <= lines.size() ? lines[row.Line - 1] : Missing;
    Fill(row, line);
    if (row.As == LineAs::TimeLeft || row.As == LineAs::BasicLeft) {
      Caller.HostMinutesLeft = NumberValue(line);  // the BBS's own figure, not held to 16 bits
      Caller.HostMinutesFromLine = true;
    }
    if (row.Kept) Keep(row, format, line);
  }
}

void NoteTextAtStart(LineTable table, int16_t format) {
  for (const DropLine& row : table)
    if (!row.Kept) Caller.TextAtStart[{format, row.Line}] = FieldText(row);
}

Lines WrittenLines(LineTable table, int16_t format, size_t count) {
  Lines lines(count);
  for (size_t i = table.size(); i < count; ++i) {
    auto asRead = Caller.LinesAsRead.find({format, int16_t(i + 1)});
    if (asRead != Caller.LinesAsRead.end()) lines[i] = asRead->second;
  }
  for (const DropLine& row : table) {
    if (size_t(row.Line) > count) continue;
    lines[row.Line - 1] = row.Kept ? KeptText(format, row.Line) : FieldText(row);
    // A line the run did not change goes back as the BBS wrote it, bytes and all (a name's
    // control characters, a number past 16 bits), but for the numbers the format prints as BASIC
    // and the minutes left, which are always the BBS's own figure less the minutes used.
    auto atStart = Caller.TextAtStart.find({format, row.Line});
    auto asRead = Caller.LinesAsRead.find({format, row.Line});
    bool counted =
        row.As == LineAs::BasicNumber || row.As == LineAs::BasicLeft || row.As == LineAs::TimeLeft;
    if (!row.Kept && !counted && atStart != Caller.TextAtStart.end() &&
        asRead != Caller.LinesAsRead.end() && atStart->second == lines[row.Line - 1])
      lines[row.Line - 1] = asRead->second;
  }
  return lines;
}

void WriteDropLines(const Lines& lines, int16_t location) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + CrLf;
  // One door runs on a node at a time: a temporary of this drop file is a killed run's.
  RemoveStaleTemporaries(Caller.DropFilePath);
  // The BBS may keep its drop files in a directory the door cannot add files to: the file itself
  // is then rewritten, so the time used is still charged.
  WriteWholeFile(Caller.DropFilePath, bytes, location, IfNoTemporary::RewriteInPlace);
}
