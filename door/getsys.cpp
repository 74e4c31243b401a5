// Reading the text drop files into the caller record.
#include "door/getsys.hpp"

#include <algorithm>

#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/dropline.hpp"
#include "support/dos.hpp"

namespace {

constexpr int16_t DoorSysLocation = 30;
constexpr int16_t CallInfoLocation = 20;
constexpr int16_t DorInfoLocation = 40;
constexpr int16_t UserInfoLocation = 75;
constexpr size_t DoorSysLines = 52;
constexpr size_t CallInfoLines = 36;
constexpr size_t DorInfoLines = 13;
constexpr size_t UserInfoLines = 19;

// "COM2:" is port 2; "COM4" without the colon too.
int16_t PortNumber(const std::string& text) {
  return NumberValue16(text.size() > 3 ? text.substr(3) : std::string());
}

// The clock time as HH:MM is the logon time of a caller whose file gives none.
void LogonNow() {
  Caller.LogonTime = TimeText().substr(0, 5);
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
}

// Port 0 (or one no PC had) means the caller sits at the BBS's own keyboard; false then.
bool SettlePort() {
  Caller.ComPort = PortNumber(Caller.ComPortText);
  if (Caller.ComPort >= 1 && Caller.ComPort <= 15) return true;
  Caller.ComPort = 0;
  Caller.LocalMode = 1;
  Caller.ConnectRate = "LOCAL";
  return false;
}

void SettleDoorSys() {
  Caller.ConnectRate = Caller.BaudText;
  Caller.AnsiGraphics =
      (Caller.GraphicsText == "GR" || Caller.GraphicsText == "RIP") ? int16_t(-1) : int16_t(0);
  Caller.IsSysop = Caller.UserRecord == 1 ? 1 : 0;
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
  SettlePort();
  // A short file has no logon time: the caller came in now, as far as the door can tell.
  if (Caller.LogonTime.empty()) LogonNow();
}

void SettleCallInfoBbs() {
  Caller.AnsiGraphics = Caller.GraphicsText == "COLOR" ? int16_t(-1) : int16_t(0);
  Caller.IsSysop = Caller.UserRecord == 1 ? 1 : 0;
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
  if (Caller.ConnectRate == "LOCAL") Caller.LocalMode = 1;
  // Line 28 says whether the caller is remote or at the BBS's keyboard.
  if (UpperCase(KeptText(DropCallInfoBbs, 28)) == "LOCAL") {
    Caller.ConnectRate = "LOCAL";
    Caller.LocalMode = 1;
  }
  SettlePort();
  if (Caller.ErrorCorrectionText.find("MNP") != std::string::npos) Caller.ErrorCorrected = -1;
  // An empty line 35 is node 1, as is a node below 1.
  if (Caller.NodeNumber < 1) Caller.NodeNumber = 1;
  Caller.LocalDisplay = -1;
}

// DORINFO3.DEF is node 3; DORINFO.DEF (no digit) is node 1.
int16_t NodeOfDorInfoName(const std::string& path) {
  std::string last = path.substr(path.size() - std::min<size_t>(12, path.size()));
  int16_t node = last.size() > 7 ? NumberValue16(last.substr(7, 1)) : 0;
  return node < 1 ? int16_t(1) : node;
}

void SettleDorInfoDef() {
  // No last name leaves no blank at the end of the name.
  Caller.FullName = Trim(Caller.FirstName + " " + Caller.LastName);
  Caller.AnsiGraphics = Caller.GraphicsText == "0" ? int16_t(0) : int16_t(-1);
  if (SettlePort()) {
    Caller.LocalMode = 0;
  } else {
    Caller.IsSysop = 1;
  }
  Caller.NodeNumber = NodeOfDorInfoName(Caller.DropFilePath);
  Caller.LocalDisplay = -1;
  Caller.LockedRate = Caller.ConnectRate;
  LogonNow();
  Caller.TimesOn = 1;
  Caller.LastCallDate = "01-01-80";
}

}  // namespace

void CheckDropFile(const std::string& path, int16_t location) {
  if (FileExists(path) == -1) return;
  DoorCls(0);
  // For the sysop only: the BBS's file is missing, which is no business of the caller's.
  LocalBell();
  LocalPrint("Error reading System File!!", 12, 0, 19, 20, false);
  DelaySecondsOrKey(4);
  ErrorTrap(location, 53);
}

void ReadDoorSys() {
  Caller.DropFileType = DropDoorSys;
  const std::string path = Caller.DropFilePath;
  CheckDropFile(path, DoorSysLocation);
  ReadLines(ReadDropLines(path, DoorSysLocation, DoorSysLines), DoorSysTable, DropDoorSys);
  SettleDoorSys();
}

void ReadCallInfoBbs() {
  Caller.DropFileType = DropCallInfoBbs;
  CheckDropFile(Caller.DropFilePath, CallInfoLocation);
  ReadLines(ReadDropLines(Caller.DropFilePath, CallInfoLocation, CallInfoLines), CallInfoTable,
            DropCallInfoBbs);
  SettleCallInfoBbs();
}

void ReadDorInfoDef() {
  Caller.DropFileType = DropDorInfoDef;
  CheckDropFile(Caller.DropFilePath, DorInfoLocation);
  ReadLines(ReadDropLines(Caller.DropFilePath, DorInfoLocation, DorInfoLines), DorInfoTable,
            DropDorInfoDef);
  SettleDorInfoDef();
}

void ReadUserInfoDat() {
  Caller.DropFileType = DropUserInfoDat;
  CheckDropFile(Caller.DropFilePath, UserInfoLocation);
  ReadLines(ReadDropLines(Caller.DropFilePath, UserInfoLocation, UserInfoLines), UserInfoTable,
            DropUserInfoDat);
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
}
