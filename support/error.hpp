// The two ways a run unwinds to main: an error for the door's error trap, and the end of a run.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// An error the door layer does not handle itself: it carries the DOS-style error code (68 device
// unavailable, 53 file not found, ...) and the location code of the place that raised it, and
// unwinds to the error trap, which logs it and ends the run. Subject names the file or setting
// at fault, for the sysop's report (empty when there is none); Line is the file's line at fault
// (0 when none is), and Reason says what is wrong where the code's text says too little (empty:
// the code's text says it).
struct DoorError : std::runtime_error {
  int16_t Code;
  int16_t Location;
  std::string Subject;
  std::string Reason;
  int Line = 0;
  DoorError(int16_t code, int16_t location, const std::string& what,
            const std::string& subject = "")
      : std::runtime_error(what), Code(code), Location(location), Subject(subject) {}
};

// The error of a file, or of one of its lines, that says what is wrong in words:
// "TARNLX.CFG: fewer than 4 lines", "DOOR32.SYS:2: handle ...".
inline DoorError ErrorWithReason(int16_t code, int16_t location, const std::string& file, int line,
                                 const std::string& reason) {
  std::string where = line > 0 ? file + ":" + std::to_string(line) : file;
  DoorError error(code, location, where + ": " + reason, file);
  error.Reason = reason;
  error.Line = line;
  return error;
}

// Thrown by DoorExit and ErrorTrap once their work is done: it unwinds to main, so files are
// closed and the terminal restored, and the program ends with exit code 0.
struct RunEnded {};
