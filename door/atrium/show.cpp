// Text and screen files shown to the caller, and the pauses between pages.
#include "door/atrium.hpp"

#include <algorithm>

#include "door/atrium/internal.hpp"
#include "door/caller.hpp"
#include "door/clreol.hpp"
#include "door/display.hpp"
#include "door/run.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

using namespace atrium;

// Shows a file to the caller and holds the run at pauses until the caller answers. A file that
// moves the cursor goes out in one piece; any other goes line by line, with ContinueOrExit after
// each full page. Both pauses work from the tracked cursor in Caller: an ANSI terminal gets the
// prompt on row 23, which is then wiped and the tracked position put back, while other terminals
// get it in the running text.
void ShowFile(std::string_view name, int16_t pauseAfter, int16_t clearFirst) {
  CallerRecord& c = Caller;
  std::string file = Trim(name);
  // A missing file returns here, so pauseAfter has no effect on it.
  if (FileExists(file) == 0) {
    DoorNewLines(1);
    DoorPrint("File not found!", {.Fore = 12, .Bell = 1, .NewLine = 1, .Centre = 1});
    DelaySeconds(2);
    return;
  }
  if (clearFirst == 1)
    DoorCls(0);
  else
    DoorPrint("", {.Fore = 15, .Row = 1, .Column = 1});
  Door.ArtOnScreen = true;
  // A DOS text file ends at character 26: what follows (a SAUCE record, say) is not for the caller.
  std::vector<std::string> lines = ReadTextLines(file, ShowFileLocation, 0, true, FileKind::Screen);
  // Only a letter directly after the bracket counts, in either case: ESC[s matches, but ESC[2A and
  // colour codes such as ESC[1;31m do not.
  bool cursorControlled = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    std::string u = UpperCase(line);
    for (const char* s : {"[A", "[B", "[C", "[D", "[S"})
      if (Holds(u, EscChar + s)) return true;
    return false;
  });
  if (cursorControlled) {
    std::string joined;
    for (const std::string& line : lines) joined += line;
    ToCaller(joined + std::string(1, '\0'));
    c.CursorRow = int16_t(std::min<size_t>(lines.size(), 32767));
    if (c.LocalDisplay == -1) {
      ConsoleWrite(joined);
      StatusLine();  // a screen that clears itself wipes the sysop's rows too: put them back
    }
  } else {
    int page = 1;
    for (const std::string& line : lines) {
      if (c.LocalDisplay == -1) ConsoleWrite(line + CrLf);
      ToCaller(line + std::string(1, '\0') + CrLf);
      c.CursorRow = int16_t(std::min(c.CursorRow + 1, 32767));
      c.CursorCol = 1;
      // The count starts at 1, so the pause comes after 21 lines, even when the 21st is the file's
      // last.
      if (++page < 22) continue;
      ContinueOrExit();
      // E leaves only the loop: the closing PressEnter still runs when pauseAfter is 1.
      if (UpperCase(Door.InputText) == "E") break;
      page = 1;
      DoorCls(0);
    }
  }
  if (pauseAfter == 1) PressEnter();
}

void PressEnter() {
  CallerRecord& c = Caller;
  if (c.CursorRow == 23) DoorNewLines(1);
  // Read after the line feed above, which may have changed the position.
  int16_t row = c.CursorRow, col = c.CursorCol;
  bool ansi = c.AnsiTerminal == -1;
  if (ansi) {
    ClrEol(23, 1, 0);
    DoorPrint(" Press (%}ENTER}) to Continue ",
              {.Fore = 12, .Row = 23, .Column = 1, .Centre = 1, .ColourCodes = 1});
  } else {
    if (c.CursorRow < 23) DoorNewLines(1);
    DoorPrint(std::string(27, ' ') + " Press (ENTER) to Continue ", {.Fore = 15});
  }
  Door.SkipInputNewLine = true;
  DoorInput({.MaxLength = 80, .FieldFore = 15, .PromptFore = 11});
  if (ansi) {
    ClrEol(23, 1, 0);
    c.CursorRow = row, c.CursorCol = col;
  }
}

void ContinueOrExit() {
  CallerRecord& c = Caller;
  bool ansi = c.AnsiTerminal == -1;
  if (c.CursorRow == 23)
    DoorNewLines(1);
  else if (ansi)
    ClrEol(23, 1, 0);
  // Taken before the prompt moves the cursor, so the next page's text is tracked from here.
  int16_t row = c.CursorRow, col = c.CursorCol;
  if (ansi) {
    DoorPrint(" Press (%}ENTER}) to Continue or (%}E}) to Exit ",
              {.Fore = 12, .Row = 23, .Column = 1, .Centre = 1, .ColourCodes = 1});
  } else {
    if (c.CursorRow < 23) DoorNewLines(1);
    DoorPrint(std::string(20, ' ') + "Press (ENTER) to Continue or (E) to Exit",
              {.Fore = 15, .NewLine = 1});
  }
  Door.SkipInputNewLine = true;
  DoorInput({.MaxLength = 1, .FieldFore = 10, .EndWhenFull = 1, .PromptFore = 11});
  if (ansi) {
    ClrEol(23, 1, 0);
    c.CursorRow = row, c.CursorCol = col;
  }
}
