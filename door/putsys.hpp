// Writing the drop file back for the BBS at the end of the run.
#pragma once

// Writes DOOR.SYS back with the caller's time left and every line the door keeps as read.
void WriteDoorSys();
// Writes USERINFO.DAT back with the caller's time left and the lines it keeps as read.
void WriteUserInfoDat();
// Writes SFDOORS.DAT back with the caller's time left and every line it keeps as read.
void WriteSfDoorsDat();
// Writes TRIBBS.SYS back with the caller's time left; GTUSER.BBS is never written.
void WriteTriBbsSys();
