/*
 * Keeps one game a day for each caller in a text file and turns the entries into ranked boards for
 * the screen and two bulletins. A game takes two steps: BeginDailyGame stores an unfinished entry,
 * and FinishDailyGame later finds it and fills in the figures. Both read the whole file, change
 * the list in memory and write it back under one lock, so callers playing at once do not lose each
 * other's entries. The boards are worked out afresh from the list whenever they are shown or
 * written. A DoorError from the results file is caught here and logged or dropped, so it does not
 * end the run.
 */
#include "bulletin/daily.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "bulletin/bltsubs.hpp"
#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/namecas2.hpp"
#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

// The three codes travel in the DoorError to the log line, where they tell a failed read, write or
// lock apart.
constexpr int16_t DailyLoadLocation = 140;
constexpr int16_t DailyWriteLocation = 145;
constexpr int16_t DailyLockLocation = 150;
// ParseDailyFile wants exactly this text as the first line, so changing it makes every existing
// results file count as damaged.
const std::string Header = "LEXIGRID DAILY RESULTS";
constexpr size_t BoardLength = 8;  // games on each board: both boards fit one screen
// MakeDailyBulletins recognises a rule by comparing a line's text with this string, so the boards
// must use it unchanged.
const std::string Rule(79, '=');

// The results file's lock, which every writer of it holds alone.
std::string DailyLockName() {
  return Trim(Caller.ProgramName) + "D.LCK";
}

// Checks the shape only, digits with dashes at positions 4 and 7. That is what the prefix and
// equality comparisons on dates rely on.
bool IsDate(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (i != 4 && i != 7 && (s[i] < '0' || s[i] > '9')) return false;
  return true;
}

// A whole decimal number, nothing else.
bool WholeNumber(std::string_view s, int32_t& n) {
  // from_chars takes a leading minus, which the -1 of an unfinished game needs, but no plus sign
  // or blanks. It reports overflow as an error, and the test on end refuses trailing text such as
  // "12x".
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
  return error == std::errc() && end == s.data() + s.size() && !s.empty();
}

// "YYYY-MM-DD,points,words,seconds,name": false when the line is none.
bool ParseResult(const std::string& line, DailyResult& r) {
  std::vector<std::string> fields;
  size_t at = 0;
  // Only the first four commas separate fields. What follows them is the name, which may therefore
  // hold commas itself.
  for (int i = 0; i < 4; ++i) {
    size_t comma = line.find(',', at);
    if (comma == std::string::npos) return false;
    fields.push_back(line.substr(at, comma - at));
    at = comma + 1;
  }
  int32_t words = 0;
  r.Date = fields[0];
  r.Name = line.substr(at);
  if (!IsDate(r.Date) || !WholeNumber(fields[1], r.Points) || !WholeNumber(fields[2], words) ||
      !WholeNumber(fields[3], r.Seconds))
    return false;
  // The cast comes before the range check, but a true result means words was 0 to 10, which fits.
  // After a false result r is partly filled and must not be used.
  r.Words = int16_t(words);
  return words >= 0 && words <= 10 && r.Seconds >= -1 && !Trim(r.Name).empty();
}

bool SameCaller(const std::string& a, const std::string& b) {
  return UpperCase(Trim(a)) == UpperCase(Trim(b));
}

// The results as they stand; a missing file is none. A damaged one raises DoorError.
std::vector<DailyResult> ReadResults() {
  std::string name = DailyFileName();
  if (FileMissing(name)) return {};
  return ParseDailyFile(ReadWholeFile(name, DailyLoadLocation, FileKind::Data));
}

// The results the file keeps: this month's, and yesterday's for its winner.
std::vector<DailyResult> Kept(const std::vector<DailyResult>& results) {
  // Yesterday needs its own test only on the first of a month: on 2024-03-01 the prefix "2024-03"
  // would drop 2024-02-29, and YesterdaysWinnerText would find nothing.
  std::string month = DailyDate().substr(0, 7), yesterday = DailyDate(1);
  std::vector<DailyResult> kept;
  for (const DailyResult& r : results)
    if (r.Date.starts_with(month) || r.Date == yesterday) kept.push_back(r);
  return kept;
}

std::string Forward(size_t columns) {
  return "\x1b[" + std::to_string(std::max<size_t>(columns, 1)) + "C";
}

// The top-ten bulletin's ANSI colours of the PC colours the boards use.
std::string AnsiColour(int16_t colour) {
  // The boards use 10, 11, 12, 14 and 15; 11 is the one that falls to the default.
  switch (colour) {
    case 15:
      return "\x1b[1;37;40m";
    case 10:
      return "\x1b[1;32;40m";
    case 14:
      return "\x1b[1;33;40m";
    case 12:
      return "\x1b[1;31;40m";
    default:
      return "\x1b[1;36;40m";
  }
}

std::string Centred(const std::string& text) {
  // The length is tested first because the subtraction is unsigned and would wrap for a text over
  // 80. A text of 27 characters gets (80 - 27) / 2 = 26 blanks.
  return std::string(text.size() < 80 ? (80 - text.size()) / 2 : 0, ' ') + text;
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string RightAligned(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string MinutesAndSeconds(int32_t seconds) {
  // 151 seconds give 2 and 31, so "2:31"; 65 give 1 and 5, and the added zero makes "1:05".
  std::string s = std::to_string(seconds % 60);
  return std::to_string(seconds / 60) + ":" + (s.size() < 2 ? "0" : "") + s;
}

// A game on a board: rank and name from column 11 (rank 10 from column 10, so the dots line up),
// then the words found, the time and the points.
BoardLine GameLine(size_t rank, const DailyResult& r) {
  // Rank and dot fill 14 characters and the name at most 30, so the padding to 46 leaves at least
  // two blanks before the figures. The columns of 9, 9 and 12 then end the line at 76 as long as
  // each figure fits its width.
  std::string text = std::string(rank == 10 ? 9 : 10, ' ') + " " + std::to_string(rank) + ". " +
                     r.Name.substr(0, 30);
  text = Padded(text, 46) + RightAligned(std::to_string(r.Words) + " words", 9) +
         RightAligned(MinutesAndSeconds(r.Seconds), 9) + RightAligned(WithThousands(r.Points), 12);
  return {int16_t(rank == 1 ? 12 : 11), text};
}

void AddBoard(std::vector<BoardLine>& lines, const std::string& title,
              const std::vector<DailyResult>& games) {
  lines.push_back({14, Centred(title)});
  for (size_t i = 0; i < games.size() && i < BoardLength; ++i)
    lines.push_back(GameLine(i + 1, games[i]));
  if (games.empty()) lines.push_back({11, Centred("Nobody has finished it yet.")});
}

const char* const MonthNames[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};

std::string MonthTitle(const std::string& today) {
  // The clamp keeps the index inside MonthNames whatever two digits the date holds; "05" gives
  // index 4, May.
  int month = std::clamp(std::stoi(today.substr(5, 2)), 1, 12);
  return "This month's best: " + std::string(MonthNames[month - 1]) + " " + today.substr(0, 4);
}

// The US date the top-ten bulletin writes, from YYYY-MM-DD.
std::string UsDate(const std::string& date) {
  return date.substr(5, 2) + "-" + date.substr(8, 2) + "-" + date.substr(0, 4);
}

void WriteDailyBulletins(const std::vector<DailyResult>& results) {
  DailyBulletinTexts t = MakeDailyBulletins(
      DailyBoardLines(results, DailyDate(), DateText(), TimeText().substr(0, 5)));
  WriteWholeFile(DailyBulletinPath("DAILY.TXT"), t.Plain, DailyWriteLocation);
  WriteWholeFile(DailyBulletinPath("DAILY.ANS"), t.Ansi, DailyWriteLocation);
}

// The results file and the bulletins, under the lock.
void WriteResults(const std::vector<DailyResult>& results) {
  // The results go first, so a bulletin that cannot be written does not cost the game just
  // entered.
  WriteWholeFile(DailyFileName(), DailyFileText(results), DailyWriteLocation);
  WriteDailyBulletins(results);
}

void LogRefusal(const DoorError& e) {
  AppendErrorLog(ErrorLogLine(ErrorLogForm::Trap, e.Code, e.Location, DateText(), TimeText()) +
                 " " + e.what());
}

}  // namespace

std::string DailyFileName() {
  return "DAILY.DAT";
}

std::string DailyFileText(const std::vector<DailyResult>& results) {
  std::string text = Header + "\r\n";
  for (const DailyResult& r : results)
    text += r.Date + "," + std::to_string(r.Points) + "," + std::to_string(r.Words) + "," +
            std::to_string(r.Seconds) + "," + r.Name + "\r\n";
  return text;
}

// One bad line refuses the whole file. The writers rebuild the file from this list, so a line
// skipped here would be erased by the next game. An empty file is refused too, while ReadResults
// takes a missing one as no results.
std::vector<DailyResult> ParseDailyFile(const std::string& text) {
  std::vector<TextLine> lines = SplitTextLines(text);
  if (lines.empty() || lines[0].Text != Header)
    throw DoorError(ErrorCode::InputPastEnd, DailyLoadLocation, DailyFileName(),
                    "not a daily results file", 1);
  std::vector<DailyResult> results;
  for (size_t i = 1; i < lines.size(); ++i) {
    DailyResult r;
    if (!ParseResult(lines[i].Text, r))
      throw DoorError(ErrorCode::InputPastEnd, DailyLoadLocation, DailyFileName(),
                      "not a daily result", int(i + 1));
    results.push_back(r);
  }
  return results;
}

std::string DailyDate(int daysBack) {
  std::string us = DateText();  // MM-DD-YYYY
  tm day{};
  day.tm_year = std::stoi(us.substr(6, 4)) - 1900;
  day.tm_mon = std::stoi(us.substr(0, 2)) - 1;
  // The day may become 0 or negative here; timegm carries it into the month before. 03-01-2024
  // with one day back is day 0 of March, which comes out as 2024-02-29.
  day.tm_mday = std::stoi(us.substr(3, 2)) - daysBack;
  day.tm_hour = 12;
  // The local date is treated as UTC both ways, so no daylight-saving change can shift the day.
  time_t t = timegm(&day);
  gmtime_r(&t, &day);
  char text[16];
  strftime(text, sizeof text, "%Y-%m-%d", &day);
  return text;
}

DailyStart BeginDailyGame() {
  try {
    RemoveStaleTemporaries(
        {DailyFileName(), DailyBulletinPath("DAILY.TXT"), DailyBulletinPath("DAILY.ANS")});
    // Held until the return, so the check for an earlier game and the write of the new one are a
    // single step for other writers.
    HeldFileLock lock(DailyLockName(), DailyLockLocation);
    std::vector<DailyResult> results = ReadResults();
    std::string today = DailyDate();
    // An unfinished entry counts as well, so leaving in mid-game does not give a second try.
    for (const DailyResult& r : results)
      if (r.Date == today && SameCaller(r.Name, Caller.FullName)) return DailyStart::PlayedToday;
    // A name's control characters never reach the file or a bulletin.
    DailyResult begun{today, 0, 0, -1, BlankControlCharacters(Caller.FullName)};
    ProperCaseName(begun.Name);
    results.push_back(begun);
    // Old entries leave the file here and in FinishDailyGame, the two places that rewrite it.
    WriteResults(Kept(results));
    return DailyStart::Begun;
  } catch (const DoorError& e) {
    LogRefusal(e);
    return DailyStart::Unavailable;
  }
}

void FinishDailyGame(int32_t points, int words, int32_t seconds) {
  try {
    HeldFileLock lock(DailyLockName(), DailyLockLocation);
    std::vector<DailyResult> results = ReadResults();
    std::string today = DailyDate();
    // Only an entry still unfinished is filled in, so a finished game's figures are never
    // replaced. When none matches, the list is written back without new figures.
    for (DailyResult& r : results)
      if (r.Date == today && SameCaller(r.Name, Caller.FullName) && r.Seconds < 0) {
        // A negative time would mark the game as unfinished again, hence the floor of 0.
        r.Points = points, r.Words = int16_t(words), r.Seconds = std::max(seconds, 0);
        break;
      }
    WriteResults(Kept(results));
  } catch (const DoorError& e) {
    LogRefusal(e);  // the game's points still go to the visit's total
  }
}

// Nine words in 151 seconds beat nine in 160, and also eight in 60. Games equal in all three
// figures are not better either way, as sorting requires, and the stable sorts then leave them in
// list order.
bool BetterDaily(const DailyResult& a, const DailyResult& b) {
  if (a.Words != b.Words) return a.Words > b.Words;
  if (a.Seconds != b.Seconds) return a.Seconds < b.Seconds;
  return a.Points > b.Points;
}

// The date may be any day: YesterdaysWinnerText passes yesterday's.
std::vector<DailyResult> TodaysBest(const std::vector<DailyResult>& results,
                                    const std::string& today) {
  std::vector<DailyResult> best;
  for (const DailyResult& r : results)
    if (r.Date == today && r.Seconds >= 0) best.push_back(r);
  std::stable_sort(best.begin(), best.end(), BetterDaily);
  return best;
}

std::vector<DailyResult> MonthsBest(const std::vector<DailyResult>& results,
                                    const std::string& today) {
  std::vector<DailyResult> best;
  for (const DailyResult& r : results) {
    if (!r.Date.starts_with(today.substr(0, 7)) || r.Seconds < 0) continue;
    // Each caller keeps one slot, overwritten only by a strictly better game, so of two equal
    // games the earlier entry stays.
    auto same = std::find_if(best.begin(), best.end(),
                             [&](const DailyResult& b) { return SameCaller(b.Name, r.Name); });
    if (same == best.end())
      best.push_back(r);
    else if (BetterDaily(r, *same))
      *same = r;
  }
  std::stable_sort(best.begin(), best.end(), BetterDaily);
  return best;
}

std::string YesterdaysWinnerText() {
  try {
    std::vector<DailyResult> best = TodaysBest(ReadResults(), DailyDate(1));
    if (best.empty()) return "";
    const DailyResult& w = best.front();
    return "Yesterday's puzzle: " + Trim(w.Name).substr(0, 30) + " won with " +
           std::to_string(w.Words) + " words in " + MinutesAndSeconds(w.Seconds);
  } catch (const DoorError&) {
    return "";  // the damaged file is told of where it is refused
  }
}

std::vector<BoardLine> DailyBoardLines(const std::vector<DailyResult>& results,
                                       const std::string& today, const std::string& date,
                                       const std::string& time) {
  // Three heading lines, two boards of a title and up to 8 games, and the closing rule make 3 + 9
  // + 9 + 1 = 22.
  std::vector<BoardLine> lines = {{15, Centred(Caller.ProgramTitle + " Today's Puzzle")},
                                  {10, Centred("Last updated on " + date + " at " + time)},
                                  {14, Rule}};
  // RefreshDailyBulletins searches DAILY.TXT for this same title and date, so the wording must
  // change in both places together.
  AddBoard(lines, "Today's best: " + UsDate(today), TodaysBest(results, today));
  AddBoard(lines, MonthTitle(today), MonthsBest(results, today));
  lines.push_back({14, Rule});
  return lines;
}

DailyBulletinTexts MakeDailyBulletins(const std::vector<BoardLine>& lines) {
  DailyBulletinTexts t;
  for (const BoardLine& line : lines) {
    t.Plain += line.Text + "\r\n";
    // As the top-ten's ANSI bulletin: the colour, a cursor move for the leading blanks, and the
    // rules in double lines.
    size_t lead = std::min(line.Text.find_first_not_of(' '), line.Text.size());
    // A line of blanks alone has lead equal to its size, which makes rest empty. Character 205 is
    // the double horizontal line of the PC character set.
    std::string rest = line.Text == Rule ? std::string(79, char(205)) : line.Text.substr(lead);
    t.Ansi += AnsiColour(line.Colour) + (lead > 0 ? Forward(lead) : "") + rest + "\r\n";
  }
  return t;
}

std::string DailyBulletinPath(const std::string& name) {
  std::string path = Caller.ProgramName + ".BLT";
  if (!FileMissing(ScoreListName())) {
    // The score list's first line holds the top-ten bulletin's path. Only its directory is used,
    // up to and including the separator; a path without one gives the bare name.
    std::vector<std::string> first = ReadTextLines(ScoreListName(), DailyLoadLocation, 1);
    if (!first.empty()) path = DosPath(first[0]);
  }
  size_t sep = LastSeparator(path);
  return (sep == std::string::npos ? "" : path.substr(0, sep + 1)) + name;
}

void RefreshDailyBulletins() {
  try {
    std::string plain = DailyBulletinPath("DAILY.TXT");
    std::string today = "Today's best: " + UsDate(DailyDate());
    if (FileMissing(plain) && FileMissing(DailyFileName())) return;  // no puzzle played yet
    // The date in DAILY.TXT stands for both bulletins, and on most menus this test ends the work
    // before the lock is taken.
    if (!FileMissing(plain) &&
        ReadWholeFile(plain, DailyLoadLocation).find(today) != std::string::npos)
      return;
    HeldFileLock lock(DailyLockName(), DailyLockLocation);
    // Read again under the lock, so a game entered just before is on the new boards.
    WriteDailyBulletins(ReadResults());
  } catch (const DoorError&) {
    // Every menu would log it again: a damaged file, or bulletins that cannot be written, are
    // logged once, when the caller presses D.
  }
}

void ShowDailyBoards() {
  std::vector<DailyResult> results;
  try {
    results = ReadResults();
  } catch (const DoorError& e) {
    // The list stays empty after a refusal, so the caller still sees both boards, each saying that
    // nobody has finished.
    LogRefusal(e);
  }
  DoorCls(0);
  for (const BoardLine& line :
       DailyBoardLines(results, DailyDate(), DateText(), TimeText().substr(0, 5)))
    DoorPrint(line.Text, {.Fore = line.Colour, .NewLine = 1});
  PressEnter();
}
