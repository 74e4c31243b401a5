// Reading DOOR.SYS and USERINFO.DAT into the caller record.
#include "door/getsys.hpp"

#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/dropline.hpp"
#include "support/dos.hpp"

namespace {

constexpr int16_t DoorSysLocation = 30;
constexpr int16_t UserInfoLocation = 75;
constexpr size_t DoorSysLines = 52;
constexpr size_t UserInfoLines = 19;

// "COM2:" is port 2; "COM4" without the colon too.
int16_t PortNumber(const std::string& text) {
  return NumberValue16(text.size() > 3 ? text.substr(3) : std::string());
}

// Port 0 (or one no PC had) means the caller sits at the BBS's own keyboard.
void SettleDoorSys() {
  Caller.ComPort = PortNumber(Caller.ComPortText);
  Caller.ConnectRate = Caller.BaudText;
  Caller.AnsiGraphics =
      (Caller.GraphicsText == "GR" || Caller.GraphicsText == "RIP") ? int16_t(-1) : int16_t(0);
  Caller.IsSysop = Caller.UserRecord == 1 ? 1 : 0;
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
  if (Caller.ComPort < 1 || Caller.ComPort > 15) {
    Caller.ComPort = 0;
    Caller.LocalMode = 1;
    Caller.ConnectRate = "LOCAL";
  }
  // A short file has no logon time: the caller came in now, as far as the door can tell.
  if (Caller.LogonTime.empty()) {
    Caller.LogonTime = TimeText().substr(0, 5);
    Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
  }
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

void ReadUserInfoDat() {
  Caller.DropFileType = DropUserInfoDat;
  CheckDropFile(Caller.DropFilePath, UserInfoLocation);
  ReadLines(ReadDropLines(Caller.DropFilePath, UserInfoLocation, UserInfoLines), UserInfoTable,
            DropUserInfoDat);
  Caller.LogonMinute = MinuteOfText(Caller.LogonTime);
}
