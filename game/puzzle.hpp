// Hiding the ten words in the grid.
#pragma once

#include <array>
#include <string>

#include "game/gamerun.hpp"

// Fills Game.Grid and Game.Placements from Game.PuzzleWords (ten words of 3 to 8 letters A-Z).
void BuildPuzzle();

// Moves one cell in direction d.
inline void StepCell(int& row, int& column, int d) {
  row += RowStep[d];
  column += ColumnStep[d];
}
