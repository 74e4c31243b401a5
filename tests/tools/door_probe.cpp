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
  DoorPrint("Welcome, @" + Caller.FirstName + "@!", 15, 0, 0, 0, 2, 1, 1, 0, 0, 1);
  DoorInput(40, 0, 14, 0, 0, "Your word: ", 11, 0, 4, 1, 1);
  DoorPrint("You typed: " + InputText, 10, 0, 0, 0, 6, 1, 1, 0, 0, 0);
  if (const char* screen = std::getenv("TARNLX_PROBE_SCREEN")) ShowFile(screen, 1, 1);
  DoorExit("Y");
}

}  // namespace

int main(int argc, char** argv) {
  return DoorMain(argc, argv, ProbeRun);
}
