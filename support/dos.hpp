// What the door once asked of the PC and DOS: the clock, timed waits, block letters, attribute
// arithmetic, the local screen snapshot, file tests, the DOS version and DOS-style file names.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The clocks, replaceable in tests. MonotonicNs never goes back; SleepNs sleeps that long;
// LocalSecondOfDay is the local time of day in seconds.
struct ClockSource {
  int64_t (*MonotonicNs)();
  void (*SleepNs)(int64_t ns);
  int32_t (*LocalSecondOfDay)();
};
// Installs a clock; nullptr puts the real one back.
void SetClockSource(const ClockSource* source);

// Hours x 3600 + minutes x 60 + seconds of the local time.
int32_t SecondOfDay();
// The PC's timer tick (about 18.2 a second) counted from an arbitrary start.
int64_t TickCount();
// Milliseconds until the wall clock's next whole second (1 to 1000): the input wait's time-out.
int MillisecondsToNextSecond();

// Sleeps count x 18 ticks (about 0.99 s each); 0 returns at once.
void DelaySeconds(int16_t count);
// The same, cut short by a key from the caller or the local keyboard (or a hang-up signal);
// true when a key ended it. The key is left to be read.
bool DelaySecondsOrKey(int16_t count);

// Draws text in 8 x 8 block letters made of the fill text's first character (a full block when
// it is empty) at row, column (1-based) on the local screen; cells of clear bits are untouched.
void BlockLetters(std::string_view text, std::string_view fill, int16_t row, int16_t column,
                  int16_t attribute);

struct ScreenPosition {
  int16_t Row;
  int16_t Column;
};
// Blanks the cell left of the local cursor (the last of the row above at column 1) and returns
// its position, 1-based.
ScreenPosition LocalBackspace();

// Foregrounds 16-31 set the blink bit: foreground 31 on background 4 gives 207.
int16_t PackAttribute(int16_t foreground, int16_t background);
void UnpackAttribute(int16_t attribute, int16_t& foreground, int16_t& background);

// Copies the 2000 cells of the local screen; page and fast are accepted and have no effect.
void CopyTextScreen(uint16_t (&destination)[2000], int16_t page, int16_t fast);

// -1 when the file opens for reading and is not a directory; 0 otherwise. Prints nothing.
int16_t FileExists(std::string_view name);

void DosVersion(int16_t& major, int16_t& minor);

// The DOS command interpreter: runs $SHELL (else /bin/sh) interactively on the terminal given
// and waits until the sysop leaves it. Only that terminal reaches the shell.
void RunCommandInterpreter(int inFd, int outFd);

// The first letter of each run of letters upper case, the rest lower: o'neil 2ND -> O'Neil 2Nd.
void CapitalizeWords(std::string& text);

// The text with a to z in capitals, as DOS upper-cases names and answers.
std::string UpperCase(std::string_view text);
// The text with every control character (0-31 and 127) made a blank, as a name must be before it
// reaches a file or another caller's terminal; code page 437 letters stay.
std::string BlankControlCharacters(std::string_view text);

// Blanks removed at both ends.
std::string Trim(std::string_view text);
// The number value of a text: leading blanks skipped, an optional sign and the digits after it,
// ended by the first other character; no digits give 0. Saturates at the int32 range.
int32_t NumberValue(std::string_view text);
// The same, held to the int16 range.
int16_t NumberValue16(std::string_view text);
// A time text as a minute of the day: its first two characters as hours, its last two as minutes.
int16_t MinuteOfText(const std::string& time);

// A path from a DOS-world file with `\` read as a directory separator.
std::string DosPath(std::string_view path);
// The position of the last `\` or `/`, or npos.
size_t LastSeparator(std::string_view path);
// The name of an existing file matched without regard to case, component by component (`\` read
// as a separator, as in every DOS-world path): the
// exact name when it exists, else the first case-insensitive match (in name order) in its
// directory, else the name as given (for creating it).
std::string ResolveDosName(std::string_view path);

// Files, as the door layer reads and writes them. Failures raise DoorError with the DOS-style
// code of the errno (53 file not found, 70 permission denied, 61 disk full, ...) and the given
// location code.
int16_t FileErrorCode(int error);
// The lines of a text file: each ends with CR LF, LF alone or CR alone, and a last line without
// an end counts too. At most maxLines lines (0: all); with stopAtCtrlZ a character 26 ends the
// text, as DOS text files end.
std::vector<std::string> ReadTextLines(const std::string& path, int16_t location,
                                       size_t maxLines = 0, bool stopAtCtrlZ = false);
// Raises the DoorError of an errno from a file operation on path, at the location given.
[[noreturn]] void RaiseFileError(int error, int16_t location, const std::string& path);
// Up to length bytes of the file from offset on (fewer where the file ends first); a file that
// cannot be read raises DoorError.
std::string ReadFileBytes(const std::string& path, size_t offset, size_t length, int16_t location);
// The whole file as bytes.
std::string ReadWholeFile(const std::string& path, int16_t location);
// True when nothing is at the path: not a file, a directory or an unreadable file.
bool FileMissing(const std::string& path);
// What WriteWholeFile does when no temporary file can be made beside the file.
enum class IfNoTemporary { Fail, RewriteInPlace };
// Replaces a file whole: the file the path leads to (through symbolic links, which stay) is
// written as the temporary file "<name>.tmp.<pid>.<n>" beside it, flushed and renamed over it, so
// that a crash or a full disk leaves the old file or the new one, never half of one. An existing
// file keeps its permissions, group and (where allowed) owner; a new one gets 0666 less the umask.
// RewriteInPlace writes an existing file over itself when its directory takes no new file; a
// failed write then puts the old bytes back.
void WriteWholeFile(const std::string& path, std::string_view bytes, int16_t location,
                    IfNoTemporary ifNoTemporary = IfNoTemporary::Fail);
// Gives the file at path the owner (where allowed), group and permissions of `old`, as a file
// replaced by WriteWholeFile keeps them.
void KeepIdentityOf(const std::string& path, const struct stat& old);
// True when name is a temporary file of WriteWholeFile whose writing process is gone; file is then
// the name of the file it was to replace.
bool IsStaleTemporary(const std::string& name, std::string& file);
// Removes the temporary files of the file at path that were left by writers now gone.
void RemoveStaleTemporaries(const std::string& path);

// The clock time as HH:MM:SS (from SecondOfDay) and today's date as MM-DD-YYYY.
std::string TimeText();
std::string DateText();
// The clock time as HH:MM, the first five characters of TimeText.
std::string ClockHhMm();

// The numeric value of a text as DOS BASIC reads it: leading blanks skipped, then a sign, digits
// and one decimal point; reading stops at the first character that does not fit; no number is 0.
double NumericValue(std::string_view text);
// The nearest whole number, halves to the even one (2.5 -> 2, 3.5 -> 4), held to the int32 range.
int32_t RoundHalfEven(double value);
// The time of day in seconds since midnight, with fractions.
double SecondsSinceMidnight();
// Sleeps for a number of milliseconds (on the replaceable clock).
void SleepMilliseconds(int ms);
