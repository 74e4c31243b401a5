#include "door/scrsave.hpp"

#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/run.hpp"
#include "support/console.hpp"

namespace {

constexpr int ReplayedCells = 1840;  // rows 1-23: the status rows are drawn afresh

struct CellColours {
  int16_t Fore, Back, Blink;
  bool operator==(const CellColours&) const = default;
};

CellColours ColoursOf(uint16_t cell) {
  CellColours c{0, 0, 0};
  UnpackAttribute(int16_t(cell >> 8), c.Fore, c.Back);
  if (c.Fore > 15) c.Fore = int16_t(c.Fore - 16), c.Blink = 1;
  return c;
}

void PrintRun(const std::string& run, CellColours colours, int16_t newLine) {
  DoorPrint(
      run,
      {.Fore = colours.Fore, .Back = colours.Back, .Blink = colours.Blink, .NewLine = newLine});
}

// The PC shows character 0 as a blank; a terminal shows nothing for it and the rest of the run
// would land one column to the left.
char Shown(uint16_t cell) {
  char ch = char(cell & 0xFF);
  return ch == '\0' ? ' ' : ch;
}

}  // namespace

void ScreenSave(uint16_t (&buffer)[SavedCells], int16_t page, int16_t fast) {
  CopyTextScreen(buffer, page, fast);
}

void ReplayScreen(const uint16_t (&buffer)[SavedCells]) {
  DoorCls(0);
  CellColours previous = ColoursOf(buffer[0]);
  previous.Blink = 0;
  std::string run;
  for (int i = 0; i < ReplayedCells; ++i) {
    CellColours colours = ColoursOf(buffer[i]);
    if (colours == previous) {
      run += Shown(buffer[i]);
    } else {
      PrintRun(run, previous, 0);
      PrintRun(std::string(1, Shown(buffer[i])), colours, 0);
      run.clear();
    }
    previous = colours;
    if (i % 80 != 79) continue;
    PrintRun(run, previous, i / 80 < 22 ? 1 : 0);  // row 23 without a line end: no scroll
    run.clear();
  }
  Door.ArtOnScreen = true;  // whatever the saved screen held is back
  if (Caller.LocalDisplay != -1) return;
  // The console driver wraps at once after column 80, as DOS does, and has no glyph for
  // character 0: the sysop's copy is put back cell for cell.
  TextScreen& s = ConsoleScreen();
  for (int i = 0; i < ReplayedCells; ++i)
    ScreenPutCell(s, i / 80, i % 80, uint8_t(buffer[i] & 0xFF), uint8_t(buffer[i] >> 8));
  ConsoleRefresh();
}
