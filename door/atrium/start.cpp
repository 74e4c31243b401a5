// Start-up: the command line, TARNLX.CFG, the drop file and the caller's line.
#include "door/atrium.hpp"

#include <algorithm>
#include <cstdio>

#include "door/atrium/internal.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/getsys.hpp"
#include "door/pcbfiles.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/port.hpp"
#include "support/shell.hpp"
#include "support/signals.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

DoorOptions Options;

namespace {

constexpr int16_t FossilAnswer = 6484;
constexpr int32_t HighestSecurityLevel = 65535;  // what every BBS's user record can store

// True when the door was started without a stdin or stdout: /FD then has no caller.
bool StdioClosedAtStart = false;
// The descriptors open when the program started: a drop file may name only one of these as the
// caller's line, never one the door opened itself. Not known (empty) when /proc cannot be read.
std::set<int> InheritedDescriptors;

}  // namespace

namespace atrium {

bool RunEnding = false;
bool CallerOnUtf8 = false;

}  // namespace atrium

using namespace atrium;

namespace {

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

// A drop file of a format the door does not read: the sysop is told which ones it reads and which
// file it was, the error is logged, and the drop file is left as it is.
[[noreturn]] void ConfigurationError(const std::string& path) {
  LocalBell();
  LocalPrint("", 15, 0, 0, 0, true);
  LocalPrint("Configuration error!  You must specify the path to one of the following:", 15, 0, 0,
             0, true);
  LocalPrint("USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,", 15, 0, 0, 0, true);
  LocalPrint("DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS, TRIBBS.SYS or DOOR32.SYS", 15, 0, 0, 0, true);
  // The sysop also sees which file it was, as it is named where it exists.
  LocalPrint("The drop file named is none of them:", 15, 0, 0, 0, true);
  LocalPrint(ResolveDosName(path), 15, 0, 0, 0, true);
  AppendErrorLog(
      ErrorLogLine(ErrorLogForm::Trap, BadFileName, ConfigLocation, DateText(), TimeText()));
  EndingError = {true, BadFileName, ResolveDosName(path)};
  DelaySeconds(3);
  throw RunEnded{};
}

// GT Power's file names neither port nor node: TARNLX.CFG gives them, 1 where missing or below 1.
void ReadGtUserPortAndNode(const Configuration& config) {
  CallerRecord& c = Caller;
  c.ComPortText = Trim(config.Line(5));
  c.ComPort = std::max<int16_t>(NumberValue16(c.ComPortText), 1);
  c.NodeNumber = std::max<int16_t>(NumberValue16(config.Line(6)), 1);
}

// Picks the reader by the end of the drop-file path. The other formats come with their readers.
void ReadDropFile(const Configuration& config) {
  CallerRecord& c = Caller;
  const std::string path = c.DropFilePath;
  if (std::string_view(path).ends_with("PCBOARD.SYS")) {
    ReadPcboardSys();
  } else if (std::string_view(path).ends_with("USERS.SYS")) {
    ReadUsersSys();
  } else if (std::string_view(path).ends_with("DOOR.SYS")) {
    ReadDoorSys();
  } else if (std::string_view(path).ends_with("CALLINFO.BBS")) {
    ReadCallInfoBbs();
  } else if (path.substr(path.size() - std::min<size_t>(12, path.size())).find("DORINFO") !=
             std::string::npos) {
    ReadDorInfoDef();
  } else if (std::string_view(path).ends_with("USERINFO.DAT")) {
    c.DropFilePath = path.substr(0, path.size() - 12) + "DOOR.SYS";
    ReadDoorSys();
    c.DropFilePath = path;
    ReadUserInfoDat();
  } else if (std::string_view(path).ends_with("SFDOORS.DAT")) {
    ReadSfDoorsDat();
  } else if (std::string_view(path).ends_with("GTUSER.BBS")) {
    ReadGtUserPortAndNode(config);
    ReadGtUserBbs();
  } else if (std::string_view(path).ends_with("TRIBBS.SYS")) {
    ReadTriBbsSys();
  } else if (std::string_view(path).ends_with("DOOR32.SYS")) {
    ReadDoor32Sys();
  } else {
    ConfigurationError(path);
  }
}

// With /FD the caller is on stdin/stdout whatever the port line says (several hosts write COM0:
// for a network caller, which the reader takes for the local keyboard): the run is remote, at
// the speed the drop file gives. The port line stays as read, for the write-back.
void CallerOnStdio() {
  CallerRecord& c = Caller;
  if (c.ConnectRate != "LOCAL") return;
  c.ConnectRate = c.BaudText.empty() || UpperCase(c.BaudText) == "LOCAL" ? "STDIO" : c.BaudText;
}

// A host's figures held to what a run can take: minutes left from 0 to a day's (a host may write
// 99999, seconds, or a negative number), a security level from 0 to 65535. The minutes the BBS
// gave are kept for the write-back, which gives it back its own figure less the minutes used.
void HoldHostValues() {
  CallerRecord& c = Caller;
  c.HostMinutesLeft = c.MinutesLeft;
  c.MinutesLeftHeld = c.MinutesLeft < 0 || c.MinutesLeft > MinutesPerDay;
  c.MinutesLeft = std::clamp<int16_t>(c.MinutesLeft, 0, MinutesPerDay);
  c.SecurityLevel = std::clamp<int32_t>(c.SecurityLevel, 0, HighestSecurityLevel);
}

// The port error of a DOOR32.SYS line that names no line the door can take: the sysop sees which
// file and line, on the screen and on standard error (a socket host shows the door no screen).
[[noreturn]] void Door32LineError(int16_t line, const std::string& what) {
  std::string detail =
      ResolveDosName(Caller.DropFilePath) + ":" + std::to_string(line) + ": " + what;
  ErrorTrap(PortLocation, DeviceUnavailable, detail);
}

bool IsInherited(int fd) {
  if (!DescriptorOpen(fd)) return false;
  return InheritedDescriptors.empty() || InheritedDescriptors.count(fd) != 0;
}

// The descriptor a DOOR32.SYS line 2 names, or -1 when it is no number.
int HandleNumber(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoi(text);
}

// Hosts write lines 1 and 2 of a DOOR32.SYS each in their own way, so the sysop's setting comes
// first: /FD puts the caller on stdin/stdout, TARNLX_COM1 names the line. Without either, comm
// type 0 is a local caller, and 1 (a serial line already open) or 2 (a socket) name the caller's
// descriptor, 0 being standard input.
void SettleDoor32Line() {
  CallerRecord& c = Caller;
  if (c.UseFossil == 1) return;
  const char* setting = std::getenv("TARNLX_COM1");
  if (setting != nullptr && *setting != '\0') {
    c.ComPort = 1;
    CallerOnStdio();  // a comm type 0 is a remote caller on the sysop's line too
    return;
  }
  if (c.CommType == 0) return;
  if (c.CommType < 0) Door32LineError(1, "the comm type is none of 0, 1 and 2");
  const int fd = HandleNumber(c.CommHandle);
  if (!IsInherited(fd))
    Door32LineError(2, "handle \"" + c.CommHandle + "\" is no descriptor the BBS left open");
  if (fd == 0) {
    c.UseFossil = 1;         // standard input: the caller is on stdin/stdout, as with /FD
    ConsoleStartHeadless();  // whose terminal is the caller's, not the sysop's
    return;
  }
  c.PortDevice = "fd:" + std::to_string(fd);
}

// A run is the sysop's own when the sysop typed "tarnlx LOCAL", or when the caller is on a line
// of their own (the door's terminal is then the sysop's). A drop file alone that names no port is
// no proof: on Linux the host may have put a network caller on this very terminal. The sysop
// then names the terminal as theirs, and is told once, on standard error (the BBS's log), how.
bool SysopAtThisTerminal() {
  if (Options.Local || Caller.LocalMode == 0 || !ConsoleHasTerminal()) return true;
  const char* named = std::getenv(SysopTerminalSetting);
  if (named != nullptr && *named != '\0' && SameFile(named, TerminalName(ConsoleInputFd())))
    return true;
  WriteStandardError(std::string("tarnlx: the drop file names no port, so the caller may be on ") +
                     "this terminal: the keys for time, level and the shell are off (give /FD " +
                     "when the BBS puts the caller on the door's standard input and output, or " +
                     "set " + SysopTerminalSetting + "=$(tty) in the sysop's own shell)\n");
  return false;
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
  StdioClosedAtStart = !DescriptorOpen(0) || !DescriptorOpen(1);
  InheritedDescriptors = OpenDescriptors();
  FillClosedStandardDescriptors();
}

}  // namespace

namespace atrium {

bool Holds(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

void ShowErrorScreen(std::string_view message) {
  LocalCls();
  LocalBell();
  BlockLetters("ERROR!", "#", 8, 20, PackAttribute(31, 4));
  LocalPrint(message, 15, 0, 20, 20, false);
}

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
  PortSetStallStartHandler(ConsoleRefresh);
  RunEnding = false;
}

}  // namespace atrium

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
  if (Options.Local && !ConsoleHasTerminal()) {
    // The sysop is the caller of a local game: without a terminal nobody could see or play it.
    std::fputs(
        "tarnlx: LOCAL needs a terminal that can show the game on standard input and "
        "output; none is there, so the door ends\n",
        stderr);
    return 2;
  }
  try {
    try {
      game();
    } catch (const DoorError& e) {
      ErrorTrap(e.Location, e.Code, e.Subject);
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
    ReadDropFile(config);
    HoldHostValues();
    if (c.DropFileType == DropDoor32Sys) SettleDoor32Line();
    if (c.UseFossil == 1) CallerOnStdio();
  }
  if (c.FirstName.empty() && Holds(c.FullName, " "))
    c.FirstName = c.FullName.substr(0, c.FullName.find(' '));
  c.LocalMode = c.ConnectRate == "LOCAL" ? 1 : 0;
  SysopOwnsTerminal = SysopAtThisTerminal();
  EntrySecurityLevel = c.SecurityLevel;
  StatusLine();
  c.CursorRow = int16_t(ConsoleScreen().Row + 1);
  c.CursorCol = int16_t(ConsoleScreen().Col + 1);
  if (c.LocalMode == 1) return;
  OpenCallerPort();
}
