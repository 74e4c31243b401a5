// The door run: start-up, field input, the watches, file display and pauses, and the exit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The result of the last DoorInput, and the one-shot suppression of its closing line end.
extern std::string InputText;
extern int16_t SkipInputNewLine;
// The command line as one text, upper-cased: what DoorStart and DoorExit look at.
extern std::string DoorCommandLine;

constexpr int32_t InactivityLimit = 300;

// Thrown by DoorExit and ErrorTrap once their work is done: it unwinds to main, so files are
// closed and the terminal restored, and the program ends with exit code 0.
struct RunEnded {};

void DoorStart();
[[noreturn]] void DoorExit(std::string_view answer);

std::string DoorInput(int16_t maxLength, int32_t timeout, int16_t fieldFore, int16_t fieldBack,
                      int16_t endWhenFull, std::string_view prompt, int16_t promptFore,
                      int16_t promptBack, int16_t row, int16_t column, int16_t echo);

void TimeCheck(int32_t& lastActivity);
[[noreturn]] void OnCarrierLost();
void DetectTerminal();

void ShowFile(std::string_view name, int16_t pauseAfter, int16_t clearFirst);
void PressEnter();
void ContinueOrExit();

// What a key of the local keyboard does while DoorInput waits (the sysop keys). True when the
// DoorInput that read it must return at once (the end of a chat).
bool SysopKey(int16_t keyCode);

// Runs a door program: joins and upper-cases the command line, runs game(), turns a DoorError
// into ErrorTrap, and gives the terminal back however the run ended. Returns the exit code, 0.
int DoorMain(int argc, char** argv, void (*game)());
