// A theme's word file (LIB1.002 ... LIB1.024): the words a puzzle is built from, and the puzzle.
// Seeds: content/LIB*.0*
#include "game/gamerun.hpp"
#include "game/puzzle.hpp"
#include "game/theme.hpp"
#include "tests/fuzz/fuzz_target.hpp"

namespace {

// The grid spells the word from its placement on.
bool Spelled(const std::string& word, const Placement& p) {
  int row = p.Row, column = p.Column;
  for (char letter : word) {
    if (row < 0 || row >= GridSize || column < 0 || column >= GridSize) return false;
    if (Game.Grid[size_t(row)][size_t(column)] != letter) return false;
    StepCell(row, column, p.Direction);
  }
  return true;
}

}  // namespace

TARNLX_FUZZ_TARGET(themewords) {
  PutScratchFile(ThemeWordFileName(2), input);
  Game = GameRun{};
  Game.PuzzleWords = ReadThemeWords(2);
  for (const std::string& word : Game.PuzzleWords)
    FuzzCheck(UnusableReason(word).empty(), "every word read is a usable word");
  SeedGame(input.size());
  BuildPuzzle();
  for (size_t i = 0; i < Game.PuzzleWords.size(); ++i)
    FuzzCheck(Spelled(Game.PuzzleWords[i], Game.Placements[i]), "every word is in the grid");
  for (const auto& row : Game.Grid)
    for (int16_t c : row) FuzzCheck(c >= 'A' && c <= 'Z', "every cell holds a letter");
}
