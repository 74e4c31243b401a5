// The shadow text screen: 80 x 25 cells of the PC's text memory, and the ANSI console driver that
// turns the door's output bytes into cells. Pure: no I/O, so it is tested by bytes in, cells out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int ScreenRows = 25;
constexpr int ScreenCols = 80;
constexpr int ScreenCells = ScreenRows * ScreenCols;

// Where the driver is inside an escape sequence.
struct AnsiParser {
  enum Phase : uint8_t { Text, Escape, Csi };
  static constexpr int MaxParams = 16;
  static constexpr int MaxLength = 256;  // a longer sequence is dropped
  Phase State = Text;
  std::array<int, MaxParams> Params{};
  int Count = 0;         // parameters started so far
  int Length = 0;        // bytes of the sequence so far
  bool InQuote = false;  // inside a "..." string (key reassignment, which we never honour)
  bool Private = false;  // "ESC[?", "ESC[=": modes we do not have; ignored whole
  bool operator==(const AnsiParser&) const = default;
};

// The screen: each cell holds the character in its low byte and the PC attribute in its high
// byte. Rows and columns here are 0-based; the door's 1-based positions convert at its calls.
struct TextScreen {
  std::array<uint16_t, ScreenCells> Cells;
  int Row = 0;
  int Col = 0;
  bool CursorVisible = true;
  int ScrollTop = 0;  // the scroll region, inclusive; rows 1-23 of the door by default
  int ScrollBottom = 22;
  // Graphic rendition as the driver tracks it; Attribute() folds it into a PC attribute.
  uint8_t Fg = 7, Bg = 0;
  bool Bold = false, Blink = false, Reverse = false, Conceal = false;
  int SavedRow = 0, SavedCol = 0;
  AnsiParser Parser;

  TextScreen() { Cells.fill(0x0720); }
  bool operator==(const TextScreen&) const = default;
};

// The PC attribute that new characters get: blink bit 7, background bits 4-6, foreground 0-3.
uint8_t ScreenAttribute(const TextScreen& s);
// Sets the rendition from a PC attribute (the colour for later output).
void ScreenSetAttribute(TextScreen& s, uint8_t attribute);

// Interprets bytes the way the DOS ANSI driver does: text, CR, LF, BS, TAB, BEL, NUL and the
// cursor, erase and colour sequences; anything else is consumed and ignored.
void AnsiWrite(TextScreen& s, std::string_view bytes);

// BIOS-style cell operations; positions outside the screen are ignored or clamped.
void ScreenPutCell(TextScreen& s, int row, int col, uint8_t ch, uint8_t attribute);
uint16_t ScreenCell(const TextScreen& s, int row, int col);
void ScreenSetCursor(TextScreen& s, int row, int col);
// Clears the rectangle from (top, left) to (bottom, right) inclusive with blanks in attribute.
void ScreenClearRegion(TextScreen& s, int top, int left, int bottom, int right, uint8_t attribute);
// Rows 1-23 (the door's) or the whole screen (the status lines' drawing).
void ScreenSetScrollRegion(TextScreen& s, bool wholeScreen);
// A line end inside the scroll region: to the next row, scrolling at the region's bottom.
void ScreenLineFeed(TextScreen& s);
// Writes one character at the cursor as teletype output: wraps past column 80, scrolls.
void ScreenPutChar(TextScreen& s, uint8_t ch);

// The characters of one row as text (for tests and checks), trailing blanks kept.
std::string ScreenRowText(const TextScreen& s, int row);
