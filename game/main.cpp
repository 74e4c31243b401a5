// tarnlx, the Lexigrid door: "tarnlx RESET" empties the top-ten list; "tarnlx", "--help" and
// "--version" print and touch nothing; anything else is a door run (the configuration file,
// LOCAL, /<irq>, %IRQ%, /FD).
#include <cstdio>
#include <string>
#include <string_view>

#include "door/atrium.hpp"
#include "game/mainflow.hpp"
#include "support/error.hpp"
#include "support/files.hpp"

int main(int argc, char** argv) {
  std::string_view only = argc == 2 ? argv[1] : "";
  if (argc == 1 || only == "--help" || only == "-h") {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (only == "--version") {
    std::puts(VersionText().c_str());
    return 0;
  }
  const DoorOptions options = ReadDoorOptions(argc, argv);
  if (options.Reset) {
    try {
      ResetCommand();
    } catch (const DoorError& e) {
      WriteStandardError("tarnlx: " + std::string(e.what()) + "\n");
    }
    return 0;
  }
  return DoorMain(options, RunGame);
}
