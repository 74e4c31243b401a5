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

// The record formats' reader and writer steps, each given the location code of its row of the
// table of formats. Every field is read from the bytes at its offset, and every record written
// back is the buffer read with only the door's fields replaced.
// Reads PCBOARD.SYS at DropFilePath (there or the run ends through CheckDropFile).
void ReadPcboardSys(int16_t location);
// The files PCBOARD.SYS names beside it: PCBOARD.DAT (PCBDAT, else beside the drop file), which
// gives the USERS file's path and a blank SysopNext the BBS's default, and the caller's record
// of the USERS file.
void ReadPcboardFilesBeside();
// Reads the PCBOARD.SYS beside the USERS.SYS at DropFilePath, the files beside it, then USERS.SYS
// in the layout its version gives.
void ReadUsersSys(int16_t location);

// Rewrites the caller's USERS record in place, then PCBOARD.SYS.
void WritePcboardSys(int16_t location);
// Rewrites the caller's USERS record in place, the PCBOARD.SYS beside USERS.SYS, then USERS.SYS.
void WriteUsersSys(int16_t location);
