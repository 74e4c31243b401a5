#include "tests/fuzz/fuzz_target.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "../unit/scratch_dir.hpp"
#include "../unit/test_clock.hpp"
#include "door/caller.hpp"
#include "door/getsys.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/error.hpp"

namespace fs = std::filesystem;

namespace {

// One directory for every input of the run, emptied after each and removed at the exit.
const ScratchDir& Scratch() {
  static const ScratchDir dir;
  return dir;
}

}  // namespace

std::vector<FuzzTarget>& FuzzTargets() {
  static std::vector<FuzzTarget> targets;
  return targets;
}

bool RegisterFuzzTarget(const char* name, FuzzEntry entry) {
  FuzzTargets().push_back({name, entry});
  return true;
}

void FuzzCheck(bool holds, const char* what) {
  if (!holds) throw FuzzCheckFailed{what};
}

bool FuzzPrintable(const std::string& text) {
  for (char c : text)
    if (uint8_t(c) < 32 || uint8_t(c) == 127) return false;
  return true;
}

std::string PutScratchFile(const std::string& name, std::string_view input) {
  return Scratch().Put(name, input);
}

void FuzzReadDropFile() {
  static const Configuration NoConfiguration;
  static const std::set<int> NoneKnown;
  DoorOptions onStdio;
  onStdio.Fossil = true;
  ReadNamedDropFile({NoConfiguration, onStdio, NoneKnown});
}

// Puts the directory and the clock back however the entry ends.
struct ScratchRun {
  fs::path Old = fs::current_path();
  ScratchRun() {
    fs::current_path(Scratch().Path());
    ConsoleStartHeadless();
    // Every look at the clock finds an hour gone, so each delay of the door ends at once.
    TestClock::Use(
        {.SecondOfDay = HalfPastTen, .StrideNs = 3600 * NsPerSecond, .SleepsAdvance = false});
  }
  ~ScratchRun() {
    SetClockSource(nullptr);
    Scratch().Empty();
    fs::current_path(Old);
  }
};

void RunFuzzInput(const FuzzTarget& target, std::string_view input) {
  ScratchRun run;
  Caller = CallerRecord{};
  Caller.ProgramTitle = "Lexigrid ";
  Caller.ProgramName = "tarnlx";
  try {
    target.Entry(input);
  } catch (const DoorError&) {
  } catch (const RunEnded&) {
  }
}
