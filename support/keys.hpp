// The sysop's keyboard as bytes from a terminal turned into the PC's key texts: one character for
// an ordinary key, or character 0 and the scan code for an extended key. Pure: no I/O, so it is
// tested by bytes in, keys out.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "support/utf8.hpp"

// Scan codes of the extended keys the door knows (the key text is character 0, then the code).
enum ScanCode : uint8_t {
  ScanAltQ = 0x10,
  ScanAltN = 0x31,
  ScanAltX = 0x2D,
  ScanF1 = 0x3B,
  ScanF3 = 0x3D,
  ScanF4 = 0x3E,
  ScanF5 = 0x3F,
  ScanF7 = 0x41,
  ScanF8 = 0x42,
  ScanF9 = 0x43,
  ScanF10 = 0x44,
  ScanF11 = 0x85,
  ScanF12 = 0x86,
  ScanHome = 0x47,
  ScanUp = 0x48,
  ScanPageUp = 0x49,
  ScanLeft = 0x4B,
  ScanRight = 0x4D,
  ScanEnd = 0x4F,
  ScanDown = 0x50,
  ScanPageDown = 0x51,
  ScanInsert = 0x52,
  ScanDelete = 0x53,
};

// The key text of an extended key.
std::string ExtendedKey(uint8_t scan);
// The 16-bit code of an extended key's text: character 0, and 256 x the scan code.
constexpr int16_t ExtendedKeyCode(uint8_t scan) {
  return int16_t(scan * 256);
}

// Bytes from a terminal (the sysop's, or the caller's line) on their way to keys. An escape
// sequence split across reads waits here for its end; one the door does not know is dropped whole.
struct KeyDecoder {
  std::map<std::string, std::string, std::less<>> Sequences;  // escape sequence -> key text
  std::string Pending;      // the start of an escape sequence not complete yet
  bool Discarding = false;  // inside a sequence too long to be a key, dropped as it comes
  // The caller's line: bytes outside sequences are keys as they came (the port has already made
  // them the door's characters, and the field reads its Enter pairs and DEL itself), and there
  // are no extended keys: a sequence is a key only where it types a character, and Esc with a
  // printable key at once is the Esc key, then that key (the caller's Esc never eats a letter).
  bool CallerLine = false;
  Utf8Decoder Utf8;
};

// A decoder that knows the sequences of the common emulators: xterm and its kin (VTE, konsole,
// PuTTY in its default, "Linux" and "SCO" modes), the Linux console, rxvt, vt100/vt220 and
// screen/tmux.
KeyDecoder KeyDecoderForEmulators();
// The same sequences for the caller's line: the keypad's characters in application mode are
// kept, every other sequence types nothing; each key is one character.
KeyDecoder KeyDecoderForCallerLine();
// Teaches the decoder one more sequence (from the terminal's own description); a sequence it
// already knows keeps its meaning, since a TERM may be that of another terminal.
void KeyDecoderLearn(KeyDecoder& d, std::string_view sequence, std::string_view keyText);
// Turns bytes into keys, appended to keys. A sequence cut off at the end waits for the next call.
void KeyDecoderFeed(KeyDecoder& d, std::string_view bytes, std::deque<std::string>& keys);
// True while the start of a sequence waits for its end.
bool KeyDecoderWaiting(const KeyDecoder& d);
// No more bytes came in time: what waits is a lone Esc when it is one, else dropped.
void KeyDecoderTimeout(KeyDecoder& d, std::deque<std::string>& keys);
