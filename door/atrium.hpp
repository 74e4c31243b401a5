// The door run: start-up and the caller's line, field input, the watches, terminal detection,
// file display and pauses, the sysop's keys with chat and shell, and the end of the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/options.hpp"
#include "door/run.hpp"
#include "support/error.hpp"

constexpr int32_t InactivityLimit = 300;

// Reads the command line, TARNLX.CFG and the drop file into Caller, and opens the caller's line.
void DoorStart();
// Says goodbye ("Y") or not, writes the drop file back for the BBS and ends the run.
[[noreturn]] void DoorExit(std::string_view answer);
// What the game keeps of the run however it ends (the caller's points): DoorExit runs it once,
// first, before the goodbye and the drop file, on every way out it takes (the game's own end, a
// hang-up, the time-outs, F8). It must neither wait for the caller nor end the run.
void DoorSetExitSave(void (*save)());

// One question of DoorInput: the field's length (0 unlimited), the seconds it waits before it
// gives "-1" (0 for ever), the field's colours, whether it ends by itself when full, the prompt
// and its colours and place (row and column 0 keep the tracked position), and whether typed
// characters echo. Calls name what they set; everything else is 0.
// A question that shows a clock names what draws it (EachSecond, run at each whole second of the
// wait, after the wait's own checks); one that lets Backspace on its empty field take back an
// earlier answer sets BackspaceEnds, and then gets Door.InputText "\b".
struct InputField {
  int16_t MaxLength = 0;
  int32_t Timeout = 0;
  int16_t FieldFore = 0, FieldBack = 0, EndWhenFull = 0;
  std::string_view Prompt = "";
  int16_t PromptFore = 0, PromptBack = 0, Row = 0, Column = 0, Echo = 0;
  void (*EachSecond)() = nullptr;
  int16_t BackspaceEnds = 0;
};
// Shows the prompt and reads one field from either keyboard into Door.InputText, running the
// watches and the sysop keys while it waits.
std::string DoorInput(const InputField& field);
// Blanks a question's answer field, so a question asked again in its place shows nothing of the
// refused answer.
void BlankAnswer(const InputField& field);

// Ends the run on 300 s without a key or on the time limit; re-opens an idle line.
void TimeCheck(int32_t& lastActivity);
// What the input loop's watches (TimeCheck, the half-minute status refresh, the carrier) wait for:
// the caller's last key, and the field's start and time-out (0: none).
struct WatchDue {
  int32_t LastActivity = 0;
  int32_t FieldEntry = 0, FieldTimeout = 0;
  bool EachSecond = false;
};
// Milliseconds from now to the first whole second at which a watch may act: the inactivity
// limit, the idle re-open, the field's time-out, the half minute at which the minutes left fall
// under two (and the second after, when the status refresh just did that); with the sysop's
// screen, every half minute (its clock and minutes); a carrier seen only by looking, and
// EachSecond, every second. At most an hour.
int MillisecondsToNextWatch(const WatchDue& due);
// The caller is gone: tells the sysop, writes the drop file back and ends the run.
[[noreturn]] void OnCarrierLost();
// Asks the caller's terminal for its cursor position: an answer means ANSI.
void DetectTerminal();

// Shows a text or screen file on both screens, a page at a time unless it moves the cursor.
void ShowFile(std::string_view name, int16_t pauseAfter, int16_t clearFirst);
// "Press (ENTER) to Continue" on row 23, and waits for Enter.
void PressEnter();
// "Press (ENTER) to Continue or (E) to Exit" between pages; Door.InputText holds the answer.
void ContinueOrExit();

// What a key of the local keyboard does while DoorInput waits (the sysop keys). True when the
// DoorInput that read it must return at once (the end of a chat).
bool SysopKey(int16_t keyCode);
// Switches rows 24-25 between the status lines and the sysop's key help (Home).
void HelpLine();
// The minutes between two minutes of the day, counted across midnight.
int16_t ChatMinutes(int16_t startMinute, int16_t endMinute);
// F10: caller and sysop type to each other until the sysop's Esc; the chat time is given back.
void SysopChat();
// F5: the sysop's shell on the local terminal while the caller waits; nothing when headless.
// Where no shell can run the sysop's status rows say why, and the caller is told nothing.
void SysopShell();
// Seconds on the clock of the day that chats and shells have held the caller since the run
// began, each from its key until the caller's screen is back: time that is not the caller's.
double SysopHoldSeconds();

// Runs a door program on the command line main has read (kept as Door.Options): runs game(), turns
// a DoorError into ErrorTrap, and gives the terminal back however the run ended. Returns the exit
// code: 0, or 2 when the run had no terminal to be played on.
int DoorMain(const DoorOptions& options, void (*game)());
