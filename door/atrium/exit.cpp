// The end of the run: the goodbye, the drop file written back, and the error report.
#include "door/atrium.hpp"

#include <utility>

#include "door/atrium/internal.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/putsys.hpp"
#include "door/run.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/port.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

using namespace atrium;

namespace {

void (*ExitSave)() = nullptr;

// Goodbye lines for a terminal without ANSI: centred by leading blanks, on the width the text has
// without its colour codes.
std::string Padded(const std::string& text, const std::string& measured) {
  int width = int(std::min<size_t>(measured.size(), 78));
  int twice = 80 - width;  // blanks x 2; a half rounds to the even number
  int blanks = twice / 2;
  if (twice % 2 != 0 && blanks % 2 != 0) ++blanks;
  return std::string(size_t(blanks), ' ') + text;
}

}  // namespace

namespace atrium {

void ShowGoodbye() {
  const CallerRecord& c = Caller;
  bool ansi = c.AnsiTerminal == -1;
  std::string thanks = "Thank you for using ^" + c.ProgramTitle + "^";
  std::string reloads = "Please wait while |" + Trim(c.BbsName) + "| reloads.";
  if (!ansi) {
    thanks = Padded(thanks, "Thank YOU FOR USING " + c.ProgramTitle);
    reloads = Padded(reloads, "PLEASE WAIT WHILE " + c.BbsName + " RELOADS.");
  }
  int16_t centre = ansi ? 1 : 0;
  ClearArtForNotice();
  DoorNewLines(1);
  DoorPrint(thanks, {.Fore = 14, .NewLine = 1, .Centre = centre, .ColourCodes = 1});
  DoorNewLines(1);
  DoorPrint(reloads, {.Fore = 11, .Centre = centre, .ColourCodes = 1});
  DoorPrint(" ", {.Fore = 15, .NewLine = 1});
}

void GiveBackTerminals() {
  Door.RunEnding = true;  // a send that waits at the close never starts a goodbye of its own
  ConsoleRefresh();       // the last screen
  ConsoleStop();
  PortClose(ReleaseErrorLines);
}

}  // namespace atrium

void DoorSetExitSave(void (*save)()) {
  ExitSave = save;
}

void DoorExit(std::string_view answer) {
  CallerRecord& c = Caller;
  Door.RunEnding = true;
  PortEnableCarrierEvent(false);  // a loss while saying goodbye must not start a second exit
  if (void (*save)() = std::exchange(ExitSave, nullptr)) save();
  if (Door.Options.Local) {
    LocalPrint("", 15, 0, 0, 0, true);
    LocalPrint("Returning you to DOS", 15, 0, 0, 0, true);
  } else {
    if (UpperCase(answer) == "Y") ShowGoodbye();
    UpdateTimeFields();  // the status lines' last count may be half a minute old
    WriteDropFileBack();
  }
  ConsoleRefresh();  // the goodbye, before the line's last output drains
  if (c.LocalMode == 0) PortClose();
  throw RunEnded{};
}
