// The game's constants, its run-wide state and its one random generator.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int GridSize = 10;
constexpr int WordsPerPuzzle = 10;
constexpr int ThemeCount = 24;
constexpr int MaxGamesPerRun = 3;
inline const std::string DefaultLibraryName = "lib1";

// Where a word was hidden: its first letter's column and row (0-9) and its direction (1-8).
struct Placement {
  int16_t Column = 0;
  int16_t Row = 0;
  int16_t Direction = 0;
};

struct GameRun {
  int16_t GameNumber = 0;
  int16_t RunTotal = 0;
  int16_t BonusCarry = 0;
  int32_t WordsFound = 0;  // right answers of the whole run, for the caller's record
  bool LeftFromThemeMenu = false;
  bool DailyGame = false;  // the game being played is today's puzzle
  std::array<std::string, ThemeCount> ThemeNames;
  int16_t ThemeNumber = 0;
  std::string ThemeDisplayName;
  std::array<std::string, WordsPerPuzzle> PuzzleWords;
  // Grid[row][column], 0-based; the empty-cell mark '*' only while the puzzle is built.
  std::array<std::array<int16_t, GridSize>, GridSize> Grid{};
  std::array<Placement, WordsPerPuzzle> Placements;
};

extern GameRun Game;

// Direction codes 1-8, clockwise from up-right: the column and row step of each.
constexpr int ColumnStep[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
constexpr int RowStep[9] = {0, -1, 0, 1, 1, 1, 0, -1, -1};

// One uniform draw r, 0 <= r < 1, from the game's generator.
double GameDraw();
void SeedGame(uint64_t seed);
// Re-seeds from the time of day, fractions of a second included.
void SeedGameFromTimeOfDay();
