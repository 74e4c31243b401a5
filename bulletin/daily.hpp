// Today's puzzle: its results file DAILY.DAT beside the score list (one game a day for each
// caller), today's and this month's boards, yesterday's winner, and the bulletins DAILY.TXT and
// DAILY.ANS beside the top-ten ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One caller's game of one day's puzzle. Seconds -1: begun and never finished (the caller left
// mid-game); such a game counts as the day's one game but stands on no board.
struct DailyResult {
  std::string Date;  // YYYY-MM-DD
  int32_t Points = 0;
  int16_t Words = 0;
  int32_t Seconds = -1;
  std::string Name;
};

std::string DailyFileName();
// The results file's text and back; a line that is no result raises DoorError naming its line.
std::string DailyFileText(const std::vector<DailyResult>& results);
std::vector<DailyResult> ParseDailyFile(const std::string& text);

// The local date as YYYY-MM-DD, days before today.
std::string DailyDate(int daysBack = 0);

// What the start of today's puzzle found.
enum class DailyStart { Begun, PlayedToday, Unavailable };
// Enters the caller's game of today (FullName) under the file's lock, unless they have one: the
// second try of a day is refused. A damaged results file is logged to ATRIUM.ERR, kept as it is,
// and the puzzle is unavailable.
DailyStart BeginDailyGame();
// Puts the caller's figures on today's entry and writes the bulletins.
void FinishDailyGame(int32_t points, int words, int32_t seconds);

// The best finished games first: more words, then fewer seconds, then more points (the points of
// a game rise with its place in the visit, the words and seconds do not).
bool BetterDaily(const DailyResult& a, const DailyResult& b);
// Today's best games; this month's best, each caller's best game once.
std::vector<DailyResult> TodaysBest(const std::vector<DailyResult>& results,
                                    const std::string& today);
std::vector<DailyResult> MonthsBest(const std::vector<DailyResult>& results,
                                    const std::string& today);
// "Yesterday's puzzle: Ada Lovelace won with 9 words in 2:31" or "" when nobody finished it.
std::string YesterdaysWinnerText();

// A line of the boards: its text and its PC colour (the top-ten bulletin's colours).
struct BoardLine {
  int16_t Colour;
  std::string Text;
};
// The boards as the bulletins and the screen show them, 22 lines at most.
std::vector<BoardLine> DailyBoardLines(const std::vector<DailyResult>& results,
                                       const std::string& today, const std::string& date,
                                       const std::string& time);
// DAILY.TXT's and DAILY.ANS's bytes.
struct DailyBulletinTexts {
  std::string Plain, Ansi;
};
DailyBulletinTexts MakeDailyBulletins(const std::vector<BoardLine>& lines);
// Where the two bulletins go: the top-ten bulletin's directory.
std::string DailyBulletinPath(const std::string& name);
// Writes the bulletins again when they show another day than today (the first menu of a day),
// so the BBS never shows yesterday's board as today's.
void RefreshDailyBulletins();
// The theme menu's T: the boards on the screen, then Enter.
void ShowDailyBoards();
