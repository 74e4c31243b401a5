// The two ways a run unwinds to main: an error for the door's error trap, and the end of a run.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// An error the door layer does not handle itself: it carries the DOS-style error code (68 device
// unavailable, 53 file not found, ...) and the location code of the place that raised it, and
// unwinds to the error trap, which logs it and ends the run.
struct DoorError : std::runtime_error {
  int16_t Code;
  int16_t Location;
  DoorError(int16_t code, int16_t location, const std::string& what)
      : std::runtime_error(what), Code(code), Location(location) {}
};

// Thrown by DoorExit and ErrorTrap once their work is done: it unwinds to main, so files are
// closed and the terminal restored, and the program ends with exit code 0.
struct RunEnded {};
