// The error screens, the error that ends the run, ATRIUM.ERR and the run's error lines.
#include <vector>

#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/run.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/port.hpp"
#include "support/systemlog.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

namespace {

std::string ErrorNumber(int v) {
  return (v >= 0 ? " " : "") + std::to_string(v) + " ";
}

// The cleared screen, the bell and the block letters both error screens begin with.
void ErrorLetters() {
  LocalCls();
  LocalBell();
  BlockLetters("ERROR!", "#", 8, 20, PackAttribute(31, 4));
}

}  // namespace

std::string ErrorLogLine(ErrorLogForm form, ErrorCode code, int16_t location,
                         const std::string& date, const std::string& time) {
  return "Atrium: ERROR # " + ErrorNumber(CodeNumber(code)) +
         (form == ErrorLogForm::Trap ? " in Line" : " AT LINE ") + ErrorNumber(location) + " ON " +
         date + " AT " + time;
}

void AppendErrorLog(const std::string& line) {
  if (AppendLine("ATRIUM.ERR", line + CrLf)) return;
  // A read-only or full directory, or no descriptor left: the BBS's log still gets the line.
  SayErrorLine(line);
}

namespace {

bool LinesHeld = false;
std::vector<std::string> HeldLines;  // for standard error, once the terminals are back

}  // namespace

void SayErrorLine(std::string_view line) {
  std::string shown = LogLineText(line);
  SystemLogError(shown);
  if (LinesHeld)
    HeldLines.push_back(shown);
  else
    WriteStandardError(shown + "\n");
}

void HoldErrorLines() {
  LinesHeld = true;
}

void ReleaseErrorLines() {
  LinesHeld = false;
  for (const std::string& line : HeldLines) WriteStandardError(line + "\n");
  HeldLines.clear();
}

void ShowErrorScreen(std::string_view message) {
  ErrorLetters();
  LocalPrint(message, 15, 0, 20, 20, false);
}

std::string ErrorDetail(const RunError& error) {
  std::string place = ErrorPlace(error.Subject, error.Line);
  if (error.Reason.empty()) return place;
  return place.empty() ? error.Reason : place + ": " + error.Reason;
}

std::string ErrorReport(std::string_view program, const RunError& error) {
  return std::string(program) + ": " +
         ErrorMessage(error.Code, error.Subject, error.Reason, error.Line) + " (error " +
         std::to_string(CodeNumber(error.Code)) + ")";
}

namespace {

std::string ReportingProgram() {
  return Caller.ProgramName.empty() ? "tarnlx" : Trim(Caller.ProgramName);
}

}  // namespace

void SayDoorError(const DoorError& error) {
  SayErrorLine(ErrorReport(ReportingProgram(),
                           {true, error.Code, error.Subject, DoorReason(error), error.Line}));
}

void TakeEndingError(ErrorCode code, std::string_view subject, std::string_view reason, int line) {
  // The name as it is on disk where it exists: the drop file's path comes upper-cased.
  const RunError error = {true, code, subject.empty() ? "" : ResolveDosName(subject),
                          std::string(reason), line};
  if (error == Door.EndingError) return;
  Door.EndingError = error;
  // A line held by XOFF takes what it can from now on: the error's pauses and the close never
  // wait on it (the send watch would end the run a second time, unlogged).
  PortDropUndeliverable();
  SayErrorLine(ErrorReport(ReportingProgram(), Door.EndingError));
  // Nobody sees the error screen: the report first, on a terminal given back, then the pauses.
  if (!ConsoleHasTerminal()) PortClose(ReleaseErrorLines);
}

void ErrorTrap(int16_t location, ErrorCode code, std::string_view subject, std::string_view reason,
               int line) {
  TakeEndingError(code, subject, reason, line);
  std::string text = ErrorText(code);
  ErrorLetters();
  LocalPrint(text, 28, 0, 20, 20, false);
  LocalPrint("  Aborting.......", 15, 0, 0, 0, true);
  std::string detail = ErrorDetail(Door.EndingError);
  if (!detail.empty()) LocalPrint(detail, 15, 0, 22, 1, false);
  // Logged before the pause: a run killed in it still leaves its line, and a line that goes to a
  // host's terminal instead is followed by the pause before the door exits and the host stops
  // reading.
  AppendErrorLog(ErrorLogLine(ErrorLogForm::Trap, code, location, DateText(), TimeText()));
  DelaySecondsOrKey(2);
  throw RunEnded{};
}
