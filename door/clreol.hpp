// Clearing to the end of a line on both screens.
#pragma once

#include <cstdint>

// Clears from row, column to the end of that line on both screens, in the background given.
void ClrEol(int16_t row, int16_t column, int16_t back);
