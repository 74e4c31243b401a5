// Reading the BBS's drop files into the caller record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Blanks removed at both ends.
std::string Trim(std::string_view text);
// The number value of a text: leading blanks skipped, an optional sign and the digits after it,
// ended by the first other character; no digits give 0. Saturates at the int32 range.
int32_t NumberValue(std::string_view text);
// The same, held to the int16 range.
int16_t NumberValue16(std::string_view text);

// A time text as a minute of the day: its first two characters as hours, its last two as minutes.
int16_t MinuteOfText(const std::string& time);

// Returns only when the drop file exists; otherwise shows "Error reading System File!!" and ends
// the run through ErrorTrap with code 53 and the reader's location.
void CheckDropFile(const std::string& path, int16_t location);

// Reads the DOOR.SYS at DropFilePath into Caller; missing lines read as empty.
void ReadDoorSys();
// Reads USERINFO.DAT over what its DOOR.SYS gave: names, speed, logon time, minutes left.
void ReadUserInfoDat();
// Reads SFDOORS.DAT into Caller; a local caller has speed 0.
void ReadSfDoorsDat();
// Reads TRIBBS.SYS into Caller, its lines as the BBS wrote them except where a flag is read.
void ReadTriBbsSys();
// Reads the one line of GTUSER.BBS into Caller; the port and node come from TARNLX.CFG.
void ReadGtUserBbs();
