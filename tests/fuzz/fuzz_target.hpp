// The fuzz targets: one entry per reader, each fed arbitrary bytes. A target is one file here,
// tests/fuzz/fuzz_<name>.cpp, holding one TARNLX_FUZZ_TARGET(<name>) and a "// Seeds:" line of the
// fixture globs its corpus starts from. Each file builds as its own libFuzzer program, and the
// unit tests feed every input kept under tests/fixtures/fuzz/<name>/ to the same entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

using FuzzEntry = void (*)(std::string_view input);

struct FuzzTarget {
  std::string Name;
  FuzzEntry Entry;
};

// Every target linked into this program, in no particular order.
std::vector<FuzzTarget>& FuzzTargets();
bool RegisterFuzzTarget(const char* name, FuzzEntry entry);

// Runs one input through a target the way the door would meet it: in a scratch directory of its
// own (the current directory meanwhile), with the headless console and a clock that never waits.
// The door's orderly ends (DoorError, RunEnded) are caught; anything else escapes as a fault.
void RunFuzzInput(const FuzzTarget& target, std::string_view input);

// Writes the input as a file of the scratch directory and returns its full path.
std::string PutScratchFile(const std::string& name, std::string_view input);
// Reads the drop file at DropFilePath by its name, as start-up reads it before it holds the
// host's figures. With /FD, as a host that runs the door on stdio gives it, a DOOR32.SYS names no
// line of the fuzzing process to be looked for.
void FuzzReadDropFile();

// A failed check inside a target: the input broke something the door relies on.
struct FuzzCheckFailed {
  std::string What;
};
void FuzzCheck(bool holds, const char* what);
// True when a text holds no control character (0-31, 127).
bool FuzzPrintable(const std::string& text);

#define TARNLX_FUZZ_TARGET(name)                             \
  static void FuzzEntry_##name(std::string_view input);      \
  [[maybe_unused]] static const bool FuzzRegistered_##name = \
      RegisterFuzzTarget(#name, FuzzEntry_##name);           \
  static void FuzzEntry_##name(std::string_view input)
