// A small door run for the end-to-end tests and the benchmark, until the game drives the door
// layer itself: start-up, the terminal query, a greeting, one field, an optional screen file
// (TARNLX_PROBE_SCREEN) and the exit with goodbye texts.
#include <cstdlib>

#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"

namespace {

void ProbeRun() {
  Caller.ProgramTitle = "Lexigrid ";
  Caller.ProgramName = "tarnlx";
  Caller.ProgramVersion = "1.92";
  DoorStart();
  DetectTerminal();
  DoorCls(0);
  DoorPrint("Welcome, @" + Caller.FirstName + "@!",
            {.Fore = 15, .Row = 2, .Column = 1, .NewLine = 1, .ColourCodes = 1});
  DoorInput({.MaxLength = 40,
             .FieldFore = 14,
             .Prompt = "Your word: ",
             .PromptFore = 11,
             .Row = 4,
             .Column = 1,
             .Echo = 1});
  DoorPrint("You typed: " + Door.InputText, {.Fore = 10, .Row = 6, .Column = 1, .NewLine = 1});
  if (const char* screen = std::getenv("TARNLX_PROBE_SCREEN")) ShowFile(screen, 1, 1);
  DoorExit("Y");
}

}  // namespace

int main(int argc, char** argv) {
  return DoorMain(ReadDoorOptions(argc, argv), ProbeRun);
}
