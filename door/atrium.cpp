#include "door/atrium.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>
#include <set>
#include <vector>

#include "door/caller.hpp"
#include "door/clreol.hpp"
#include "door/display.hpp"
#include "door/getsys.hpp"
#include "door/putsys.hpp"
#include "door/scrsave.hpp"
#include "support/console.hpp"
#include "support/dos.hpp"
#include "support/error.hpp"
#include "support/port.hpp"
#include "support/signals.hpp"

std::string InputText;
int16_t SkipInputNewLine = 0;
DoorOptions Options;

namespace {

// Location codes of the places that raise errors of their own.
constexpr int16_t PortLocation = 14;
constexpr int16_t ShowFileLocation = 90;
constexpr int16_t FossilAnswer = 6484;
constexpr size_t MaxWrapLines = 20;
constexpr int TicksPerSecondUnit = 18;
constexpr int32_t SecondsPerDay = 86400;

bool RunEnding = false;      // an exit has begun: the send watch must not start another
bool LastByteWasCr = false;  // the caller's last byte: an LF or NUL right after it is its Enter's

// True when the door was started without a stdin or stdout: /FD then has no caller.
bool StdioClosedAtStart = false;
// True once the terminal query has found a UTF-8 terminal (/DETECT).
bool CallerOnUtf8 = false;
// The descriptors open when the program started: a drop file may name only one of these as the
// caller's line, never one the door opened itself. Not known (empty) when /proc cannot be read.
std::set<int> InheritedDescriptors;

bool Holds(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

void SetLocalModeValues() {
  CallerRecord& c = Caller;
  c.FullName = c.FirstName = "SysOp";
  c.MinutesLeft = 999;
  c.TimesOn = 1;
  c.BbsName = "Local";
  c.ComPort = 1;
  c.IsSysop = 1;
  c.LocalMode = 1;
  c.NodeNumber = 1;
  c.LocalDisplay = -1;
  c.LogonTime = ClockHhMm();
  c.LogonMinute = MinuteOfText(c.LogonTime);
  std::string date = DateText();  // MM-DD-YYYY
  c.LastCallDate = date.substr(0, 2) + date.substr(3, 2) + date.substr(8, 2);
  c.ConnectRate = c.LockedRate = "LOCAL";
  c.AnsiTerminal = c.AnsiGraphics = -1;
}

}  // namespace

namespace {

// The sysop's terminal is back by now, so the line stays where it can be read.
void ReportEndingError(std::string_view path) {
  std::string program = Caller.ProgramName;
  if (program.empty()) program = path.substr(LastSeparator(path) + 1);
  std::string line = ErrorReport(program, EndingError) + "\n";
  [[maybe_unused]] ssize_t n = write(STDERR_FILENO, line.data(), line.size());
}

[[noreturn]] void NoConfigurationFile() {
  ShowErrorScreen("No Configuration file has been specified!");
  DelaySeconds(3);
  throw RunEnded{};
}

[[noreturn]] void FossilNotAnswering() {
  DoorCls(0);
  DoorPrint("Fossil driver not initialized!",
            {.Fore = 12, .Blink = 1, .Row = 10, .NewLine = 1, .Centre = 1});
  DelaySeconds(5);
  DoorExit("Y");
}

// Looks at stdin and stdout before the door opens anything, since a closed one would be taken by
// the first descriptor opened (the wake-up pipe), and /FD would then wait on that. Every closed
// standard descriptor gets /dev/null, so no file the door opens later becomes one.
void TakeStandardDescriptors() {
  StdioClosedAtStart = fcntl(0, F_GETFD) < 0 || fcntl(1, F_GETFD) < 0;
  InheritedDescriptors.clear();
  if (DIR* open = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(open))
      if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(open))
        InheritedDescriptors.insert(std::atoi(entry->d_name));
    closedir(open);
  }
  for (int fd = 0; fd < 3; ++fd)
    if (fcntl(fd, F_GETFD) < 0) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) close(null);
    }
}

void WatchStalledSend(int32_t stalledSeconds);

void OpenCallerPort() {
  CallerRecord& c = Caller;
  try {
    if (c.UseFossil == 1) {
      // Any port number opens stdin/stdout; the drop file may name COM0:.
      if (!StdioClosedAtStart)
        PortOpen(std::max<int16_t>(c.ComPort, 1), c.FossilStatus, 0, 0, 0, 3, 1);
      if (c.FossilStatus != FossilAnswer) FossilNotAnswering();
    } else {
      if (!c.PortDevice.empty()) PortNameDevice(c.ComPort, c.PortDevice);
      PortOpen(c.ComPort, c.PortIrq, 0, 0, 0, 3, 0);
    }
  } catch (const DoorError& e) {
    throw DoorError(e.Code, PortLocation, e.what(), e.Subject);
  }
  PortSetTelnet(Options.Telnet);
  PortSetUtf8(Options.Utf8 || CallerOnUtf8);
  PortSetCarrierHandler(OnCarrierLost);
  PortEnableCarrierEvent(true);
  PortSetSendWaitHandler(WatchStalledSend);
  RunEnding = false;
}

// Goodbye lines for a terminal without ANSI: centred by leading blanks, on the width the text has
// without its colour codes.
std::string Padded(const std::string& text, const std::string& measured) {
  int width = int(std::min<size_t>(measured.size(), 78));
  int twice = 80 - width;  // blanks x 2; a half rounds to the even number
  int blanks = twice / 2;
  if (twice % 2 != 0 && blanks % 2 != 0) ++blanks;
  return std::string(size_t(blanks), ' ') + text;
}

void ShowGoodbye() {
  const CallerRecord& c = Caller;
  bool ansi = c.AnsiTerminal == -1;
  std::string thanks = "Thank you for using ^" + c.ProgramTitle + "^";
  std::string reloads = "Please wait while |" + Trim(c.BbsName) + "| reloads.";
  if (!ansi) {
    thanks = Padded(thanks, "Thank YOU FOR USING " + c.ProgramTitle);
    reloads = Padded(reloads, "PLEASE WAIT WHILE " + c.BbsName + " RELOADS.");
  }
  int16_t centre = ansi ? 1 : 0;
  DoorNewLines(1);
  DoorPrint(thanks, {.Fore = 14, .NewLine = 1, .Centre = centre, .ColourCodes = 1});
  DoorNewLines(1);
  DoorPrint(reloads, {.Fore = 11, .Centre = centre, .ColourCodes = 1});
  DoorPrint(" ", {.Fore = 15, .NewLine = 1});
}

void ReopenPort() {
  PortEnableCarrierEvent(false);
  PortCloseForReopen();  // the line stays raw: the BBS's mode comes back only at the end
  DelaySeconds(2);
  OpenCallerPort();
  if (PortCarrierLost() != 0) OnCarrierLost();
}

// One field being typed: the state DoorInput keeps for one call.
struct Field {
  int16_t MaxLength, Fore, Back, EndWhenFull, Echo;
  int16_t EntryCol;
  std::vector<std::string> WrapLines;
  size_t WrappedLength = 0;
};

size_t FieldLength(const Field& f) {
  return InputText.size() + f.WrappedLength;
}

void RecountWrapped(Field& f) {
  f.WrappedLength = 0;
  for (const std::string& line : f.WrapLines) f.WrappedLength += line.size();
}

void FieldBackspace(Field& f) {
  CallerRecord& c = Caller;
  if (!InputText.empty()) {
    if (c.LocalDisplay == -1) LocalBackspace();
    if (c.LocalMode == 0) SendToCaller(BackspaceChar + SpaceChar + BackspaceChar);
    if (c.CursorCol > 1) {
      --c.CursorCol;
    } else if (c.CursorRow > 1) {
      --c.CursorRow;
      c.CursorCol = 80;
    }
    InputText.pop_back();
    SetLocalCursor(c.CursorRow, c.CursorCol);
  }
  if (InputText.empty() && !f.WrapLines.empty()) {
    InputText = f.WrapLines.back();
    f.WrapLines.pop_back();
    c.CursorRow = int16_t(std::max(1, c.CursorRow - 1));
    size_t column = InputText.size() + (f.WrapLines.empty() ? size_t(f.EntryCol) : 1);
    c.CursorCol = int16_t(std::min<size_t>(column, 80));
    DoorPrint("", {.Fore = 15, .Row = c.CursorRow, .Column = c.CursorCol});
    RecountWrapped(f);
  }
}

// Moves the word being typed at the end of the line to the next line. False when the field holds
// all the lines it can: the field then ends as for Enter.
bool WordWrap(Field& f) {
  CallerRecord& c = Caller;
  size_t j = InputText.rfind(' ');
  if (c.CursorCol < 80 || j == std::string::npos) return true;
  if (f.WrapLines.size() == MaxWrapLines) return false;
  std::string word = InputText.substr(j + 1);
  f.WrapLines.push_back(InputText.substr(0, j + 1));
  f.WrappedLength += j + 1;
  c.CursorCol = int16_t(c.CursorCol - int(word.size()));
  DoorPrint(
      std::string(word.size(), ' '),
      {.Fore = f.Fore, .Back = f.Back, .Row = c.CursorRow, .Column = c.CursorCol, .NewLine = 1});
  DoorPrint(word, {.Fore = f.Fore, .Back = f.Back, .Row = c.CursorRow, .Column = c.CursorCol});
  InputText = word;
  return true;
}

enum class KeyResult { Continue, EndField };

// A printable character from either side.
KeyResult FieldCharacter(Field& f, char typed) {
  CallerRecord& c = Caller;
  if (uint8_t(typed) > 127) return KeyResult::Continue;
  c.LastActivity = SecondOfDay();
  if (f.MaxLength > 0 && FieldLength(f) == size_t(f.MaxLength) && f.EndWhenFull == 0) {
    DoorPrint("", {.Fore = 15, .Bell = 1});  // the bell: the field is full
    return KeyResult::Continue;
  }
  if (f.Echo == 1) DoorPrint(std::string(1, typed), {.Fore = f.Fore, .Back = f.Back});
  InputText += typed;
  if (!WordWrap(f)) return KeyResult::EndField;
  if (f.MaxLength > 0 && FieldLength(f) >= size_t(f.MaxLength) && f.EndWhenFull == 1)
    return KeyResult::EndField;
  return KeyResult::Continue;
}

// Refreshes the status lines once in each half minute of the clock.
void StatusRefresh(bool& mark) {
  int32_t now = SecondOfDay();
  if (now % 30 != 0) {
    mark = false;
  } else if (!mark) {
    StatusLine();
    mark = true;
  }
}

// Seconds from `since` to now on the clock of the day, counted across midnight.
int32_t SecondsSince(int32_t since) {
  return ((SecondOfDay() - since) % SecondsPerDay + SecondsPerDay) % SecondsPerDay;
}

[[noreturn]] void KeyboardTimeout() {
  RunEnding = true;
  DoorNewLines(2);
  std::string text = "Keyboard timeout after " + std::to_string(InactivityLimit / 60) + "." +
                     std::to_string(InactivityLimit % 60 * 100 / 60) + " minutes . . .";
  DoorPrint(text, {.Fore = 12, .Bell = 1, .NewLine = 1, .Centre = 1});
  DelaySeconds(3);
  DoorExit("Y");
}

[[noreturn]] void TimeExpired() {
  RunEnding = true;
  DoorNewLines(1);
  DoorPrint("Sorry, but your time has expired!",
            {.Fore = 12, .Bell = 1, .NewLine = 1, .Centre = 1});
  DoorExit("Y");
}

// The watches while a send waits for a line that takes nothing (XOFF, or a caller who stopped
// reading): the time limit, the caller's idle time, and the output held for as long as the
// inactivity limit. The run's last words then take what the line accepts and never wait.
void WatchStalledSend(int32_t stalledSeconds) {
  CallerRecord& c = Caller;
  static bool refreshMark = false;
  StatusRefresh(refreshMark);  // keeps MinutesRemaining current
  if (c.LastActivity < 1) c.LastActivity = SecondOfDay();
  bool idle = stalledSeconds > InactivityLimit || SecondsSince(c.LastActivity) > InactivityLimit;
  if (!idle && c.MinutesRemaining >= 2) return;
  PortDropUndeliverable();
  if (RunEnding) return;
  if (idle) KeyboardTimeout();
  TimeExpired();
}

// The sysop keys' codes: character 0 and the PC scan code, or Esc.
constexpr int16_t KeyUp = 18432, KeyDown = 20480, KeyLeft = 19200, KeyRight = 19712,
                  KeyHome = 18176, KeyF3 = 15616, KeyF4 = 15872, KeyF5 = 16128, KeyF7 = 16640,
                  KeyF8 = 16896, KeyF9 = 17152, KeyF10 = 17408, KeyAltX = 11520, KeyAltN = 12544,
                  KeyEsc = 27;

// Up and Down: more time is a lower MinutesAdjust; it stops at the ends of its 16 bits.
void AdjustMinutes(int minutes) {
  Caller.MinutesAdjust = int16_t(std::clamp(Caller.MinutesAdjust + minutes, -32768, 32767));
  StatusLine();
}

void ChangeLevel(int32_t step) {
  Caller.SecurityLevel += step;
  StatusLine();
}

// F3, F4, F7: the flag flipped, and the key help shown with its new value.
void FlipToggle(int16_t& flag) {
  flag = flag == -1 ? 0 : -1;
  HelpShown = 0;
  HelpLine();
}

// Alt-X and Alt-N: PCBoard's mark of what the BBS does after the door.
void FlipSysopNext(const char* mark) {
  CallerRecord& c = Caller;
  if (c.DropFileType == DropPcboardSys || c.DropFileType == DropUsersSys)
    c.SysopNext = c.SysopNext == mark ? " " : mark;
  if (c.LocalDisplay == -1) StatusLine();
}

// The caller's key, 0 for none: LF alone is Enter too, and the LF or NUL of a CR LF or CR NUL
// pair is dropped, even when it comes in a later read.
char ReadRemoteKey() {
  CallerRecord& c = Caller;
  if (c.LocalMode != 0 || PortCharReady() == 0) return 0;
  char key = char(PortReadChar());
  c.LastActivity = SecondOfDay();  // any key of the caller's, Enter and backspace too
  bool pairEnd = LastByteWasCr && (key == '\n' || key == '\0');
  LastByteWasCr = key == '\r';
  if (pairEnd) return 0;
  if (key == '\n') return '\r';
  if (key == 127) return 8;  // most terminals' Backspace key sends DEL
  if (c.UseFossil == 1 && key == '*') return 0;
  return key;
}

// The caller's answer to the cursor-position query, ESC [ row ; column R, as far as it came.
struct CursorReply {
  bool Bracket = false, Complete = false, InColumn = false;
  int Row = 0, Col = 0;
};

void FeedCursorReply(CursorReply& r, char ch) {
  if (ch == '[') {
    r = CursorReply{};
    r.Bracket = true;
  } else if (r.Bracket && !r.Complete && ch >= '0' && ch <= '9') {
    int& n = r.InColumn ? r.Col : r.Row;
    n = std::min(n * 10 + (ch - '0'), 9999);
  } else if (r.Bracket && ch == ';') {
    r.InColumn = true;
  } else if (r.Bracket && ch == 'R') {
    r.Complete = true;
  }
}

// Sends the query and waits about 2 seconds for the reply; a whole reply ends the wait at once.
CursorReply AskCursor() {
  SendToCaller(EscChar + "[6n");
  CursorReply reply;
  int64_t end = TickCount() + 2 * TicksPerSecondUnit;
  while (!reply.Complete && TickCount() < end) {
    WaitForInput(std::min<int>(MillisecondsToNextSecond(), 100), false);
    while (!reply.Complete && PortCharReady() != 0) FeedCursorReply(reply, char(PortReadChar()));
    PortRunCarrierEvent();
  }
  return reply;
}

// One character of three bytes in UTF-8 (U+2820, a braille cell): a UTF-8 terminal shows one,
// a byte terminal three. None of its bytes is a C1 control a Latin-1 terminal would act on.
const std::string Utf8Probe = "\xe2\xa0\xa0";

// Sends the probe and asks again: a cursor one column on is a UTF-8 terminal. The probe's cells
// are blanked and the cursor put back.
void ProbeUtf8(const CursorReply& before) {
  SendToCaller(Utf8Probe);
  CursorReply after = AskCursor();
  int moved = after.Complete && after.Row == before.Row ? after.Col - before.Col : 0;
  CallerOnUtf8 = moved == 1;
  std::string back =
      EscChar + "[" + std::to_string(before.Row) + ";" + std::to_string(before.Col) + "H";
  SendToCaller(back + std::string(CallerOnUtf8 ? 1 : 3, ' ') + back);
  PortPurgeInput();
  if (CallerOnUtf8) PortSetUtf8(true);
}

}  // namespace

int DoorMain(int argc, char** argv, void (*game)()) {
  EndingError = {};
  TakeStandardDescriptors();
  SignalsInstall();  // before anything slow: a hang-up from the first moment on ends the run
  Options = ReadDoorOptions(argc, argv);
  // With the caller on stdin/stdout there is no terminal of the sysop's to draw on.
  if (Options.Fossil)
    ConsoleStartHeadless();
  else
    ConsoleStart(0, 1);
  try {
    try {
      game();
    } catch (const DoorError& e) {
      ErrorTrap(e.Location, e.Code, e.Subject, e.Reason, e.Line);
    } catch (const std::bad_alloc&) {
      ErrorTrap(0, 7);
    } catch (const std::exception&) {
      ErrorTrap(0, 51);
    }
  } catch (const RunEnded&) {
  }
  ConsoleRefresh();  // the last screen, before the line's last output drains
  PortClose();
  ConsoleStop();
  if (EndingError.Pending) ReportEndingError(argc > 0 ? argv[0] : "");
  return 0;
}

void DoorStart() {
  CallerRecord& c = Caller;
  int16_t major = 0, minor = 0;
  DosVersion(major, minor);
  if (major < 3) {
    LocalBell();
    LocalCls();
    LocalPrint("", 15, 0, 0, 0, true);
    LocalPrint("This program requires the use of DOS 3.x and above!!", 15, 0, 0, 0, true);
    LocalBell();
    DelaySeconds(3);
    DoorExit("N");
  }
  c.MinutesAdjust = 0;
  c.StartMinute = int16_t(SecondOfDay() / 60);
  c.LastActivity = SecondOfDay();
  c.CursorRow = c.CursorCol = 1;
  c.PortIrq = Options.Irq;
  if (Options.Fossil) c.UseFossil = 1;
  if (Options.Local) {
    SetLocalModeValues();
  } else {
    std::string configName = Trim(Options.ConfigurationName);
    if (configName.empty()) NoConfigurationFile();
    const Configuration config = ReadConfiguration(configName);
    c.DropFilePath = config.DropFilePath;
    c.BbsName = config.BbsName;
    c.LibraryName = config.LibraryName;
    ReadDropFile(config, Options, InheritedDescriptors);
  }
  if (c.FirstName.empty() && Holds(c.FullName, " "))
    c.FirstName = c.FullName.substr(0, c.FullName.find(' '));
  c.LocalMode = c.ConnectRate == "LOCAL" ? 1 : 0;
  EntrySecurityLevel = c.SecurityLevel;
  StatusLine();
  c.CursorRow = int16_t(ConsoleScreen().Row + 1);
  c.CursorCol = int16_t(ConsoleScreen().Col + 1);
  if (c.LocalMode == 1) return;
  OpenCallerPort();
}

void DoorExit(std::string_view answer) {
  CallerRecord& c = Caller;
  RunEnding = true;
  PortEnableCarrierEvent(false);  // a loss while saying goodbye must not start a second exit
  if (Options.Local) {
    LocalPrint("", 15, 0, 0, 0, true);
    LocalPrint("Returning you to DOS", 15, 0, 0, 0, true);
  } else {
    if (UpperCase(answer) == "Y") ShowGoodbye();
    UpdateTimeFields();  // the status lines' last count may be half a minute old
    WriteDropFileBack();
  }
  ConsoleRefresh();  // the goodbye, before the line's last output drains
  if (c.LocalMode == 0) PortClose();
  throw RunEnded{};
}

std::string DoorInput(const InputField& field) {
  CallerRecord& c = Caller;
  ConsoleScreen().CursorVisible = c.LocalDisplay == -1;  // a blanked screen shows no cursor
  InputText.clear();
  // LastActivity is the caller's last key: a question that asks again after its own time-out
  // must not restart the inactivity watch.
  const int32_t entry = SecondOfDay();
  Field f{field.MaxLength,
          field.FieldFore,
          field.FieldBack,
          field.EndWhenFull,
          field.Echo,
          c.CursorCol,
          {},
          0};
  bool refreshMark = false;
  DoorPrint(field.Prompt, {.Fore = field.PromptFore,
                           .Back = field.PromptBack,
                           .Row = field.Row,
                           .Column = field.Column,
                           .ColourCodes = 1});
  for (;;) {
    TimeCheck(c.LastActivity);
    StatusRefresh(refreshMark);
    if (c.LocalMode == 0 && PortCarrierLost() != 0) OnCarrierLost();
    if (c.LocalMode == 1 && SignalHangupSeen()) DoorExit("N");  // the sysop's terminal went
    char remote = ReadRemoteKey();
    std::string local = ConsoleReadKey();
    bool localChar = local.size() == 1;
    bool typedSomething = remote != 0 || !local.empty();
    if (remote == 8 || local == "\b") {
      FieldBackspace(f);
    } else if (remote == 13 || local == "\r") {
      break;
    } else if ((localChar && uint8_t(local[0]) > 31) || uint8_t(remote) > 31) {
      char typed = localChar && uint8_t(local[0]) > 31 ? local[0] : remote;
      if (FieldCharacter(f, typed) == KeyResult::EndField) break;
    }
    if (!local.empty()) {
      c.LastActivity = SecondOfDay();
      if (SysopKey(KeyCode(local))) return InputText;
    }
    if (field.Timeout != 0 && SecondsSince(entry) > std::abs(field.Timeout)) {
      InputText = "-1";
      return InputText;
    }
    if (!typedSomething) WaitForInput(MillisecondsToNextSecond());
  }
  if (SkipInputNewLine == 1)
    SkipInputNewLine = 0;
  else
    DoorNewLines(1);
  std::string joined;
  for (const std::string& line : f.WrapLines) joined += line;
  InputText = joined + InputText;
  return InputText;
}

void BlankAnswer(const InputField& field) {
  DoorPrint(std::string(size_t(std::max<int16_t>(field.MaxLength, 0)), ' '),
            {.Fore = field.FieldFore,
             .Back = field.FieldBack,
             .Row = field.Row,
             .Column = int16_t(field.Column + int(field.Prompt.size()))});
}

bool SysopKey(int16_t keyCode) {
  switch (keyCode) {
    case KeyUp:
      AdjustMinutes(-5);
      break;
    case KeyDown:
      AdjustMinutes(5);
      break;
    case KeyLeft:
      ChangeLevel(-1);
      break;
    case KeyRight:
      ChangeLevel(1);
      break;
    case KeyHome:
      HelpLine();
      break;
    case KeyF3:
      FlipToggle(Caller.PrinterOn);
      break;
    case KeyF4:
      FlipToggle(Caller.PageBell);
      break;
    case KeyF7:
      FlipToggle(Caller.CallerAlarm);
      break;
    case KeyF5:
      SysopShell();
      break;
    case KeyF8:
      DoorExit("Y");
    case KeyF9:
      ToggleLocalDisplay();
      break;
    case KeyF10:
      if (ChatActive == 0) SysopChat();  // a chat does not start another
      break;
    case KeyAltX:
      FlipSysopNext("X");
      break;
    case KeyAltN:
      FlipSysopNext("N");
      break;
    case KeyEsc:
      if (ChatActive != 1) break;
      InputText = EscChar;  // ends the chat's field
      return true;
  }
  return false;
}

void TimeCheck(int32_t& lastActivity) {
  CallerRecord& c = Caller;
  if (lastActivity < 1) lastActivity = SecondOfDay();
  int32_t idle = SecondsSince(lastActivity);
  if (idle > InactivityLimit) KeyboardTimeout();
  if (c.MinutesRemaining < 2) TimeExpired();
  SetLocalCursor(c.CursorRow, c.CursorCol);
  bool inWindow = (idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115);
  if (c.LocalMode == 0 && inWindow) ReopenPort();
}

void OnCarrierLost() {
  static bool entered = false;
  if (entered) throw RunEnded{};  // never twice: the first one is already ending the run
  entered = true;
  PortEnableCarrierEvent(false);  // its own clear screen still sends to the lost line
  CallerRecord& c = Caller;
  if (c.LocalDisplay == -1) {
    DoorCls(0);
    LocalPrint("Carrier lost ...", 12, 0, 10, 20, false);
    LocalPrint(" Loading " + c.BbsName, 11, 0, 0, 0, true);
  }
  DoorExit("N");
}

void DetectTerminal() {
  CallerRecord& c = Caller;
  if (c.LocalMode == 1) {
    c.AnsiTerminal = -1;
    return;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    PortPurgeInput();
    CursorReply reply = AskCursor();
    if (reply.Bracket) {
      c.AnsiTerminal = -1;
      PortPurgeInput();
      bool placed = reply.Complete && reply.Row > 0 && reply.Col > 0;
      if (Options.Detect && !Options.Utf8 && placed) ProbeUtf8(reply);
      return;
    }
  }
}

void ShowFile(std::string_view name, int16_t pauseAfter, int16_t clearFirst) {
  CallerRecord& c = Caller;
  std::string file = Trim(name);
  if (FileExists(file) == 0) {
    DoorNewLines(1);
    DoorPrint("File not found!", {.Fore = 12, .Bell = 1, .NewLine = 1, .Centre = 1});
    DelaySeconds(2);
    return;
  }
  if (clearFirst == 1)
    DoorCls(0);
  else
    DoorPrint("", {.Fore = 15, .Row = 1, .Column = 1});
  // A DOS text file ends at character 26: what follows (a SAUCE record, say) is not for the caller.
  std::vector<std::string> lines = ReadTextLines(file, ShowFileLocation, 0, true);
  bool cursorControlled = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    std::string u = UpperCase(line);
    for (const char* s : {"[A", "[B", "[C", "[D", "[S"})
      if (Holds(u, EscChar + s)) return true;
    return false;
  });
  if (cursorControlled) {
    std::string joined;
    for (const std::string& line : lines) joined += line;
    if (c.LocalMode == 0) SendToCaller(joined + std::string(1, '\0'));
    c.CursorRow = int16_t(std::min<size_t>(lines.size(), 32767));
    if (c.LocalDisplay == -1) {
      ConsoleWrite(joined);
      StatusLine();  // a screen that clears itself wipes the sysop's rows too: put them back
    }
  } else {
    int page = 1;
    for (const std::string& line : lines) {
      if (c.LocalDisplay == -1) ConsoleWrite(line + CrLf);
      if (c.LocalMode == 0) SendToCaller(line + std::string(1, '\0') + CrLf);
      c.CursorRow = int16_t(std::min(c.CursorRow + 1, 32767));
      c.CursorCol = 1;
      if (++page < 22) continue;
      ContinueOrExit();
      if (UpperCase(InputText) == "E") break;
      page = 1;
      DoorCls(0);
    }
  }
  if (pauseAfter == 1) PressEnter();
}

void PressEnter() {
  CallerRecord& c = Caller;
  if (c.CursorRow == 23) DoorNewLines(1);
  int16_t row = c.CursorRow, col = c.CursorCol;
  bool ansi = c.AnsiTerminal == -1;
  if (ansi) {
    ClrEol(23, 1, 0);
    DoorPrint(" Press (%}ENTER}) to Continue ",
              {.Fore = 12, .Row = 23, .Column = 1, .Centre = 1, .ColourCodes = 1});
  } else {
    if (c.CursorRow < 23) DoorNewLines(1);
    DoorPrint(std::string(27, ' ') + " Press (ENTER) to Continue ", {.Fore = 15});
  }
  SkipInputNewLine = 1;
  DoorInput({.MaxLength = 80, .FieldFore = 15, .PromptFore = 11});
  if (ansi) {
    ClrEol(23, 1, 0);
    c.CursorRow = row, c.CursorCol = col;
  }
}

void ContinueOrExit() {
  CallerRecord& c = Caller;
  bool ansi = c.AnsiTerminal == -1;
  if (c.CursorRow == 23)
    DoorNewLines(1);
  else if (ansi)
    ClrEol(23, 1, 0);
  int16_t row = c.CursorRow, col = c.CursorCol;
  if (ansi) {
    DoorPrint(" Press (%}ENTER}) to Continue or (%}E}) to Exit ",
              {.Fore = 12, .Row = 23, .Column = 1, .Centre = 1, .ColourCodes = 1});
  } else {
    if (c.CursorRow < 23) DoorNewLines(1);
    DoorPrint(std::string(20, ' ') + "Press (ENTER) to Continue or (E) to Exit",
              {.Fore = 15, .NewLine = 1});
  }
  SkipInputNewLine = 1;
  DoorInput({.MaxLength = 1, .FieldFore = 10, .EndWhenFull = 1, .PromptFore = 11});
  if (ansi) {
    ClrEol(23, 1, 0);
    c.CursorRow = row, c.CursorCol = col;
  }
}
