#include "game/puzzle.hpp"

#include <algorithm>
#include <numeric>

#include "door/caller.hpp"
#include "league/leaguecfg.hpp"
#include "support/text.hpp"

namespace {

constexpr int16_t EmptyCell = '*';
// Fresh random grids tried before the words are laid out in lanes.
constexpr int MaxRestarts = 8;

using Grid = std::array<std::array<int16_t, GridSize>, GridSize>;

int DrawBelow(int n) {
  return int(GameDraw() * n);
}

bool Inside(int row, int column) {
  return row >= 1 && row <= GridSize && column >= 1 && column <= GridSize;
}

// Grid cells by the 1-based row and column the construction counts in.
int16_t& Cell(Grid& g, int row, int column) {
  return g[size_t(row - 1)][size_t(column - 1)];
}

bool Fits(Grid& g, const std::string& word, int y, int x, int d) {
  int span = int(word.size()) - 1;
  if (!Inside(y + RowStep[d] * span, x + ColumnStep[d] * span)) return false;
  int row = y, column = x;
  for (size_t i = 1; i < word.size(); ++i) {
    StepCell(row, column, d);
    int16_t c = Cell(g, row, column);
    if (c != EmptyCell && c != word[i]) return false;
  }
  return true;
}

void Write(Grid& g, const std::string& word, int y, int x, int d) {
  int row = y, column = x;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Cell(g, row, column) == EmptyCell) Cell(g, row, column) = word[i];
    StepCell(row, column, d);
  }
}

// The random search for one word: untried start cells, then untried directions at each. False
// when all 100 start cells have been tried.
bool PlaceWord(Grid& g, const std::string& word, Placement& p) {
  bool triedCells[GridSize][GridSize] = {};
  for (int cellsTried = 0; cellsTried < GridSize * GridSize;) {
    int x = 1 + DrawBelow(GridSize), y = 1 + DrawBelow(GridSize);
    if (triedCells[y - 1][x - 1]) continue;
    triedCells[y - 1][x - 1] = true;
    ++cellsTried;
    int16_t first = Cell(g, y, x);
    if (first != EmptyCell && first != word[0]) continue;
    bool triedDirections[9] = {};
    for (int directionsTried = 0; directionsTried < 8;) {
      int d = 1 + DrawBelow(8);
      if (triedDirections[d]) continue;
      triedDirections[d] = true;
      ++directionsTried;
      if (!Fits(g, word, y, x, d)) continue;
      Write(g, word, y, x, d);
      p = Placement{int16_t(x - 1), int16_t(y - 1), int16_t(d)};
      return true;
    }
  }
  return false;
}

bool RandomBuild(Grid& g) {
  for (auto& row : g) row.fill(EmptyCell);
  for (int w = 0; w < WordsPerPuzzle; ++w)
    if (!PlaceWord(g, Game.PuzzleWords[size_t(w)], Game.Placements[size_t(w)])) return false;
  return true;
}

// Every word in a lane of its own (a row, or a column), forwards or backwards at a random offset:
// ten lanes for ten words of at most 8 letters, so this never fails.
void LaneBuild(Grid& g) {
  for (auto& row : g) row.fill(EmptyCell);
  std::array<int, GridSize> lanes;
  std::iota(lanes.begin(), lanes.end(), 1);
  for (int i = GridSize - 1; i > 0; --i)
    std::swap(lanes[size_t(i)], lanes[size_t(DrawBelow(i + 1))]);
  bool columns = DrawBelow(2) == 1;
  for (int w = 0; w < WordsPerPuzzle; ++w) {
    const std::string& word = Game.PuzzleWords[size_t(w)];
    int span = int(word.size()) - 1;
    int lane = lanes[size_t(w)];
    bool backwards = DrawBelow(2) == 1;
    int start = 1 + DrawBelow(GridSize - span) + (backwards ? span : 0);
    int d = columns ? (backwards ? 8 : 4) : (backwards ? 6 : 2);
    int y = columns ? start : lane, x = columns ? lane : start;
    Write(g, word, y, x, d);
    Game.Placements[size_t(w)] = Placement{int16_t(x - 1), int16_t(y - 1), int16_t(d)};
  }
}

void FillEmptyCells(Grid& g) {
  for (auto& row : g)
    for (int16_t& c : row)
      if (c == EmptyCell) c = int16_t('A' + DrawBelow(25));  // A to Y: Z only ever comes in words
}

}  // namespace

void BuildPuzzle() {
  Grid& g = Game.Grid;
  bool built = false;
  for (int attempt = 0; attempt <= MaxRestarts && !built; ++attempt) built = RandomBuild(g);
  if (!built) LaneBuild(g);
  FillEmptyCells(g);
}

std::string DailySeedName() {
  std::string league = LeagueName();
  return league.empty() ? Trim(Caller.BbsName) : "league " + league;
}

uint64_t DailySeed(const std::string& date, const std::string& name) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : date + "\n" + name) {
    hash ^= uint8_t(c);
    hash *= 1099511628211ull;
  }
  return hash;
}
