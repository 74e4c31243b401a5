// The shape of the drop files that are lists of lines. Each such format has one table here, a row
// per line: the line number, the caller-record field it fills, how its text converts, and whether
// it is kept. The reader (getsys.cpp) applies the table to the lines it read and the writer
// (putsys.cpp) builds the lines from the same table, so a line can never be read from one place
// and written to another. What a row cannot say (a mode decided by the port, a value worked out
// from two lines, how many lines are written) is a closing rule beside the format's reader or
// writer. The tables stand in the order of the DropFormat codes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "door/caller.hpp"

// The field a line fills: text, a number of either width, or none for a line that is only kept.
using LineField = std::variant<std::monostate, std::string CallerRecord::*, int16_t CallerRecord::*,
                               int32_t CallerRecord::*>;

// How a line's text becomes its field's value, and the value a line's text again.
enum class LineAs : uint8_t {
  Text,         // as read
  Name,         // control characters blanked: a name reaches other callers' screens
  Upper,        // in capitals
  Date,         // MM/DD/YY, MM-DD-YY or MM/DD/YYYY held as MM-DD-YY; anything else as read
  Number,       // the number value, in the field's width (int32 for a line only kept)
  Number16,     // the number value held to int16, for a line only kept
  YesMinusOne,  // "Y" is -1, anything else 0; written Y for -1
  YesOne,       // "Y" is 1, anything else 0; written Y for 1
  TimeLeft,     // a number; written as the caller's time left now (MinutesLeftToWrite)
  StampClock,   // "HH:MM MM/DD/YY": the clock part, its first five characters trimmed
  StampDate,    // "MM/DD/YY HH:MM": the date part, its first eight characters, "/" read as "-"
  SpeedCode,    // 0 2400, 1 300, 2 1200, 3 9600, 4 19200, 5 LOCAL; any other text is the speed
  FirstWord,    // the text before its first blank (all of it where it has none)
  BasicNumber,  // a number, written as BASIC prints it: a blank where a minus would stand
  BasicLeft,    // TimeLeft written as BASIC prints a number
  NameAsRead,   // a name with its end blanks, in a format whose lines are used as read
  ZeroIsLocal,  // "0" is LOCAL; written 0 for LOCAL
  ZeroSpeed,    // a speed of number value 0 is LOCAL; written 0 for LOCAL
  TrueOne,      // "TRUE" in any letter case is 1, else 0; written TRUE for 1, else FALSE
  Trimmed,      // blanks at both ends removed, in a format whose lines are used as read
  PortOrCom0,   // as read; written COM0 for a local run, as the BBS reads a caller at its keyboard
};

struct DropLine {
  int16_t Line;  // 1-based
  LineField Field;
  LineAs As;
  // A kept line goes back as it was read (as text, or as a number for the number conversions),
  // whatever its field holds at the end.
  bool Kept = false;
};

using LineTable = std::span<const DropLine>;
using Lines = std::vector<std::string>;

extern const LineTable DoorSysTable;
extern const LineTable CallInfoTable;
extern const LineTable DorInfoTable;
extern const LineTable SfDoorsTable;
extern const LineTable UserInfoTable;
extern const LineTable TriBbsTable;
extern const LineTable Door32SysTable;

// Returns only when the drop file exists; otherwise shows "Error reading System File!!" and ends
// the run through ErrorTrap with code 53 and the reader's location.
void CheckDropFile(const std::string& path, int16_t location);
// Every line of a drop file, and at least count, trimmed at both ends unless the format uses them
// as read; lines past the end of the file are empty. Caller.DropLinesInFile is set to the number
// of lines the file had.
Lines ReadDropLines(const std::string& path, int16_t location, size_t count, bool trimmed = true);
// Fills the fields of the table's rows from their lines and keeps the kept lines under format.
void ReadLines(const Lines& lines, LineTable table, int16_t format);
// Lines 1 to count as the table writes them from the caller record and the kept lines; a line
// past the table's goes back as the BBS wrote it.
Lines WrittenLines(LineTable table, int16_t format, size_t count);
// What the reader kept of the line, in the form it kept it; empty for a line not kept.
std::string KeptText(int16_t format, int16_t line);
// What the table's lines would be written as now, kept in Caller.TextAtStart.
void NoteTextAtStart(LineTable table, int16_t format);
// Replaces the drop file with the lines, each ended by CR LF.
void WriteDropLines(const Lines& lines, int16_t location);
