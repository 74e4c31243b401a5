// Writing DOOR.SYS or USERINFO.DAT back for the BBS, which reads the caller's time and totals
// from it when the door ends.
#include "door/putsys.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "door/caller.hpp"
#include "door/getsys.hpp"
#include "support/dos.hpp"

namespace {

constexpr int16_t DoorSysWriteLocation = 80;
constexpr int16_t UserInfoWriteLocation = 85;
constexpr int16_t SfDoorsWriteLocation = 87;
constexpr int16_t TriBbsWriteLocation = 88;

using Lines = std::vector<std::string>;

std::string Number(int32_t value) {
  return std::to_string(value);
}

std::string YesNo(bool yes) {
  return yes ? "Y" : "N";
}

// What the reader kept for the line, in the form it kept it; a line never read is empty.
std::string Kept(int16_t format, int16_t line) {
  auto found = Caller.Kept.find({format, line});
  if (found == Caller.Kept.end()) return std::string();
  const PassValue& kept = found->second;
  return kept.IsNumber ? Number(kept.Number) : kept.Text;
}

void WriteLines(const Lines& lines, int16_t location) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + CrLf;
  // One door runs on a node at a time: a temporary of this drop file is a killed run's.
  RemoveStaleTemporaries(Caller.DropFilePath);
  // The BBS may keep its drop files in a directory the door cannot add files to: the file itself
  // is then rewritten, so the time used is still charged.
  WriteWholeFile(Caller.DropFilePath, bytes, location, IfNoTemporary::RewriteInPlace);
}

// Lines 1-32, which every DOOR.SYS has. The BBS reads line 19 as the minutes the caller has left.
Lines DoorSysFirstLines() {
  return {
      Caller.ComPortText,
      Caller.BaudText,
      Number(Caller.Parity),
      Number(Caller.NodeNumber),
      Caller.LockedRate,
      YesNo(Caller.LocalDisplay == -1),
      YesNo(Caller.PrinterOn == -1),
      YesNo(Caller.PageBell == -1),
      YesNo(Caller.CallerAlarm == -1),
      Caller.FullName,
      Caller.City,
      Caller.HomePhone,
      Caller.DataPhone,
      Caller.Password,
      Number(Caller.SecurityLevel),
      Number(Caller.TimesOn),
      Caller.LastCallDate,
      Caller.SecondsLeftText,
      Number(Caller.MinutesRemaining),
      Caller.GraphicsText,
      Number(Caller.PageLength),
      Caller.ExpertMode,
      Caller.Conferences,
      Caller.ConferenceExited,
      Caller.ExpirationDate,
      Number(Caller.UserRecord),
      Caller.Protocol,
      Number(Caller.TotalUploads),
      Number(Caller.TotalDownloads),
      Number(Caller.DailyDownloadK),
      Number(Caller.MaxDailyDownloadK),
      Caller.BirthDate,
  };
}

// Lines 34-52, written only when the file names both directories.
Lines DoorSysLastLines() {
  return {
      Caller.GenDir,
      Caller.SysopName,
      Caller.Alias,
      Caller.EventTime,
      YesNo(Caller.ErrorCorrected == 1),
      Kept(DropDoorSys, 39),
      Kept(DropDoorSys, 40),
      Number(Caller.DefaultColor),
      Number(Caller.TimeCredits),
      Caller.LastNewScanDate,
      Caller.LogonTime,
      Caller.LastCallTime,
      Number(Caller.MaxDailyFiles),
      Number(Caller.FilesToday),
      Number(Caller.TotalUploadK),
      Number(Caller.TotalDownloadK),
      Caller.Comment,
      Number(Caller.DoorsOpened),
      Number(Caller.MessagesLeft),
  };
}

// The BBS gives a local caller's speed as 0.
std::string RateOrZero(const std::string& rate) {
  return rate == "LOCAL" ? "0" : rate;
}

std::string TrueFalse(bool yes) {
  return yes ? "TRUE" : "FALSE";
}

}  // namespace

void WriteDoorSys() {
  Lines lines = DoorSysFirstLines();
  if (!Caller.MainDir.empty()) lines.push_back(Caller.MainDir);
  if (!Caller.MainDir.empty() && !Caller.GenDir.empty()) {
    Lines rest = DoorSysLastLines();
    lines.insert(lines.end(), rest.begin(), rest.end());
  }
  WriteLines(lines, DoorSysWriteLocation);
}

void WriteUserInfoDat() {
  const int16_t f = DropUserInfoDat;
  WriteLines(
      {
          Caller.FullName,
          Caller.ConnectRate,
          Kept(f, 3),
          Kept(f, 4),
          YesNo(Caller.ErrorCorrected == 1),
          Kept(f, 6),
          Kept(f, 7),
          Number(Caller.MinutesRemaining),
          Kept(f, 9),
          Kept(f, 10),
          Kept(f, 11),
          Kept(f, 12),
          Kept(f, 13),
          Kept(f, 14),
          Caller.Alias,
          Kept(f, 16),
          Kept(f, 17),
          Kept(f, 18),
          Trim(Caller.LastNewScanDate),
      },
      UserInfoWriteLocation);
}

// The BBS reads line 7 as the minutes left.
void WriteSfDoorsDat() {
  const int16_t f = DropSfDoorsDat;
  Lines lines = {
      Number(Caller.UserRecord),
      Caller.FullName,
      Caller.Password,
      Caller.FirstName,
      RateOrZero(Caller.ConnectRate),
      Number(Caller.ComPort),
      Number(Caller.MinutesRemaining),
      Kept(f, 8),
      Kept(f, 9),
      Kept(f, 10),
      Number(Caller.SecurityLevel),
      Number(Caller.TotalUploads),
      Number(Caller.TotalDownloads),
      Number(Caller.TimeAllowed),
      Number(Caller.LogonSeconds),
      Kept(f, 16),
      Kept(f, 17),
      Kept(f, 18),
      Kept(f, 19),
      Kept(f, 20),
      TrueFalse(Caller.ErrorCorrected == 1),
      Kept(f, 22),
      Kept(f, 23),
      Number(Caller.NodeNumber),
      Kept(f, 25),
      Number(Caller.FilesToday),
      Number(Caller.MaxDailyDownloadK),
      Number(Caller.DailyDownloadK),
      Number(Caller.TotalUploadK),
      Number(Caller.TotalDownloadK),
      Caller.HomePhone,
      Caller.City,
  };
  if (!Kept(f, 33).empty()) lines.push_back(Kept(f, 33));
  WriteLines(lines, SfDoorsWriteLocation);
}

// The BBS reads line 7 as the minutes left.
void WriteTriBbsSys() {
  WriteLines(
      {
          Number(Caller.UserRecord),
          Caller.FullName,
          Caller.Password,
          Number(Caller.SecurityLevel),
          Caller.ExpertMode,
          YesNo(Caller.AnsiTerminal == -1),
          Number(Caller.MinutesRemaining),
          Caller.HomePhone,
          Caller.City,
          Caller.BirthDate,
          Number(Caller.NodeNumber),
          Number(Caller.ComPort),
          RateOrZero(Caller.ConnectRate),
          RateOrZero(Caller.LockedRate),
          Kept(DropTriBbsSys, 15),
          YesNo(Caller.ErrorCorrected == -1),
          Caller.DropBbsName,
          Caller.SysopName,
      },
      TriBbsWriteLocation);
}
