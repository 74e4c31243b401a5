#include "bulletin/callers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <climits>
#include <vector>

#include "bulletin/bltsubs.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "support/clock.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

constexpr int16_t RecordLocation = 160;                     // one no other place of the door raises
constexpr ErrorCode RefusedCode = ErrorCode::TypeMismatch;  // the file is not what it should be
constexpr int Fields = 8;

using namespace std::chrono;

bool ReadNumber(std::string_view text, int32_t& n) {
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, n);
  return !text.empty() && error == std::errc() && at == end;
}

std::string DayText(int32_t day) {
  if (day == 0) return "";
  year_month_day d{sys_days{days{day}}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()),
                unsigned(d.day()));
  return text;
}

bool ReadDay(std::string_view text, int32_t& day) {
  if (text.empty()) return day = 0, true;
  int32_t y, m, d;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !ReadNumber(text.substr(0, 4), y) ||
      !ReadNumber(text.substr(5, 2), m) || !ReadNumber(text.substr(8, 2), d))
    return false;
  year_month_day date{year{y}, month{unsigned(m)}, std::chrono::day{unsigned(d)}};
  if (!date.ok()) return false;
  day = int32_t(sys_days{date}.time_since_epoch().count());
  return day != 0;
}

// A name or theme as it may stand in a field: no tab, no line end.
std::string FieldText(std::string_view text) {
  return BlankControlCharacters(text);
}

// True when the field names the caller: the door's match, upper-cased and whole.
bool SameName(std::string_view field, std::string_view upperKey) {
  if (field.size() != upperKey.size()) return false;
  for (size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != upperKey[i]) return false;
  }
  return true;
}

// An entry's line cut at its tabs, without copying: false when it has not the eight fields.
using LineFields = std::array<std::string_view, Fields>;
bool SplitFields(std::string_view line, LineFields& field) {
  size_t n = 0, from = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\t') continue;
    if (n + 1 == Fields) return false;  // a tab too many
    field[n++] = line.substr(from, i - from);
    from = i + 1;
  }
  if (n + 1 != Fields) return false;
  field[n] = line.substr(from);
  return true;
}

// Reads the fields' numbers and day; false when one is not what it should be, or the name is
// empty.
bool ReadFields(const LineFields& field, CallerEntry& e) {
  return !field[0].empty() && ReadNumber(field[1], e.Total) && ReadNumber(field[2], e.Games) &&
         ReadNumber(field[3], e.Words) && ReadNumber(field[4], e.BestGame) &&
         ReadDay(field[6], e.LastDay) && ReadNumber(field[7], e.Streak);
}

// The record as read: every entry's total, and the caller's entry with the bytes it spans.
struct Scanned {
  std::vector<int32_t> Totals;  // everyone's but the caller's
  bool Found = false;
  CallerEntry Mine;
  size_t MineBegin = 0, MineEnd = 0;  // the caller's line with its line end
  int BadLine = 0;                    // the first line that is not an entry's, 0 when none
};

// The next line of bytes from `at`: its text, and `at` moved past its end (CR LF, LF or CR).
std::string_view NextLine(std::string_view bytes, size_t& at) {
  std::string_view rest = bytes.substr(at);
  size_t end = std::min(rest.find('\n'), rest.size());
  size_t cr = rest.substr(0, end).find('\r');
  bool crLf = cr != std::string_view::npos && cr + 1 == end;
  if (cr != std::string_view::npos && !crLf) end = cr;  // a CR alone ends the line
  at += std::min(end + 1, rest.size());
  return rest.substr(0, crLf ? cr : end);
}

Scanned ScanRecord(std::string_view bytes, size_t from, std::string_view upperKey) {
  Scanned s;
  int number = 1;
  for (size_t at = from; at < bytes.size();) {
    size_t begin = at;
    std::string_view line = NextLine(bytes, at);
    ++number;
    LineFields field;
    CallerEntry e;  // its texts stay empty: only the caller's entry is copied out
    if (!SplitFields(line, field) || !ReadFields(field, e)) {
      s.BadLine = number;
      return s;
    }
    if (!s.Found && SameName(field[0], upperKey)) {
      s.Found = true, s.MineBegin = begin, s.MineEnd = at;
      ParseRecordLine(line, s.Mine);
      continue;
    }
    s.Totals.push_back(e.Total);
  }
  return s;
}

// The record a first run makes: every caller the score list holds, with their listed score.
std::string RecordFromScoreList() {
  ScoreList list = LoadScoreList();
  std::string bytes = std::string(RecordHeader) + "\r\n";
  std::vector<std::string> seen;
  for (size_t i = 0; i < list.Names.size(); ++i) {
    std::string key = UpperCase(list.Names[i]);
    if (list.Scores[i] == 0 || std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    CallerEntry listed;
    listed.Name = FieldText(list.Names[i]);
    listed.Total = list.Scores[i];
    bytes += RecordLine(listed) + "\r\n";
  }
  return bytes;
}

void Refuse(const std::string& name, int line, const std::string& reason) {
  std::string why = reason + "; the record is kept as it is and not written";
  AppendErrorLog(
      ErrorLogLine(ErrorLogForm::Trap, RefusedCode, RecordLocation, DateText(), TimeText()));
  SayDoorError(DoorError(RefusedCode, RecordLocation, name, why, line));
}

int32_t Clamped(int64_t n) {
  return int32_t(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

// The entry after the visit, and what it says about the visit.
VisitOutcome Apply(CallerEntry& e, bool known, const Visit& v, int32_t today) {
  VisitOutcome out;
  out.Recorded = true;
  out.Previous = e.Total;
  e.Total = Clamped(int64_t(e.Total) + v.Points);
  e.Games = Clamped(int64_t(e.Games) + v.Games);
  e.Words = Clamped(int64_t(e.Words) + v.Words);
  if (v.BestGame > e.BestGame) {
    out.NewBest = known && v.BestGame > 0;
    e.BestGame = v.BestGame, e.BestTheme = FieldText(v.BestTheme);
  }
  if (e.LastDay != today) {
    e.Streak = e.LastDay == today - 1 && e.Streak > 0 ? e.Streak + 1 : 1;
    out.StreakGrew = true;
  }
  e.LastDay = today;
  out.Total = e.Total, out.BestGame = e.BestGame, out.BestTheme = e.BestTheme;
  out.Streak = e.Streak;
  return out;
}

}  // namespace

std::string CallerRecordName() {
  return Trim(Caller.ProgramName) + ".CLR";
}

std::string RecordLine(const CallerEntry& e) {
  std::string line = e.Name;
  for (int32_t n : {e.Total, e.Games, e.Words, e.BestGame}) line += "\t" + std::to_string(n);
  return line + "\t" + e.BestTheme + "\t" + DayText(e.LastDay) + "\t" + std::to_string(e.Streak);
}

bool ParseRecordLine(std::string_view line, CallerEntry& e) {
  LineFields field;
  if (!SplitFields(line, field) || !ReadFields(field, e)) return false;
  e.Name = field[0];
  e.BestTheme = field[5];
  return true;
}

int32_t TodayNumber() {
  std::string date = DateText();  // MM-DD-YYYY
  int32_t day = 0;
  ReadDay(date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2), day);
  return day;
}

VisitOutcome AddVisitToRecord(const Visit& visit, int32_t today) {
  ScoreListLock lock;
  std::string name = CallerRecordName();
  std::string bytes = FileMissing(name) ? RecordFromScoreList()
                                        : ReadWholeFile(name, RecordLocation, FileKind::Data);
  size_t at = 0;
  if (NextLine(bytes, at) != RecordHeader) {
    Refuse(name, 1,
           "not a caller record of this door (its first line is not \"" +
               std::string(RecordHeader) + "\")");
    return {};
  }
  std::string key = UpperCase(FieldText(Caller.FullName));
  if (key.empty()) return {};  // a line without a name would make the record unreadable
  Scanned s = ScanRecord(bytes, at, key);
  if (s.BadLine != 0) {
    Refuse(name, s.BadLine, "not a caller's line");
    return {};
  }
  CallerEntry mine = s.Mine;
  if (!s.Found) mine.Name = FieldText(Caller.FullName);
  VisitOutcome out = Apply(mine, s.Found, visit, today);
  std::string line = RecordLine(mine) + "\r\n";
  if (s.Found) {
    bytes.replace(s.MineBegin, s.MineEnd - s.MineBegin, line);
  } else {
    if (bytes.back() != '\n' && bytes.back() != '\r') bytes += "\r\n";
    bytes += line;
  }
  WriteWholeFile(name, bytes, RecordLocation);
  out.Callers = int64_t(s.Totals.size()) + 1;
  out.Place =
      1 + std::count_if(s.Totals.begin(), s.Totals.end(), [&](int32_t t) { return t > out.Total; });
  return out;
}

void RemoveStaleRecordTemporaries() {
  RemoveStaleTemporaries(CallerRecordName());
}
