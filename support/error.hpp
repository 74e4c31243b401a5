// The two ways a run unwinds to main: an error for the door's error trap, and the end of a run.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// An error the door layer does not handle itself: it carries the DOS-style error code (68 device
// unavailable, 53 file not found, ...) and the location code of the place that raised it, and
// unwinds to the error trap, which logs it and ends the run. Subject names the file or setting
// at fault, for the sysop's report (empty when there is none).
struct DoorError : std::runtime_error {
  int16_t Code;
  int16_t Location;
  std::string Subject;
  DoorError(int16_t code, int16_t location, const std::string& what,
            const std::string& subject = "")
      : std::runtime_error(what), Code(code), Location(location), Subject(subject) {}
};

// Thrown by DoorExit and ErrorTrap once their work is done: it unwinds to main, so files are
// closed and the terminal restored, and the program ends with exit code 0.
struct RunEnded {};
