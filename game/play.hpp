// One game on the play screen: ten words asked one by one, answered by row, column and keypad
// direction, scored by speed.
#pragma once

#include <cstdint>
#include <string>

#include "game/gamerun.hpp"

constexpr int TimeAllowance = 100;  // seconds: 20 times the difficulty factor 5

// The direction code of a keypad digit (9 up-right ... 8 up), or 0 for 5 and anything else.
int16_t KeypadDirection(int key);

// Whether the answer (typed row and column 0-9, direction code) finds word `index` (0-based):
// its own placement, or any cell and direction that spell it.
bool CheckAnswer(int index, int row, int column, int direction);

// The points of a right answer after t seconds, in signed 16-bit arithmetic; updates
// Game.BonusCarry and speedBonus as the scoring rules say.
int16_t ScoreRightAnswer(int32_t t, int16_t& speedBonus);

// A game: ten words (or fewer when the caller quits), then the words not found shown and the
// count below the frame.
void PlayGame();
// Points as the caller reads them: "2,140 points", "1 point".
std::string PointsText(int64_t n);
