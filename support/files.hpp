// Files as DOS programs use them, on Linux: names matched without regard to case, text read in
// lines that end at CR, LF or CR LF, whole files replaced safely, records written in place, log
// lines appended, locks, and the descriptors a program was started with.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

// -1 when the file opens for reading and is not a directory; 0 otherwise. Prints nothing.
int16_t FileExists(std::string_view name);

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
ErrorCode FileErrorCode(int error);
// One line of a text file: its text and the line end it had ("\r\n", "\n", "\r", or "" for a
// last line without one).
struct TextLine {
  std::string Text;
  std::string End;
};
// The DOS line reader, the one every program uses: a line ends with CR LF, LF alone or CR alone,
// and a last line without an end counts too. At most maxLines lines (0: all); with stopAtCtrlZ a
// character 26 ends the text, as DOS text files end.
std::vector<TextLine> SplitTextLines(std::string_view bytes, size_t maxLines = 0,
                                     bool stopAtCtrlZ = false);
// The lines back as bytes, each followed by its own end: the bytes SplitTextLines read (all of
// them, when it read every line and did not stop at a character 26).
std::string JoinTextLines(const std::vector<TextLine>& lines);
// The kinds of file the programs read, by the most bytes a sensible one holds: a reader refuses
// a larger file, so that a runaway file, or a device behind a file's name, cannot fill the memory.
enum class FileKind : uint8_t {
  Text,           // any other text file: 1 MiB
  DropFile,       // DOOR.SYS and its kin, PCBOARD.SYS, USERS.SYS: 64 KiB
  Configuration,  // TARNLX.CFG, RLX.CFG, PCBOARD.DAT: 256 KiB
  ScoreList,      // the score list and its bulletins: 64 KiB
  Screen,         // the screen files and the instructions: 512 KiB
  Theme,          // a theme library's names and word files: 1 MiB
  Data,           // what the programs keep of their own, growing with the callers and boards
                  // (the callers' record, today's puzzle's results, the league's state): 64 MiB
};
size_t MostBytesOf(FileKind kind);
// The lines of a text file, read by SplitTextLines.
std::vector<std::string> ReadTextLines(const std::string& path, int16_t location,
                                       size_t maxLines = 0, bool stopAtCtrlZ = false,
                                       FileKind kind = FileKind::Text);
// Raises the DoorError of an errno from a file operation on path, at the location given.
[[noreturn]] void RaiseFileError(int error, int16_t location, const std::string& path);
// Up to length bytes of the file from offset on (fewer where the file ends first). A file that
// cannot be read, or is not a regular file (a directory is error 75, anything else
// ErrorCode::DeviceIoError), raises DoorError; a FIFO never holds the open.
std::string ReadFileBytes(const std::string& path, size_t offset, size_t length, int16_t location);
// The whole file as bytes; one of more bytes than its kind holds raises DoorError
// (ErrorCode::DeviceIoError).
std::string ReadWholeFile(const std::string& path, int16_t location,
                          FileKind kind = FileKind::Text);
// True when nothing is at the path: not a file, a directory or an unreadable file.
bool FileMissing(const std::string& path);
// What WriteWholeFile does when no temporary file can be made beside the file.
enum class IfNoTemporary { Fail, RewriteInPlace };
// Replaces a file whole: the file the path leads to (through symbolic links, which stay) is
// written as the temporary file TemporaryName gives beside it, flushed and renamed over it, so
// that a crash or a full disk leaves the old file or the new one, never half of one. An existing
// file keeps its permissions, group and (where allowed) owner; a new one gets 0666 less the umask.
// RewriteInPlace writes an existing file over itself when its directory takes no new file; a
// failed write then puts the old bytes back.
void WriteWholeFile(const std::string& path, std::string_view bytes, int16_t location,
                    IfNoTemporary ifNoTemporary = IfNoTemporary::Fail);
// Gives the file at path the owner (where allowed), group and permissions of `old`, as a file
// replaced by WriteWholeFile keeps them.
void KeepIdentityOf(const std::string& path, const struct stat& old);
// The name of the n-th temporary file of the writer pid of this host and PID namespace for file:
// "<file>.tmp.<host>.<namespace>.<pid>.<n>". Nodes in containers, or on hosts that share the
// directory, tell their own writers from the others' by it.
std::string TemporaryName(const std::string& file, long pid, unsigned n);
// True when name (a path, or a name in the current directory) is a temporary file of
// WriteWholeFile whose writer is gone; file is then the file it was to replace (a path for a
// path). A writer of this host and namespace is gone when its pid is; one of another host or
// namespace, or one whose name does not say ("<file>.tmp.<pid>.<n>"), when its temporary has not
// been written for an hour.
bool IsStaleTemporary(const std::string& name, std::string& file);
// Removes the temporary files of the file at path that were left by writers now gone.
void RemoveStaleTemporaries(const std::string& path);
// The same for several files, each directory read once. It needs no lock: a writer at work has
// a live pid in its temporary's name, and the pid is asked again just before each unlink.
void RemoveStaleTemporaries(const std::vector<std::string>& paths);

// Raises the permission error of a file the sysop has made read-only (no write bit that lets this
// user write it; for root, no write bit at all), which a replacement by rename would pass over.
void RefuseReadOnly(const std::string& path, int16_t location);

// Writes bytes over the file from offset on, leaving the rest of it as it is: one record of a file
// that other nodes' callers share. Flushed before it returns.
void WriteBytesAt(const std::string& path, int64_t offset, std::string_view bytes,
                  int16_t location);
// The error log and standard error are written so that they can never stop the run: a line is
// bounded (a longer one keeps its head and its end, and loses its middle) and goes in one write
// that never waits; a line the file or the pipe cannot take now is lost.
std::string BoundedLine(std::string_view line);
// Appends the bounded line to the file (made 0666 less the umask where missing) in one write, so
// that lines of several nodes never mix; false when it could not.
bool AppendLine(const std::string& path, std::string_view line);
// Writes the bounded line on standard error, unbuffered.
void WriteStandardError(std::string_view text);
// Removes the file, if it is there.
void RemoveFile(const std::string& path);
// The names of the ordinary files of a directory ("" is the current one), in no order.
std::vector<std::string> DirectoryFiles(const std::string& dir);

// Waits for the exclusive lock of the lock file (made where missing) and returns its descriptor;
// a file that cannot be opened or locked raises DoorError. The lock ends with ReleaseFileLock,
// or when the process ends.
// beforeWait, when given, runs only when another process holds the lock, before the wait.
int TakeFileLock(const std::string& name, int16_t location, void (*beforeWait)() = nullptr);
// The same for a shared lock, which any number of processes hold together while none holds the
// exclusive one. flock cannot turn it into the exclusive lock without letting go in between: a
// holder that finds it must write lets it go, takes the exclusive lock and reads again.
int TakeSharedFileLock(const std::string& name, int16_t location, void (*beforeWait)() = nullptr);
void ReleaseFileLock(int fd);
// The lock of TakeFileLock (or, shared, TakeSharedFileLock) for the life of the object.
struct HeldFileLock {
  HeldFileLock(const std::string& name, int16_t location, bool shared = false)
      : Fd(shared ? TakeSharedFileLock(name, location) : TakeFileLock(name, location)) {}
  ~HeldFileLock() { ReleaseFileLock(Fd); }
  HeldFileLock(const HeldFileLock&) = delete;
  HeldFileLock& operator=(const HeldFileLock&) = delete;
  int Fd;
};

// The name of the terminal on the descriptor ("" when it is none).
std::string TerminalName(int fd);
// True when both names lead to one existing file.
bool SameFile(const std::string& a, const std::string& b);
// True when both descriptors are open on one file, a terminal reached by any of its names
// (/dev/tty, /dev/pts/N, a link) counting as one.
bool SameOpenFile(int a, int b);

// True when the descriptor is open.
bool DescriptorOpen(int fd);
// The descriptors open in this process now (empty when /proc cannot be read).
std::set<int> OpenDescriptors();
// Puts /dev/null on each of descriptors 0 to 2 that is closed, so that no file opened later
// becomes one of them.
void FillClosedStandardDescriptors();
