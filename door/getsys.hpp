// Reading the BBS's drop files into the caller record.
#pragma once

#include <cstdint>
#include <string>

// Returns only when the drop file exists; otherwise shows "Error reading System File!!" and ends
// the run through ErrorTrap with code 53 and the reader's location.
void CheckDropFile(const std::string& path, int16_t location);

// Reads the DOOR.SYS at DropFilePath into Caller; missing lines read as empty.
void ReadDoorSys();
// Reads the CALLINFO.BBS at DropFilePath into Caller; the speed comes as a code.
void ReadCallInfoBbs();
// Reads the DORINFOx.DEF at DropFilePath into Caller; the node is the digit of its name, and a
// port outside COM1-COM15 (COM0) makes a local run by the sysop.
void ReadDorInfoDef();
// Reads USERINFO.DAT over what its DOOR.SYS gave: names, speed, logon time, minutes left.
void ReadUserInfoDat();
// Reads SFDOORS.DAT into Caller; a local caller has speed 0.
void ReadSfDoorsDat();
// Reads TRIBBS.SYS into Caller, its lines as the BBS wrote them except where a flag is read.
void ReadTriBbsSys();
// Reads the DOOR32.SYS at DropFilePath into Caller: the shown name is the real name, or the alias
// where the real name is empty; comm type 0 is a local caller, and a line 1 that is no comm type
// leaves CommType -1.
void ReadDoor32Sys();
// Reads the one line of GTUSER.BBS into Caller; the port and node come from TARNLX.CFG.
void ReadGtUserBbs();
