// Writing the drop file back for the BBS at the end of the run.
#pragma once

// Writes DOOR.SYS back with the caller's time left and every line the door keeps as read.
void WriteDoorSys();
// Writes USERINFO.DAT back with the caller's time left and the lines it keeps as read.
void WriteUserInfoDat();
