// The 8 x 8 font that block letters are drawn from.
#pragma once

#include <cstdint>

// One glyph per code 0 to 127, 8 rows each, top row first, most significant bit leftmost.
// Codes 0 to 31 and 127 are blank.
extern const uint8_t Font8x8[128][8];
