// Drawing the door's 80 x 25 screen on a terminal, without any I/O: where the door's cells stand
// on a terminal of a given size (Layout), and the bytes that bring the terminal from what it
// shows to that (Changes), from the terminal's control strings. The console sends them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/screen.hpp"

enum class Palette { None, Eight, Sixteen };

// The terminal's control strings the drawing uses, padding taken out.
struct Capabilities {
  std::string Cup, Clear, Sgr0, Bold, Blink, Reverse, Civis, Cnorm, Smcup, Rmcup, Smkx, Rmkx, Bell;
  const char* SetForeground = nullptr;  // parameterised: kept for tiparm
  const char* SetBackground = nullptr;
  Palette Colours = Palette::None;
  bool LastCellScrolls = false;  // writing the bottom right cell scrolls the screen
};

// What the terminal shows: its size, its cells (as the door's cells), its pen and cursor.
struct Shown {
  int Rows = 0, Cols = 0;
  std::vector<uint16_t> Cells;
  int CursorRow = -1, CursorCol = -1;  // -1: the cursor is hidden
};

// A terminfo string without its padding ("$<5>"): the terminals of today need none.
std::string Unpadded(const char* s);

// The door's screen laid out on rows x cols: the whole of it when it fits. On a smaller terminal
// the status lines take the last two rows, one line says the terminal is small, and the door's
// rows above end at its lowest row in use (where the prompts and the fields are), moved up to
// keep the cursor in sight; columns past the terminal's are cut off.
Shown Layout(const TextScreen& s, int termRows, int termCols);

// The bytes that bring the terminal from what it shows (from) to v, in one buffer; with all, the
// terminal is cleared first and from is not looked at.
std::string Changes(const Capabilities& caps, const Shown& from, const Shown& v, bool all);
