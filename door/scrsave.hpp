// The local text screen saved, and sent again to both screens.
#pragma once

#include <cstdint>

// Rows 1-25 of the local screen, one 16-bit cell per character (character low, attribute high).
constexpr int SavedCells = 2000;

// Copies the local text screen into the buffer.
void ScreenSave(uint16_t (&buffer)[SavedCells], int16_t page, int16_t fast);
// Sends rows 1-23 of a saved screen to the caller and the local screen.
void ReplayScreen(const uint16_t (&buffer)[SavedCells]);
