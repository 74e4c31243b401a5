#include "tests/fuzz/fuzz_target.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "../unit/test_clock.hpp"
#include "door/caller.hpp"
#include "door/getsys.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/error.hpp"

namespace fs = std::filesystem;

namespace {

// Every look at the clock finds an hour gone, so each delay of the door ends at once.
int64_t ClockNs = 0;
int64_t HourlyMonotonic() {
  return ClockNs += int64_t(3600) * 1000000000;
}
void NoSleep(int64_t) {}
int32_t HalfPastTen() {
  return 10 * 3600 + 30 * 60 + 15;
}
const ClockSource NoWaits = {HourlyMonotonic, NoSleep, LocalAt<HalfPastTen>};

const std::string& ScratchDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/tarnlx-fuzz-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) abort();
    std::string path = made;
    static std::string removeAtExit = path;
    atexit([] { fs::remove_all(removeAtExit); });
    return path;
  }();
  return dir;
}

void EmptyScratchDir() {
  for (const fs::directory_entry& entry : fs::directory_iterator(ScratchDir()))
    fs::remove_all(entry.path());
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
  std::string path = ScratchDir() + "/" + name;
  std::ofstream(path, std::ios::binary).write(input.data(), std::streamsize(input.size()));
  return path;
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
    fs::current_path(ScratchDir());
    ConsoleStartHeadless();
    SetClockSource(&NoWaits);
  }
  ~ScratchRun() {
    SetClockSource(nullptr);
    EmptyScratchDir();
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
