// PCBoard's record files: PCBOARD.SYS, USERS.SYS, PCBOARD.DAT and the caller's USERS record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// PCBoard's day count: (year - 1900) x 365.25 rounded down, plus the days before the month (no
// leap days), plus the day. USERS.SYS keeps its low 16 bits.
int32_t DayNumber(int32_t year, int32_t month, int32_t day);
// The day number of a YYMMDD date; an empty date gives 0.
int32_t DayNumberOfYymmdd(std::string_view yymmdd);
// 940115 becomes 01-15-94 and back; a text of another length stays as it is.
std::string DashedOfYymmdd(std::string_view yymmdd);
std::string YymmddOfDashed(std::string_view dashed);

// Reads PCBOARD.SYS at DropFilePath, then PCBOARD.DAT and the caller's USERS record.
void ReadPcboardSys();
// Reads the PCBOARD.SYS beside the USERS.SYS at DropFilePath, PCBOARD.DAT, three dates of the
// USERS record, then USERS.SYS in the layout its version gives.
void ReadUsersSys();
// Finds PCBOARD.DAT (PCBDAT, else beside the drop file), takes the USERS file's path from it and
// gives a blank SysopNext the BBS's default.
void ReadPcboardDat();

// Rewrites the caller's USERS record in place, then PCBOARD.SYS.
void WritePcboardSys();
// Rewrites the caller's USERS record in place, the PCBOARD.SYS beside USERS.SYS, then USERS.SYS.
void WriteUsersSys();
