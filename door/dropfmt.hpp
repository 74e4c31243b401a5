// The drop-file formats the door reads, one row each: the name that selects it, its line table,
// how many lines its reader takes and its writer gives back, their location codes, and the settle
// step for what a line table cannot say. The reader (getsys) and the writer (putsys) loop over
// this one table, so a new format is a row and, where it needs one, a settle function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string_view>

#include "door/dropline.hpp"
#include "door/options.hpp"

// What a settle step may need besides the drop file and the caller record.
struct DropContext {
  const Configuration& Config;     // GTUSER.BBS's port and node are its lines 5 and 6
  const DoorOptions& Options;      // /FD: the caller is on stdin/stdout whatever the file says
  const std::set<int>& Inherited;  // the descriptors open at start-up; empty when not known
};

// How the end of the upper-cased drop-file path names a format.
enum class NameMatch : uint8_t {
  EndsWith,      // the path ends with the name
  InLastTwelve,  // the last 12 characters hold it: DORINFO1.DEF, DORINFO.DEF
};

struct DropFileFormat {
  const char* Name;
  NameMatch Match = NameMatch::EndsWith;
  int16_t Type = DropNone;          // DropFileType
  const char* ReadFirst = nullptr;  // the format read first from beside it, in its place
  LineTable Table = {};             // empty for a record format or one line of fields
  size_t LinesRead = 0;             // 0 for a record format
  bool Trimmed = true;              // false: the lines are used as the BBS wrote them
  int16_t ReadLocation = 0;         // of the drop file missing, or unreadable
  void (*ReadRecord)(int16_t location) = nullptr;  // a record format's reader
  void (*Settle)(const Lines& lines, const DropContext& context) = nullptr;
  bool WrittenBack = false;
  int16_t WriteLocation = 0;
  size_t (*LinesWritten)(const DropFileFormat& format) = nullptr;  // nullptr: the lines read
  void (*WriteRecord)(int16_t location) = nullptr;                 // a record format's writer
};

// In the order the names are tested: USERS.SYS after PCBOARD.SYS, DOOR32.SYS after DOOR.SYS.
extern const std::span<const DropFileFormat> DropFileFormats;

// The first format whose name the path's end gives in capitals, or nullptr.
const DropFileFormat* FormatOfPath(std::string_view path);
// The format that DropFileType says was read, or nullptr.
const DropFileFormat* FormatOfType(int16_t type);

// With the caller on stdin/stdout (/FD) the run is remote whatever the port line says (several
// hosts write COM0: for a network caller, which the reader takes for the local keyboard), at the
// speed the drop file gives. The port and speed lines, which the run does not change, go back
// as the BBS wrote them.
void CallerOnStdio();
