// The error that ends a run through the door's error trap.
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
