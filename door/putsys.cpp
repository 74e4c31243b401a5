// Writing the text drop file back for the BBS, which reads the caller's time and totals
// from it when the door ends.
#include "door/putsys.hpp"

#include <cstdint>

#include "door/caller.hpp"
#include "door/dropline.hpp"

namespace {

constexpr int16_t DoorSysWriteLocation = 80;
constexpr int16_t CallInfoWriteLocation = 70;
constexpr int16_t DorInfoWriteLocation = 91;  // 90 is the file display's
constexpr int16_t UserInfoWriteLocation = 85;
constexpr int16_t SfDoorsWriteLocation = 170;
constexpr int16_t TriBbsWriteLocation = 123;

// Lines 1-32 every DOOR.SYS has; line 33 where it names the main directory; lines 34-52 only
// where it names both directories.
size_t DoorSysLineCount() {
  if (Caller.MainDir.empty()) return 32;
  return Caller.GenDir.empty() ? 33 : 52;
}

// SFDOORS.DAT has line 33 only where the BBS wrote one.
size_t SfDoorsLineCount() {
  return KeptText(DropSfDoorsDat, 33).empty() ? 32 : 33;
}

}  // namespace

void WriteDoorSys() {
  WriteDropLines(WrittenLines(DoorSysTable, DropDoorSys, DoorSysLineCount()), DoorSysWriteLocation);
}

void WriteCallInfoBbs() {
  WriteDropLines(WrittenLines(CallInfoTable, DropCallInfoBbs, 36), CallInfoWriteLocation);
}

void WriteDorInfoDef() {
  // Line 13 only where the BBS wrote one.
  size_t count = KeptText(DropDorInfoDef, 13).empty() ? 12 : 13;
  Lines lines = WrittenLines(DorInfoTable, DropDorInfoDef, count);
  if (Caller.LocalMode == 1) lines[3] = "COM0";
  WriteDropLines(lines, DorInfoWriteLocation);
}

void WriteUserInfoDat() {
  WriteDropLines(WrittenLines(UserInfoTable, DropUserInfoDat, 19), UserInfoWriteLocation);
}

// The BBS reads line 7 of both as the minutes left.
void WriteSfDoorsDat() {
  WriteDropLines(WrittenLines(SfDoorsTable, DropSfDoorsDat, SfDoorsLineCount()),
                 SfDoorsWriteLocation);
}

void WriteTriBbsSys() {
  WriteDropLines(WrittenLines(TriBbsTable, DropTriBbsSys, 18), TriBbsWriteLocation);
}
