#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "game/gamerun.hpp"
#include "game/play.hpp"
#include "game/puzzle.hpp"

namespace {

using Words = std::array<std::string, WordsPerPuzzle>;

// Reads a word from the grid at a placement.
std::string Spelled(const Placement& p, size_t length) {
  std::string s;
  int row = p.Row + 1, column = p.Column + 1;
  for (size_t i = 0; i < length; ++i) {
    if (row < 1 || row > GridSize || column < 1 || column > GridSize) return s + "<out>";
    s += char(Game.Grid[size_t(row - 1)][size_t(column - 1)]);
    StepCell(row, column, p.Direction);
  }
  return s;
}

void ExpectSound(const Words& words) {
  for (const auto& row : Game.Grid)
    for (int16_t c : row) ASSERT_TRUE(c >= 'A' && c <= 'Z') << "cell " << c;
  for (size_t w = 0; w < words.size(); ++w) {
    const Placement& p = Game.Placements[w];
    ASSERT_TRUE(p.Direction >= 1 && p.Direction <= 8);
    EXPECT_EQ(Spelled(p, words[w].size()), words[w]) << "word " << w;
  }
}

TEST(BuildPuzzle, EveryPlacementSpellsItsWord) {
  const Words sets[] = {
      {"GIRAFFE", "ELEPHANT", "MONKEY", "TIGER", "ZEBRA", "LION", "HIPPO", "RHINO", "CAMEL",
       "PANDA"},
      {"CAT", "CAT", "CAT", "DOG", "DOG", "EMU", "EMU", "OWL", "OWL", "ANT"},  // the same words
      {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE", "FFFFFFFF", "GGGGGGGG",
       "HHHHHHHH", "IIIIIIII", "JJJJJJJJ"},  // no two share a letter: no crossing helps
      {"ZZZZZZZZ", "ZYZYZYZY", "QQQQQQQQ", "XXXXXXXX", "WWWWWWWW", "VVVVVVVV", "KKKKKKKK",
       "JJJJJJJJ", "UUUUUUUU", "ZZZ"},
  };
  for (uint64_t seed = 1; seed <= 200; ++seed)
    for (const Words& words : sets) {
      SeedGame(seed);
      Game.PuzzleWords = words;
      BuildPuzzle();
      ExpectSound(words);
      if (HasFatalFailure() || HasFailure()) return;
    }
}

TEST(BuildPuzzle, FillerNeverUsesZ) {
  Game.PuzzleWords = {"CAT", "DOG", "EMU", "OWL", "ANT", "BEE", "ELK", "YAK", "APE", "EEL"};
  std::set<int16_t> letters;
  for (uint64_t seed = 1; seed <= 50; ++seed) {
    SeedGame(seed);
    BuildPuzzle();
    for (const auto& row : Game.Grid) letters.insert(row.begin(), row.end());
  }
  EXPECT_EQ(letters.count('Z'), 0u);
  EXPECT_EQ(letters.size(), 25u) << "every other letter comes up";
}

// A hand-made grid: row 0 reads LEVELXXXXX, column 9 reads CAT downwards, and CAT also
// stands backwards (TAC) on row 9.
void HandGrid() {
  for (auto& row : Game.Grid) row.fill('X');
  const std::string level = "LEVEL";
  for (int c = 0; c < 5; ++c) Game.Grid[0][size_t(c)] = level[size_t(c)];
  Game.Grid[0][9] = 'C', Game.Grid[1][9] = 'A', Game.Grid[2][9] = 'T';
  Game.Grid[9][9] = 'C', Game.Grid[9][8] = 'A', Game.Grid[9][7] = 'T';
  Game.PuzzleWords = {"LEVEL", "CAT", "XXXX", "XXX", "XXX", "XXX", "XXX", "XXX", "XXX", "XXX"};
  Game.Placements[0] = {0, 0, 2};
  Game.Placements[1] = {9, 0, 4};
}

TEST(CheckAnswer, OwnPlacementOrAnyCellThatSpellsIt) {
  HandGrid();
  const struct {
    int Word, Row, Column, Direction;
    bool Right;
  } cases[] = {
      {0, 0, 0, 2, true},                        // its own placement
      {0, 0, 4, 6, true},                        // LEVEL read from its other end
      {1, 0, 9, 4, true},                        // CAT's placement
      {1, 9, 9, 6, true},                        // a second CAT, leftwards
      {1, 2, 9, 8, false},                       // TAC upwards
      {1, 0, 9, 2, false},                       // would run off the right edge
      {1, 0, 9, 1, false},                       // off the top
      {0, 0, 0, 3, false}, {0, 9, 9, 3, false},  // the bottom-right cell, going out of the grid
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckAnswer(c.Word, c.Row, c.Column, c.Direction), c.Right)
        << c.Word << " at " << c.Row << "," << c.Column << " dir " << c.Direction;
}

// Where a digit's key sits on a numeric keypad (7 8 9 / 4 5 6 / 1 2 3): row 0 at the top.
int KeypadRow(int key) {
  return 2 - (key - 1) / 3;
}
int KeypadColumn(int key) {
  return (key - 1) % 3;
}

// A digit's direction is one step from the middle key 5 to that digit's key, on the grid's own
// step routine; 5 and what is no keypad digit are no direction.
TEST(KeypadDirection, PointsFromTheMiddleKeyToTheDigit) {
  std::set<int16_t> codes;
  for (int key = 1; key <= 9; ++key) {
    if (key == 5) continue;
    int16_t d = KeypadDirection(key);
    ASSERT_TRUE(d >= 1 && d <= 8) << key << " gives " << d;
    codes.insert(d);
    int row = KeypadRow(5), column = KeypadColumn(5);
    StepCell(row, column, d);
    EXPECT_EQ(row, KeypadRow(key)) << key;
    EXPECT_EQ(column, KeypadColumn(key)) << key;
  }
  EXPECT_EQ(codes.size(), 8u) << "every direction code has its digit";
  for (int key : {5, 0, -1, 10, int('5')}) EXPECT_EQ(KeypadDirection(key), 0) << key;
}

// The direction codes 1-8 go round clockwise, 45 degrees apart, from up-right: as angles on the
// screen (up is 90 degrees), code 1 is 45 and each next code 45 degrees less.
TEST(KeypadDirection, CodesGoClockwiseFromUpRight) {
  for (int d = 1; d <= 8; ++d) {
    EXPECT_TRUE(std::abs(ColumnStep[d]) <= 1 && std::abs(RowStep[d]) <= 1 &&
                (ColumnStep[d] != 0 || RowStep[d] != 0))
        << "code " << d << " steps to a neighbouring cell";
    double degrees = std::atan2(-RowStep[d], ColumnStep[d]) * 180 / std::acos(-1.0);
    long want = (45 - 45 * (d - 1) + 360) % 360;
    EXPECT_EQ((std::lround(degrees) + 360) % 360, want) << "code " << d;
  }
}

TEST(ScoreRightAnswer, WorkedExamples) {
  const struct {
    int16_t GameNumber, CarryBefore;
    int32_t Seconds;
    int16_t Points, Bonus, CarryAfter;
  } cases[] = {
      {1, 0, 4, 237, 25, 1}, {1, 0, 30, 160, 0, 0}, {1, 0, 100, 20, 0, 0},  {1, 0, 101, 10, 77, 0},
      {1, 0, 9, 207, 5, 1},  {1, 0, 10, 200, 0, 0}, {3, 5, 0, 608, 168, 8}, {2, 4, 5, 366, 51, 6},
  };
  for (const auto& c : cases) {
    Game.GameNumber = c.GameNumber;
    Game.BonusCarry = c.CarryBefore;
    int16_t bonus = 77;  // what the last bonus was: kept by a slow answer
    EXPECT_EQ(ScoreRightAnswer(c.Seconds, bonus), c.Points)
        << c.Seconds << "s game " << c.GameNumber;
    EXPECT_EQ(bonus, c.Bonus) << c.Seconds;
    EXPECT_EQ(Game.BonusCarry, c.CarryAfter) << c.Seconds;
  }
}

}  // namespace
