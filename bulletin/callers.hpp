// Every caller's record (tarnlx.CLR): one line for each caller who has played, beside the score
// list and under its lock. A caller's total lives here, so a caller who falls out of the top ten
// keeps it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The record's first line: a file that does not begin with it is not ours and is never written.
inline constexpr std::string_view RecordHeader = "Lexigrid callers 1";

// One caller: the name as the door matches it (upper-cased, whole), the total points, the
// games played, the words found, the best game's points and its theme, the day of the last visit
// (days since 1970-01-01, 0 for none) and the days played in a row up to it.
struct CallerEntry {
  std::string Name;
  int32_t Total = 0, Games = 0, Words = 0, BestGame = 0;
  std::string BestTheme;
  int32_t LastDay = 0, Streak = 0;
};

// ProgramName with blanks removed and ".CLR" appended.
std::string CallerRecordName();
// The entry's line, without its line end: the fields apart by tabs, the day as YYYY-MM-DD.
std::string RecordLine(const CallerEntry& entry);
// Reads a line back; false when it is not an entry's line.
bool ParseRecordLine(std::string_view line, CallerEntry& entry);
// The day number (days since 1970-01-01) of the clock's date now.
int32_t TodayNumber();

// What one visit brings to the caller's entry.
struct Visit {
  int32_t Points = 0, Games = 0, Words = 0, BestGame = 0;
  std::string BestTheme;
};
// What the record says of the caller after the visit. Recorded is false when the record was
// refused (damaged or not ours): it is then left as it is, and nothing else here is known.
struct VisitOutcome {
  bool Recorded = false;
  int32_t Previous = 0, Total = 0;  // the caller's total before and after the visit
  int64_t Place = 0, Callers = 0;   // "number Place of Callers callers", by total
  bool NewBest = false;             // the visit's best game beat the one before it
  int32_t BestGame = 0;
  std::string BestTheme;
  int32_t Streak = 0;
  bool StreakGrew = false;  // the visit made a new day of the streak
};
// Adds the visit to the entry of FullName (made when the caller has none) under the score list's
// lock and rewrites the record whole, on day `today`. A missing record is first made from the
// score list, each listed caller with their listed score as total. A record that is damaged or
// not ours is refused: the error log and standard error get a line, and the file is kept. A
// record that cannot be written raises DoorError. A caller without a name is not recorded.
VisitOutcome AddVisitToRecord(const Visit& visit, int32_t today);
// Removes the temporaries of the record that writers now gone left.
void RemoveStaleRecordTemporaries();
