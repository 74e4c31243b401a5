// The door run's state: what its parts share while it lasts, in one record.
#pragma once

#include <cstdint>
#include <string>

#include "door/options.hpp"
#include "support/error.hpp"

// The error that ends the run, kept for the report once the terminal is back.
struct RunError {
  bool Pending = false;
  ErrorCode Code = ErrorCode::Internal;
  std::string Subject;
  std::string Reason;  // empty: the code's text says it
  int Line = 0;        // the subject's line at fault, 0 when none is
  bool operator==(const RunError&) const = default;
};

struct DoorRun {
  // The run's command line, read once by main and kept by DoorMain: what DoorStart and DoorExit
  // look at.
  DoorOptions Options;
  // The result of the last DoorInput, and the one-shot suppression of its closing line end.
  std::string InputText;
  bool SkipInputNewLine = false;
  // True when the door's own terminal is the sysop's: only then do the sysop keys give time, a
  // security level, the toggles written back, the chat or the shell. DoorStart decides it.
  bool SysopOwnsTerminal = true;
  // True while the caller's screen holds a screen file's art (frames, a grid) that no text of the
  // door may be drawn over: set by whoever draws it, cleared by DoorCls.
  bool ArtOnScreen = false;
  // Rows 24-25 show the sysop's key help (Home) instead of the status lines.
  bool HelpShown = false;
  // The sysop's chat (F10) is on.
  bool ChatActive = false;
  // The caller's security level when the door started: shown beside the current one.
  int32_t EntrySecurityLevel = 0;
  // The error that ends the run (TakeEndingError).
  RunError EndingError;
  bool RunEnding = false;  // an exit has begun: the send watch must not start another
  // True once the terminal query has found a UTF-8 terminal (/DETECT).
  bool CallerOnUtf8 = false;
  // True when the door's terminal was made for it by the host (TerminalMadeForProgram): never
  // the sysop's console, whatever the drop file says.
  bool HostMadeTerminal = false;
  // What DoorMain returns: 0, or 2 for a run that could not start for want of a terminal.
  int ExitStatus = 0;
};
// The one run of the program.
extern DoorRun Door;
