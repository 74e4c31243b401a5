// Reading the drop file: one loop over the table of formats.
#include "door/getsys.hpp"

#include <algorithm>
#include <cstring>

#include "door/caller.hpp"
#include "door/display.hpp"
#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

namespace {

constexpr int16_t MinutesPerDay = 1440;
constexpr int32_t HighestSecurityLevel = 65535;  // what every BBS's user record can store

// A drop file of a format the door does not read: the sysop is told which ones it reads and which
// file it was, the error is logged, and the drop file is left as it is.
[[noreturn]] void ConfigurationError(const std::string& path) {
  TakeEndingError(ErrorCode::BadFileName, path, "not a drop file the door reads");
  LocalBell();
  LocalPrint("", 15, 0, 0, 0, true);
  LocalPrint("Configuration error!  You must specify the path to one of the following:", 15, 0, 0,
             0, true);
  LocalPrint("USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,", 15, 0, 0, 0, true);
  LocalPrint("DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS, TRIBBS.SYS or DOOR32.SYS", 15, 0, 0, 0, true);
  // The sysop also sees which file it was, as it is named where it exists.
  LocalPrint("The drop file named is none of them:", 15, 0, 0, 0, true);
  LocalPrint(ResolveDosName(path), 15, 0, 0, 0, true);
  AppendErrorLog(ErrorLogLine(ErrorLogForm::Trap, ErrorCode::BadFileName, ConfigurationLocation,
                              DateText(), TimeText()));
  DelaySeconds(3);
  throw RunEnded{};
}

// USERINFO.DAT's DOOR.SYS: the file of that name in the same directory, read as its own format.
void ReadFirstBeside(const DropFileFormat& format, const DropContext& context) {
  const std::string path = Caller.DropFilePath;
  const size_t name = std::min(std::strlen(format.Name), path.size());
  Caller.DropFilePath = path.substr(0, path.size() - name) + format.ReadFirst;
  ReadDropFormat(*FormatOfPath(Caller.DropFilePath), context);
  Caller.DropFilePath = path;
}

// A host's figures held to what a run can take: minutes left from 0 to a day's (a host may write
// 99999, seconds, or a negative number), a security level from 0 to 65535. The minutes the BBS
// gave are kept for the write-back, which gives it back its own figure less the minutes used.
void HoldHostValues() {
  CallerRecord& c = Caller;
  if (!c.HostMinutesFromLine) c.HostMinutesLeft = c.MinutesLeft;
  c.MinutesLeftHeld = c.HostMinutesLeft < 0 || c.HostMinutesLeft > MinutesPerDay;
  c.MinutesLeft = int16_t(std::clamp<int32_t>(c.HostMinutesLeft, 0, MinutesPerDay));
  c.SecurityLevel = std::clamp<int32_t>(c.SecurityLevel, 0, HighestSecurityLevel);
}

}  // namespace

void ReadDropFormat(const DropFileFormat& format, const DropContext& context) {
  CallerRecord& c = Caller;
  if (format.ReadFirst != nullptr) ReadFirstBeside(format, context);
  c.DropFileType = format.Type;
  Lines lines;
  if (format.ReadRecord != nullptr) {
    format.ReadRecord(format.ReadLocation);
  } else {
    CheckDropFile(c.DropFilePath, format.ReadLocation);
    lines = ReadDropLines(c.DropFilePath, format.ReadLocation, format.LinesRead, false);
    for (size_t i = 0; i < lines.size(); ++i)
      c.LinesAsRead[{format.Type, int16_t(i + 1)}] = lines[i];
    if (format.Trimmed)
      for (std::string& line : lines) line = Trim(line);
    ReadLines(lines, format.Table, format.Type);
  }
  if (format.Settle != nullptr) format.Settle(lines, context);
}

void ReadNamedDropFile(const DropContext& context) {
  const DropFileFormat* format = FormatOfPath(Caller.DropFilePath);
  if (format == nullptr) ConfigurationError(Caller.DropFilePath);
  ReadDropFormat(*format, context);
}

void NoteLinesAtStart() {
  const DropFileFormat* format = FormatOfType(Caller.DropFileType);
  if (format != nullptr) NoteTextAtStart(format->Table, format->Type);
}

void ReadDropFile(const Configuration& config, const DoorOptions& options,
                  const std::set<int>& inherited) {
  ReadNamedDropFile({config, options, inherited});
  HoldHostValues();
  if (Caller.UseFossil == 1) CallerOnStdio();
}
