// What the files of the door's display share among themselves; nothing outside door/display/
// sees it.
#pragma once

#include <cstdint>

namespace display {

// The caller's text rows and columns: rows 24-25 are the sysop's status lines.
constexpr int16_t LastRow = 23;
constexpr int16_t LastCol = 80;

}  // namespace display
