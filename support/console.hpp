// The sysop's screen and keyboard. Everything the door shows locally lands in one shadow text
// screen; when the door has a local terminal, ncurses draws that screen there and reads its keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/keys.hpp"
#include "support/screen.hpp"

// Takes the terminal on inFd/outFd when both are terminals; otherwise the console is headless
// (the screen is kept but drawn nowhere, and no key ever comes). TERM unset, unknown or lacking
// what the drawing needs gets a description any ANSI terminal follows, and a line on stderr
// saying so (once the terminal is given back, when stderr is that terminal); a TERM that cannot
// move its cursor (dumb) gets no screen, and a line saying that at once.
// Returns whether a terminal was taken. The terminal is given back by ConsoleStop, at exit, and
// on a crash.
bool ConsoleStart(int inFd = 0, int outFd = 1);
void ConsoleStartHeadless();
// True when the terminal on fd was made for this program by whatever started it, not handed down
// from a sysop's session: it is not the program's controlling terminal, or it is and the program
// runs in its session leader's process group, as after a host's forkpty, login_tty or setsid
// with TIOCSCTTY (a shell with job control always starts a program in a group of its own).
bool TerminalMadeForProgram(int fd);
// Gives the terminal back with the last screen left readable on it.
void ConsoleStop();
// Rows 1-23 of the screen as UTF-8 text lines ending in CR LF, without the blank rows above and
// below and the blanks at line ends: what the sysop's terminal keeps of the last screen.
std::string LastScreenText(const TextScreen& screen);
bool ConsoleHasTerminal();
// Gives the terminal back in the mode it had before the door took it (for the sysop's shell),
// and takes it again in the door's mode, repainted. Suspend is false when there is no terminal.
bool ConsoleSuspend();
void ConsoleResume();
// The descriptors of the sysop's terminal, -1 when headless.
int ConsoleInputFd();
int ConsoleOutputFd();

// The shadow screen. Cell operations go straight to it (screen.hpp); ConsoleRefresh draws them.
TextScreen& ConsoleScreen();
// Writes bytes through the ANSI console driver, as the door's local copy of its output.
void ConsoleWrite(std::string_view bytes);
// Sounds the local terminal's bell (nothing when headless).
void ConsoleBell();
// Sends the cells changed since the last drawing to the terminal, in one write.
void ConsoleRefresh();
// The same, at most once a frame: a drawing due sooner than a frame after the last one waits.
// Returns the milliseconds until that waiting drawing is due, or -1 when none waits.
int ConsoleRefreshPaced();

// The next local key without waiting: empty when none, one character for an ordinary key, or
// character 0 and the scan code for an extended key. Enter is 13, Esc 27, Backspace 8.
std::string ConsoleReadKey();
// True when a local key is ready to be read.
bool ConsoleKeyWaiting();
// The 16-bit code of a key text: first character + 256 x second (0 for an empty text).
int16_t KeyCode(std::string_view keyText);

// The descriptor to poll for local keys (-1 when headless or gone), and the end of it when the
// sysop's terminal went away.
int ConsoleKeyFd();
void ConsoleKeyboardLost();

// Draws text in 8 x 8 block letters made of the fill text's first character (a full block when
// it is empty) at row, column (1-based) on the local screen; cells of clear bits are untouched.
void BlockLetters(std::string_view text, std::string_view fill, int16_t row, int16_t column,
                  int16_t attribute);

struct ScreenPosition {
  int16_t Row;
  int16_t Column;
};
// Blanks the cell left of the local cursor (the last of the row above at column 1) and returns
// its position, 1-based.
ScreenPosition LocalBackspace();

// Foregrounds 16-31 set the blink bit: foreground 31 on background 4 gives 207.
int16_t PackAttribute(int16_t foreground, int16_t background);
void UnpackAttribute(int16_t attribute, int16_t& foreground, int16_t& background);

// Copies the 2000 cells of the local screen; page and fast are accepted and have no effect.
void CopyTextScreen(uint16_t (&destination)[2000], int16_t page, int16_t fast);
