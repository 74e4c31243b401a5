// The display, a file per concern under door/display/: the caller's output (colours, text on both
// screens, clearing), the sysop's status lines and local screen, the error screens and lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/run.hpp"
#include "support/error.hpp"
#include "support/screen.hpp"

// The two ANSI pieces of a colour pair: EscChar "[i;3f;" and "4bm".
struct AnsiPieces {
  std::string Fore;
  std::string Back;
};
AnsiPieces AnsiColor(int16_t fore, int16_t back);

// How DoorPrint shows a text: colours, blink, a bell after it, the place (row and column 0 keep
// the tracked position), a line end after it, centring, case (1 upper, -1 lower) and whether
// colour-code characters mark spans. Calls name what they set; everything else is 0.
struct PrintStyle {
  int16_t Fore = 0, Back = 0, Blink = 0, Bell = 0, Row = 0, Column = 0, NewLine = 0, Centre = 0,
          CaseMode = 0, ColourCodes = 0;
};
// Prints text to the caller and the local screen as the style says.
void DoorPrint(std::string_view text, const PrintStyle& style);
// The coloured and the plain form of a text, colour-code spans applied: what DoorPrint sends
// to a colour caller and to any other.
struct PrintedText {
  std::string Coloured;
  std::string Plain;
};
PrintedText ColourText(std::string_view text, int16_t fore, int16_t back, int16_t blink,
                       int16_t colourCodes);

// Sends bytes to the caller, then lets a carrier loss noticed on the way end the run.
void SendToCaller(std::string_view bytes);
// Sends bytes to the caller; in a local run, which has none, only the copy below takes them.
void ToCaller(std::string_view bytes);
// The caller's screen as the door's cells, kept from the bytes sent whether or not the sysop's
// display is on: what a chat or a shell puts back while the local screen is blank.
const TextScreen& CallerScreenCopy();
// The sysop's cursor at a 1-based row and column.
void SetLocalCursor(int row, int column);

// Clears both screens in the background given and homes the cursor on every terminal.
void DoorCls(int16_t back);
// A notice of the door's own (the goodbye, a time-out, the sysop's shell) starts on a clear
// screen where art is shown, so it is never drawn over a frame.
void ClearArtForNotice();
// Ends count lines on both screens; the tracked cursor stays on rows 1-23, column 1.
void DoorNewLines(int16_t count);

// Sysop status lines on rows 24-25, and the time bookkeeping behind them.
void StatusLine();
// The time bookkeeping alone: minutes in the door, in the call and remaining, as of now.
void UpdateTimeFields();
// The minutes left as UpdateTimeFields would count them at a second of the day (not clamped).
int MinutesRemainingAt(int32_t secondOfDay);
// Draws the sysop's key help on rows 24-25: the node, then the two rows' texts.
void ShowKeyHelp(std::string_view keysRow, std::string_view functionKeysRow);
// The sysop's F9: the local screen blanked and left alone (the caller sees no change), or back
// whole, painted from the door's copy of the caller's screen, with fresh status lines.
void ToggleLocalDisplay();

// The sysop's screen alone (the caller sees none of it): a text at row, column (0 keeps the
// local cursor) in a colour pair, a cleared screen, the bell.
void LocalPrint(std::string_view text, int16_t fore, int16_t back, int16_t row, int16_t column,
                bool newLine);
// Clears the sysop's whole screen and homes its cursor.
void LocalCls();
// Sounds the sysop's bell.
void LocalBell();

// The big "ERROR!" over a message on row 20, the way the sysop sees a run that cannot go on.
void ShowErrorScreen(std::string_view message);
// Shows the error on the local screen, logs it to ATRIUM.ERR and ends the run. Subject names
// the file or setting at fault, line its line where that is known, and reason what is wrong
// where the code's text says too little (row 22, and the report on standard error; empty when
// none). Row 20 shows the code's text whatever the reason. The error is taken (TakeEndingError)
// and logged before the pause.
[[noreturn]] void ErrorTrap(int16_t location, ErrorCode code, std::string_view subject = "",
                            std::string_view reason = "", int line = 0);
// Takes the error that ends the run as Door.EndingError and reports it (SayErrorLine) before any of
// its pauses: where no sysop's screen shows the error, the report is all anyone sees of it, so
// the caller's line is given back and the report goes to standard error at once. From here on
// nothing waits for a caller's line that takes nothing. The same error
// taken again (by the trap, after the pause of the place that found it) is not reported twice.
void TakeEndingError(ErrorCode code, std::string_view subject, std::string_view reason = "",
                     int line = 0);
// What was at fault and why, as row 22 shows it: "TARNLX.CFG: fewer than 4 lines",
// "/bbs/DOOR32.SYS:2: handle ..."; the subject alone where the code's text is the reason.
std::string ErrorDetail(const RunError& error);
// The report as people read it: "tarnlx: TARNLX.CFG: file not found (error 53)", or with the
// reason in the code's place: "tarnlx: TARNLX.CFG: fewer than 4 lines (error 62)".
std::string ErrorReport(std::string_view program, const RunError& error);
// Says an error that the run goes on after (a file refused, a save at the end that failed): its
// report, in the program's name, as an error line (SayErrorLine).
void SayDoorError(const DoorError& error);
// A line of ATRIUM.ERR: the trap's form ("in Line") or the exit's form ("AT LINE").
enum class ErrorLogForm { Trap, Exit };
std::string ErrorLogLine(ErrorLogForm form, ErrorCode code, int16_t location,
                         const std::string& date, const std::string& time);
// Appends one line to ATRIUM.ERR in the current directory; where that fails, says it as an
// error line (SayErrorLine).
void AppendErrorLog(const std::string& line);

// The error lines of a run (its report, an ATRIUM.ERR line that could not be written): each goes
// to the system log at once, control bytes shown escaped, and to standard error, where it waits
// while the door holds the terminals (HoldErrorLines) and goes out when they are given back
// (ReleaseErrorLines), so that it is never written into a raw terminal or under a screen.
void SayErrorLine(std::string_view line);
void HoldErrorLines();
void ReleaseErrorLines();
