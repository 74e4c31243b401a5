// Writing the drop file back for the BBS at the end of the run.
#pragma once

// Writes DOOR.SYS back with the caller's time left and every line the door keeps as read.
void WriteDoorSys();
// Writes CALLINFO.BBS back: 36 lines, the speed as its code where it has one.
void WriteCallInfoBbs();
// Writes DORINFOx.DEF back: 12 lines, and line 13 where the BBS wrote one; COM0 for a local run.
void WriteDorInfoDef();
// Writes USERINFO.DAT back with the caller's time left and the lines it keeps as read.
void WriteUserInfoDat();
// Writes SFDOORS.DAT back with the caller's time left and every line it keeps as read.
void WriteSfDoorsDat();
// Writes TRIBBS.SYS back with the caller's time left; GTUSER.BBS is never written.
void WriteTriBbsSys();
