// The local text screen saved and sent again to both screens, and the two sysop keys that need
// it: the chat with the caller (F10) and the shell (F5).
#pragma once

#include <cstdint>

// Rows 1-25 of the local screen, one 16-bit cell per character (character low, attribute high).
constexpr int SavedCells = 2000;

// Copies the local text screen into the buffer.
void ScreenSave(uint16_t (&buffer)[SavedCells], int16_t page, int16_t fast);
// Sends rows 1-23 of a saved screen to the caller and the local screen.
void ReplayScreen(const uint16_t (&buffer)[SavedCells]);

// The minutes between two minutes of the day, counted across midnight.
int16_t ChatMinutes(int16_t startMinute, int16_t endMinute);

// F10: caller and sysop type to each other until the sysop's Esc; the chat time is given back.
void SysopChat();
// F5: the sysop's shell on the local terminal while the caller waits; nothing when headless.
void SysopShell();
