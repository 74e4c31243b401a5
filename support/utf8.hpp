// A caller on a UTF-8 terminal: the door's code page 437 bytes go out as their Unicode
// characters, and what the caller types in UTF-8 comes in as code page 437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A character being received, when its first bytes came in an earlier read.
struct Utf8Decoder {
  char32_t Code = 0;
  char32_t Least = 0;   // the smallest character its length may carry: shorter forms are invalid
  uint8_t Missing = 0;  // continuation bytes still to come
};

// Appends one character of the Basic Multilingual Plane in UTF-8.
void AppendUtf8(std::string& out, char32_t ch);
// The door's bytes for a UTF-8 terminal: the controls a terminal acts on (NUL, BEL, BS, TAB, LF,
// FF, CR, ESC) and plain ASCII as they are, every other byte as its glyph's UTF-8 form.
std::string Utf8FromCp437(std::string_view cp437);
// The caller's UTF-8 as code page 437, appended to `cp437`. ASCII passes as it is; a character
// with no code page 437 form, or whose form is a control code, is dropped, and so are invalid
// bytes; a character split across calls is completed by the next.
void Cp437FromUtf8(Utf8Decoder& d, std::string_view utf8, std::string& cp437);
