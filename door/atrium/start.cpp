// Start-up: the run's options, TARNLX.CFG, the drop file and the caller's line.
#include "door/atrium.hpp"

#include <algorithm>

#include "door/atrium/internal.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/getsys.hpp"
#include "door/run.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/port.hpp"
#include "support/shell.hpp"
#include "support/signals.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

namespace {

constexpr int16_t FossilAnswer = 6484;

// True when the door was started without a stdin or stdout: /FD then has no caller.
bool StdioClosedAtStart = false;
// The descriptors open when the program started: a drop file may name only one of these as the
// caller's line, never one the door opened itself. Not known (empty) when /proc cannot be read.
std::set<int> InheritedDescriptors;

}  // namespace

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

// Port 0 with a remote speed (USERINFO.DAT beside a COM0: DOOR.SYS, SFDOORS.DAT or TRIBBS.SYS
// naming port 0) names no line to reach the caller on: a local run, as in DOOR.SYS.
bool NoLineNamed() {
  const CallerRecord& c = Caller;
  return !Door.Options.Local && c.UseFossil != 1 && c.PortDevice.empty() && c.ComPort == 0;
}

// The keys for time, level, the toggles written back, the chat and the shell act for the sysop
// who typed "tarnlx LOCAL", and in a run with the caller on a line of their own, where a
// terminal that reached the door as the sysop's is the sysop's (a terminal made for the door
// is left headless). A drop file alone that names no port is no proof: on Linux the host may
// have put a network caller on this very terminal, and no setting or name of a terminal can
// tell the caller's pty from the sysop's, so that run never has them; the BBS's log says why.
bool SysopAtThisTerminal() {
  if (Door.Options.Local || Caller.LocalMode == 0) return true;
  if (ConsoleHasTerminal())
    SayErrorLine(
        "tarnlx: the drop file names no port, so the caller may be on this terminal: the "
        "sysop's keys for time, level, toggles, chat and the shell are off (give /FD when the "
        "BBS puts the caller on the door's standard input and output; the sysop plays with "
        "those keys by \"tarnlx LOCAL\")");
  return false;
}

// A run whose terminal the host made for the door (Door.HostMadeTerminal): with the caller on a
// port or socket that terminal is a relay of the caller's own, or nobody's, and gets no sysop
// screen; with no port named it is where the caller plays, and gets the game as a local run.
void SettleHostMadeTerminal() {
  if (!Door.HostMadeTerminal) return;
  if (Caller.LocalMode == 1) {
    ConsoleStart(0, 1);
    return;
  }
  SayErrorLine(
      "tarnlx: the terminal on standard input and output was made for the door by the BBS, so it "
      "is the caller's, not the sysop's: no sysop screen and no sysop keys on it (give /FD when "
      "the BBS puts the caller on the door's standard input and output)");
}

// A run the drop file made local needs someone at the door's terminal; without one nobody could
// see or play the game, so the run ends at once with the drop file back.
void NoTerminalForLocalRun() {
  if (Caller.LocalMode == 0 || Door.Options.Local || ConsoleHasTerminal()) return;
  SayErrorLine(
      "tarnlx: the drop file names no port, so the caller would play on the door's terminal; "
      "none is there on standard input and output, so the door ends");
  Door.ExitStatus = 2;
  DoorExit("N");
}

// The caller's line is the door's own terminal (TARNLX_COM1=/dev/tty, fd:0, its pty's name):
// then that terminal is the caller's, and the door keeps no sysop screen on it.
void CallerLineIsNotTheConsole() {
  if (!ConsoleHasTerminal() || !SameOpenFile(PortInputFd(), ConsoleInputFd())) return;
  ConsoleStartHeadless();
  SayErrorLine(
      "tarnlx: the caller's line is the door's own terminal, so it is the caller's, not the "
      "sysop's: no sysop screen and no sysop keys on it");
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
    DoorError atPort = e;  // the port's words and line, at the place that opened it
    atPort.Location = PortLocation;
    throw atPort;
  }
  PortSetTelnet(Door.Options.Telnet);
  PortSetUtf8(Door.Options.Utf8 || Door.CallerOnUtf8);
  PortSetCarrierHandler(OnCarrierLost);
  PortEnableCarrierEvent(true);
  PortSetSendWaitHandler(WatchStalledSend);
  PortSetStallStartHandler(ConsoleRefresh);
  Door.RunEnding = false;
}

}  // namespace atrium

int DoorMain(const DoorOptions& options, void (*game)()) {
  SignalsTakeDispositions();  // first: a caller's early Ctrl-C or the host's hang-up
  Door.EndingError = {};
  Door.ExitStatus = 0;
  TakeStandardDescriptors();
  SignalsInstall();
  Door.Options = options;
  // With the caller on stdin/stdout there is no terminal of the sysop's to draw on; a terminal
  // the host made for the door waits for the drop file to say whose it is.
  Door.HostMadeTerminal = !Door.Options.Local && !Door.Options.Fossil &&
                          (TerminalMadeForProgram(0) || TerminalMadeForProgram(1));
  if (Door.Options.Fossil || Door.HostMadeTerminal)
    ConsoleStartHeadless();
  else
    ConsoleStart(0, 1);
  if (Door.Options.Local && !ConsoleHasTerminal()) {
    // The sysop is the caller of a local game: without a terminal nobody could see or play it.
    WriteStandardError(
        "tarnlx: LOCAL needs a terminal that can show the game on standard input and output; "
        "none is there, so the door ends\n");
    return 2;
  }
  HoldErrorLines();  // until GiveBackTerminals: never written into a raw terminal
  try {
    try {
      game();
    } catch (const DoorError& e) {
      ErrorTrap(e.Location, e.Code, e.Subject, DoorReason(e), e.Line);
    } catch (const std::bad_alloc&) {
      ErrorTrap(0, ErrorCode::OutOfMemory);
    } catch (const std::exception&) {
      ErrorTrap(0, ErrorCode::Internal);
    }
  } catch (const RunEnded&) {
  }
  GiveBackTerminals();
  return Door.ExitStatus;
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
  c.PortIrq = Door.Options.Irq;
  if (Door.Options.Fossil) c.UseFossil = 1;
  if (Door.Options.Local) {
    SetLocalModeValues();
  } else {
    std::string configName = Trim(Door.Options.ConfigurationName);
    if (configName.empty()) NoConfigurationFile();
    const Configuration config = ReadConfiguration(configName);
    c.DropFilePath = config.DropFilePath;
    c.BbsName = config.BbsName;
    c.LibraryName = config.LibraryName;
    ReadDropFile(config, Door.Options, InheritedDescriptors);
  }
  if (c.FirstName.empty() && Holds(c.FullName, " "))
    c.FirstName = c.FullName.substr(0, c.FullName.find(' '));
  c.LocalMode = c.ConnectRate == "LOCAL" || NoLineNamed() ? 1 : 0;
  SettleHostMadeTerminal();
  Door.SysopOwnsTerminal = SysopAtThisTerminal();
  Door.EntrySecurityLevel = c.SecurityLevel;
  // What the drop file would get back were nothing to change, before the run counts any time.
  if (!Door.Options.Local) NoteLinesAtStart();
  StatusLine();
  c.CursorRow = int16_t(ConsoleScreen().Row + 1);
  c.CursorCol = int16_t(ConsoleScreen().Col + 1);
  NoTerminalForLocalRun();
  if (c.LocalMode == 1) return;
  OpenCallerPort();
  CallerLineIsNotTheConsole();
}
