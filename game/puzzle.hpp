// Hiding the ten words in the grid.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "game/gamerun.hpp"

// Fills Game.Grid and Game.Placements from Game.PuzzleWords (ten words of 3 to 8 letters A-Z).
void BuildPuzzle();

// Moves one cell in direction d.
inline void StepCell(int& row, int& column, int d) {
  row += RowStep[d];
  column += ColumnStep[d];
}

// The name today's puzzle is drawn from with the date: the board's name (the BBS name of
// TARNLX.CFG), so every caller of the board gets the same puzzle on the same day; in a league
// (LEAGUE.CFG), the league's name, so every board of the league plays the same grid (given the
// same theme library that day).
std::string DailySeedName();
// The generator's seed of the day's puzzle: a hash (64-bit FNV-1a, the same on every machine) of
// the date (YYYY-MM-DD) and the name.
uint64_t DailySeed(const std::string& date, const std::string& name);
