// What the door asks of DOS itself: its version, and the command interpreter for the sysop.
#pragma once

#include <cstdint>
#include <string>

void DosVersion(int16_t& major, int16_t& minor);

// The shell the sysop's F5 gets when $SHELL names none that can run.
constexpr const char* FallbackShell = "/bin/sh";

// The program the sysop's shell is, and a note for the sysop: why the named shell was passed
// over ("SHELL=bash: not a full path; running /bin/sh"), or, with no program, why none can run.
struct CommandInterpreter {
  std::string Program;
  std::string Note;
};
// Why a path cannot be run as the sysop's shell ("" when it can): it must name an executable
// regular file by its full path.
std::string WhyNoShell(const std::string& path);
// The named shell (nullptr or empty: none named) when it can run, else the fallback.
CommandInterpreter ChooseCommandInterpreter(const char* named, const char* fallback);
// This run's choice: $SHELL, else /bin/sh.
CommandInterpreter FindCommandInterpreter();

// Runs the chosen shell interactively on the terminal given, its note shown there first, and
// waits until the sysop leaves it; a program that will not start gives way to /bin/sh. Only that
// terminal reaches the shell. Returns "" once a shell has run, else why none could start.
std::string RunCommandInterpreter(const CommandInterpreter& shell, int inFd, int outFd);
