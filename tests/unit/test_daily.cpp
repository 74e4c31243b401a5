/*
 * Tests the daily results from the text file to the boards shown to callers. Results go out
 * through DailyFileText and come back through ParseDailyFile, TodaysBest and MonthsBest rank them,
 * and DailyBoardLines and MakeDailyBulletins turn them into screen text. The last tests cover the
 * seed of the day's puzzle and the name it is drawn from. Some tests set fields of the global
 * Caller record first, since the code under test takes no such argument.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bulletin/daily.hpp"
#include "door/caller.hpp"
#include "game/puzzle.hpp"
#include "scratch_dir.hpp"
#include "support/error.hpp"

namespace {

const std::string Head = "LEXIGRID DAILY RESULTS\r\n";

TEST(DailyFile, ReadsBackWhatItWrites) {
  // The second row holds the awkward values: -1 seconds for a caller who never finished, and a
  // comma inside the name, which must not split the last field.
  std::vector<DailyResult> results = {{"2027-01-04", 1840, 9, 151, "Ada Lovelace"},
                                      {"2027-01-04", 0, 0, -1, "Grace, the Admiral"}};
  std::vector<DailyResult> back = ParseDailyFile(DailyFileText(results));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Points, 1840);
  EXPECT_EQ(back[0].Seconds, 151);
  EXPECT_EQ(back[1].Name, "Grace, the Admiral");
  EXPECT_EQ(back[1].Seconds, -1);
}

// Every damaged file is refused, naming its line; none is read as results.
TEST(DailyFile, RefusesWhatIsNoResult) {
  const struct {
    std::string text;
    int line;
  } cases[] = {
      {"", 1},
      {"tarnlx.BLT\r\n 0 ,NO NAME\r\n", 1},
      {Head + "2027-01-04,12,3\r\n", 2},
      {Head + "2027-01-04,12,3,40,Ada\r\n2027-1-4,12,3,40,Ada\r\n", 3},
      {Head + "2027-01-04,12x,3,40,Ada\r\n", 2},
      {Head + "2027-01-04,12,11,40,Ada\r\n", 2},
      {Head + "2027-01-04,12,3,-2,Ada\r\n", 2},
      {Head + "2027-01-04,12,3,40, \r\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseDailyFile(c.text);
      ADD_FAILURE() << "read as results";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.Line, c.line);
    }
  }
}

TEST(DailyBoards, RankByWordsThenTimeAndKeepEachCallersBestOfTheMonth) {
  // Grace leads today with 8 words despite the fewest points of the finishers; Alan and Ada both
  // have 7, and 90 seconds beats 100. "Ada" and "ADA" are one caller, whose 10 words on the 3rd
  // top the month.
  std::vector<DailyResult> r = {
      {"2027-01-04", 900, 7, 100, "Ada"},  {"2027-01-04", 500, 8, 300, "Grace"},
      {"2027-01-04", 990, 7, 90, "Alan"},  {"2027-01-04", 0, 0, -1, "Edsger"},
      {"2027-01-03", 2000, 10, 60, "ADA"}, {"2026-12-31", 3000, 10, 10, "Alan"},
      {"2027-01-02", 100, 2, 10, "Grace"},
  };
  std::vector<std::string> today, month;
  for (const DailyResult& d : TodaysBest(r, "2027-01-04")) today.push_back(d.Name);
  for (const DailyResult& d : MonthsBest(r, "2027-01-04")) month.push_back(d.Name);
  EXPECT_EQ(today, (std::vector<std::string>{"Grace", "Alan", "Ada"}));  // Edsger never finished
  EXPECT_EQ(month, (std::vector<std::string>{"ADA", "Grace", "Alan"}));  // December's left out
}

// Full boards and the longest names still fit the screen above its pause line, and 79 columns.
TEST(DailyBoards, FitTheScreen) {
  Caller.ProgramTitle = "Lexigrid ";
  std::vector<DailyResult> r;
  // 5999 seconds is 99:59, and twelve different names keep the rows from merging into one caller.
  for (int i = 0; i < 12; ++i)
    r.push_back({"2027-01-04", 32000, 10, 5999, std::string(40, char('A' + i))});
  std::vector<BoardLine> lines = DailyBoardLines(r, "2027-01-04", "01-04-2027", "10:30");
  EXPECT_LE(lines.size(), 22u);
  for (const BoardLine& line : lines) EXPECT_LE(line.Text.size(), 79u) << line.Text;
  DailyBulletinTexts t = MakeDailyBulletins(lines);
  EXPECT_EQ(t.Plain.find('\x1b'), std::string::npos);
  // ESC[11C moves the cursor 11 columns right in place of blanks.
  EXPECT_NE(t.Ansi.find("\x1b[1;31;40m\x1b[11C1. AAAA"), std::string::npos);
}

TEST(DailySeed, ChangesWithTheDayAndTheBoard) {
  uint64_t today = DailySeed("2027-01-04", "Tarn Test BBS");
  EXPECT_EQ(today, DailySeed("2027-01-04", "Tarn Test BBS"));
  EXPECT_NE(today, DailySeed("2027-01-05", "Tarn Test BBS"));
  EXPECT_NE(today, DailySeed("2027-01-04", "Another BBS"));
}

// The boards of one league draw the day's puzzle from the league's name, whatever each board is
// called; without LEAGUE.CFG each board draws its own.
TEST(DailySeed, BoardsOfOneLeagueShareTheName) {
  // Entered before any name is asked for, so LEAGUE.CFG is absent at first and the copy lands in
  // the scratch directory.
  ScratchDir scratch{ScratchDir::Enter};
  auto nameOf = [](const char* board) {
    Caller.BbsName = board;
    return DailySeedName();
  };
  EXPECT_NE(nameOf("Board One"), nameOf("Board Two"));
  std::filesystem::copy_file(std::string(TARNLX_FIXTURES) + "/league/member.cfg", "LEAGUE.CFG");
  EXPECT_EQ(nameOf("Board One"), nameOf("Board Two"));
  // Equal names alone would not show that the board's own name is out of use.
  EXPECT_NE(nameOf("Board One"), "Board One");
}

}  // namespace
