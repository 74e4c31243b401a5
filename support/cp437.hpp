// Code page 437, the PC's character set, and its Unicode glyphs.
#pragma once

#include <cstdint>

// The glyph the PC shows for each of the 256 codes; 0 shows as a blank.
extern const char32_t Cp437ToUnicode[256];

// The code page 437 code that shows as the given character, or -1 when there is none.
int UnicodeToCp437(char32_t ch);
