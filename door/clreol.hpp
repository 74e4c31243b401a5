// Clearing to the end of a line on both screens.
#pragma once

#include <cstdint>

void ClrEol(int16_t row, int16_t column, int16_t back);
