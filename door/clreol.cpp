#include "door/clreol.hpp"

#include "door/caller.hpp"
#include "door/display.hpp"
#include "support/console.hpp"

void ClrEol(int16_t row, int16_t column, int16_t back) {
  if (row < 1 || row > 23 || column < 1 || column > 80) return;
  AnsiPieces colour = AnsiColor(15, back);
  std::string sequence = colour.Fore + colour.Back + EscChar + "[0K";
  if (Caller.LocalDisplay == -1) {
    // No line end after it here: on row 23 it would scroll the sysop's copy out of step.
    SetLocalCursor(row, column);
    ConsoleWrite(sequence);
  }
  if (Caller.LocalMode == 0) {
    DoorPrint("", {.Row = row, .Column = column});
    SendToCaller(sequence);
  }
  DoorPrint("", {.Row = Caller.CursorRow, .Column = Caller.CursorCol});
  SetLocalCursor(Caller.CursorRow, Caller.CursorCol);
}
