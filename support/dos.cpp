/*
 * Puts PC and DOS habits on top of POSIX calls. The timed waits count timer ticks on a replaceable
 * clock, the shared state that SetClockSource changes, while the date and sub-second functions
 * read the system clock directly. Public functions that open a file first resolve its name through
 * ResolveDosName, and failed reads and writes leave as a DoorError through RaiseFileError.
 * WriteWholeFile fills a temporary file beside its target and renames it into place;
 * IsStaleTemporary parses the names made for that, so both must keep to one format. The screen
 * functions share the 0-based TextScreen of ConsoleScreen, but their callers count from 1.
 */
#include "support/dos.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "support/console.hpp"
#include "support/error.hpp"
#include "support/font8x8.hpp"

namespace {

// 18 ticks of 54.925 ms make 988.7 ms, so a "second" of the waits is slightly short.
constexpr int TicksPerUnit = 18;
// One PC timer tick is 65536 / 1193182 s = 54925493.5 ns; held doubled to stay in integers.
constexpr int64_t TwoTicksNs = 109850987;
constexpr uint8_t FullBlock = 219;

int64_t RealMonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void RealSleepNs(int64_t ns) {
  // A deadline already passed gives zero or less. nanosleep rejects a negative time, and the loop
  // below would then repeat the failing call for ever.
  if (ns <= 0) return;
  // nanosleep writes the time left back into ts when a signal interrupts it, so the loop sleeps
  // only the remainder.
  timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

int32_t RealSecondOfDay() {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

const ClockSource RealClock = {RealMonotonicNs, RealSleepNs, RealSecondOfDay};
// Read by TickCount, SecondOfDay and the sleeping functions; it is never null, because
// SetClockSource turns nullptr into RealClock.
const ClockSource* Clock = &RealClock;

// The first nanosecond at which TickCount returns tick: the half is rounded up. Tick 1 starts at
// (109850987 + 1) / 2 = 54925494; one nanosecond earlier TickCount still gives 0.
int64_t TickStartNs(int64_t tick) {
  return (tick * TwoTicksNs + 1) / 2;
}

// ASCII letters only, whatever the locale: code page 437 letters above 127 do not count.
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The first entry of dir whose name equals name but for case, in name order.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return "";
  std::string best;
  // readdir returns entries in no set order, so the smallest match is kept to make the choice
  // repeatable when names differ only by case.
  while (dirent* e = readdir(d))
    if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || e->d_name < best))
      best = e->d_name;
  closedir(d);
  return best;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing and keeps its exact name in
  // ResolveDosName.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

void SetClockSource(const ClockSource* source) {
  // Only the pointer is kept: the source must outlive its use as the clock.
  Clock = source ? source : &RealClock;
}

int32_t SecondOfDay() {
  return Clock->LocalSecondOfDay();
}

int64_t TickCount() {
  return Clock->MonotonicNs() * 2 / TwoTicksNs;
}

int MillisecondsToNextSecond() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // The milliseconds are cut down before the subtraction, so the result rounds up and the wait
  // does not end before the second turns: 999.9 ms into a second still gives 1.
  return 1000 - int(ts.tv_nsec / 1000000);
}

void DelaySeconds(int16_t count) {
  if (count <= 0) return;
  ConsoleRefresh();  // the sysop sees the screen the wait is for
  // The count starts from the tick already running, so a count of 1 lasts between 17 and 18 ticks.
  // The loop asks the clock again after each sleep, because a sleep may end short of the target.
  int64_t target = TickCount() + int64_t(count) * TicksPerUnit;
  for (int64_t now = TickCount(); now < target; now = TickCount())
    Clock->SleepNs(TickStartNs(target) - Clock->MonotonicNs());
}

bool DelaySecondsOrKey(int16_t count) {
  if (count <= 0) return false;
  int64_t endNs = TickStartNs(TickCount() + int64_t(count) * TicksPerUnit);
  for (int64_t left = endNs - Clock->MonotonicNs(); left > 0; left = endNs - Clock->MonotonicNs()) {
    // Rounded up to whole milliseconds: with 1 ns left the wait is 1 ms, where rounding down would
    // give 0 and spin until the deadline.
    WakeReason why = WaitForInput(int((left + 999999) / 1000000));
    // Other reasons to wake, such as the time-out itself, go round the loop, which ends once no
    // time is left.
    if (why == WakeReason::PortInput || why == WakeReason::LocalKey) return true;
    if (why == WakeReason::Signal) return false;
  }
  return false;
}

void BlockLetters(std::string_view text, std::string_view fill, int16_t row, int16_t column,
                  int16_t attribute) {
  TextScreen& s = ConsoleScreen();
  uint8_t ch = fill.empty() ? FullBlock : uint8_t(fill[0]);
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned before the test and the table index, since a plain char above 127 may be negative.
    uint8_t code = uint8_t(text[i]);
    if (code > 127) continue;  // no glyph above 127: nothing drawn
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // The top bit of a glyph row is its leftmost dot.
        if (!(Font8x8[code][y] & (0x80 >> x))) continue;
        // From 1-based arguments to 0-based cells. At row 1, column 1, the second letter (i = 1)
        // starts at r = 0, c = 8. A skipped character still takes up its eight columns, as c
        // depends on i alone.
        int r = row - 1 + y, c = column - 1 + int(i) * 8 + x;
        ScreenPutCell(s, r, c, ch, uint8_t(attribute));
        ScreenSetCursor(s, r, c);
      }
  }
}

// The cursor steps back, writes a blank and moves on again, so it ends where it began. From Col 10
// the cell at Col 9 is blanked, Column 10 is returned (1-based) and Col is 10 again. In the top
// left corner there is nothing to step back to: that corner cell itself is blanked and the cursor
// moves one to the right.
ScreenPosition LocalBackspace() {
  TextScreen& s = ConsoleScreen();
  if (s.Col > 0) {
    --s.Col;
  } else if (s.Row > 0) {
    --s.Row;
    s.Col = ScreenCols - 1;
  }
  // Taken before the cursor moves on, or it would name the cell after the blank.
  ScreenPosition erased{int16_t(s.Row + 1), int16_t(s.Col + 1)};
  // Teletype output: the blank keeps the cell's colour and the cursor moves on.
  ScreenPutCell(s, s.Row, s.Col, ' ', uint8_t(ScreenCell(s, s.Row, s.Col) >> 8));
  // Reached only when the blank went into the last column, as after stepping back to the row
  // above.
  if (++s.Col == ScreenCols) {
    s.Col = 0;
    ScreenLineFeed(s);
  }
  return erased;
}

// Bit 16 of the foreground lands on bit 128, and so does bit 8 of the background. Foreground 7 on
// background 12 packs to 199, which UnpackAttribute gives back as foreground 23 on background 4.
int16_t PackAttribute(int16_t foreground, int16_t background) {
  return int16_t(((foreground & 16) * 8) | ((background & 15) * 16) | (foreground & 15));
}

void UnpackAttribute(int16_t attribute, int16_t& foreground, int16_t& background) {
  foreground = int16_t((attribute & 15) + ((attribute & 128) ? 16 : 0));
  background = int16_t((attribute / 16) & 7);
}

void CopyTextScreen(uint16_t (&destination)[2000], int16_t /*page*/, int16_t /*fast*/) {
  const TextScreen& s = ConsoleScreen();
  // The copy has no bound of its own: Cells must not hold more than the 2000 entries of the
  // destination.
  std::copy(s.Cells.begin(), s.Cells.end(), destination);
}

namespace {

// The child's side of the shell: the terminal on 0, 1 and 2, every other descriptor (the caller's
// line above all) closed, and the signals a shell expects.
[[noreturn]] void StartShell(const char* shell, int inFd, int outFd) {
  dup2(inFd, 0);
  dup2(outFd, 1);
  dup2(outFd, 2);
  // Comes after the dup2 calls, since it also closes the original inFd and outFd where they are
  // above 2.
  close_range(3, ~0U, 0);
  // Ignored signals stay ignored across exec, and the parent ignores SIGINT and SIGQUIT at the
  // moment of the fork; without this reset the shell would inherit that.
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGTERM})
    signal(sig, SIG_DFL);
  // The mask of blocked signals also survives exec, so it is emptied.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execl(shell, shell, static_cast<char*>(nullptr));
  // Reached only when execl fails. _exit skips the exit handlers and the stdio buffers copied from
  // the parent, which would otherwise run or be written twice.
  _exit(127);
}

struct sigaction Ignored() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  return action;
}

// A job-control shell may leave its own process group in the foreground: the door's comes back.
void TakeForeground(int fd, pid_t group) {
  // Acts only when the door's own group held the foreground before the shell ran. A descriptor
  // that is no terminal gave -1 there and is left alone.
  if (group != getpgrp() || tcgetpgrp(fd) == group) return;
  struct sigaction ignore = Ignored(), old;
  // tcsetpgrp called from a background group raises SIGTTOU, whose default action would stop the
  // door; while it is ignored the call goes through.
  sigaction(SIGTTOU, &ignore, &old);
  tcsetpgrp(fd, group);
  sigaction(SIGTTOU, &old, nullptr);
}

}  // namespace

void RunCommandInterpreter(int inFd, int outFd) {
  const char* variable = getenv("SHELL");
  std::string shell = variable != nullptr && *variable != '\0' ? variable : "/bin/sh";
  // As system() does: Ctrl-C and Ctrl-\ at the terminal are for the shell, not the door.
  struct sigaction ignore = Ignored(), oldInt, oldQuit;
  // Set before the fork, so that a Ctrl-C just after the shell starts cannot end the door. The old
  // actions come back only after the shell is gone and the foreground is restored.
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  // Noted before the fork, because the shell may change the foreground group as soon as it runs.
  pid_t foreground = tcgetpgrp(inFd);
  pid_t pid = fork();
  if (pid == 0) StartShell(shell.c_str(), inFd, outFd);
  int status = 0;
  // A failed fork gives -1: the wait is skipped and the signal actions are still restored below.
  if (pid > 0)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  TakeForeground(inFd, foreground);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
}

int16_t FileExists(std::string_view name) {
  // Any length the system takes: DOS's 79 characters would make a long drop-file path missing.
  std::string n(name.substr(0, name.find('\0')));
  // The name was cut at its first NUL, so a name that starts with one is empty too.
  if (n.empty()) return 0;
  // Non-blocking, so that a FIFO cannot hold the door at its open.
  int fd = open(ResolveDosName(n).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  // fstat asks about the file that was opened, not about whatever the name leads to by now.
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  return ok ? -1 : 0;
}

void DosVersion(int16_t& major, int16_t& minor) {
  major = 7;
  minor = 0;
}

// Works in place. A character that is no ASCII letter ends the word, so in 2ND the N counts as a
// first letter and stays, and the D becomes d.
void CapitalizeWords(std::string& text) {
  bool inWord = false;
  for (char& c : text) {
    if (!IsLetter(c)) {
      inWord = false;
      continue;
    }
    // Enough to tell the case, because c is known to be a letter and ASCII capitals come before
    // the small letters.
    bool upper = c <= 'Z';
    if (!inWord && !upper) c = char(c - 'a' + 'A');
    if (inWord && upper) c = char(c - 'A' + 'a');
    inWord = true;
  }
}

std::string UpperCase(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::string BlankControlCharacters(std::string_view text) {
  std::string s(text);
  // The comparison is unsigned: as signed chars the code page 437 letters above 127 would be
  // negative and pass for control characters.
  for (char& c : s)
    if (uint8_t(c) < 32 || uint8_t(c) == 127) c = ' ';
  return s;
}

std::string Trim(std::string_view text) {
  // Only the blank (32) is trimmed, not tabs or line ends. A text of blanks alone gives an empty
  // string.
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

int32_t NumberValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // Steps past one sign at most: in "--5" the second sign is no digit, so the value is 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Past 2^32 the value can only saturate, so the digits stop adding there.
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - '0'), int64_t(1) << 32);
  // 64 bits let the sign be applied before the clamp: -2147483648 comes out exactly, and
  // -99999999999 stops at a magnitude of 4294967296 and is then held to -2147483648.
  int64_t value = negative ? -magnitude : magnitude;
  return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

int16_t NumberValue16(std::string_view text) {
  return int16_t(std::clamp<int32_t>(NumberValue(text), std::numeric_limits<int16_t>::min(),
                                     std::numeric_limits<int16_t>::max()));
}

// "13:45" gives 13 * 60 + 45 = 825, and "7:05" gives 425, as the colon ends the number in "7:".
// With seconds present the last two characters are those: "13:45:30" gives 810. The min keeps the
// start in range for a text shorter than two characters.
int16_t MinuteOfText(const std::string& time) {
  std::string_view text = time;
  return int16_t(NumberValue(text.substr(0, 2)) * 60 +
                 NumberValue(text.substr(text.size() - std::min<size_t>(2, text.size()))));
}

std::string DosPath(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

size_t LastSeparator(std::string_view path) {
  return path.find_last_of("\\/");
}

// Walks the path one component at a time, with done holding the part already matched. For
// DATA\Users.dat, with data/USERS.DAT on the disk, "DATA" matches "data", done becomes "data/",
// and "Users.dat" then matches "USERS.DAT" in that directory.
std::string ResolveDosName(std::string_view path) {
  std::string given = DosPath(path);
  if (given.empty() || Exists(given)) return given;
  std::string done = given[0] == '/' ? "/" : "";
  size_t pos = done.size();
  // pos equals the size after a trailing slash. The empty last component must still be handled, or
  // the path would be returned in its given spelling instead of the matched one.
  while (pos <= given.size()) {
    size_t end = std::min(given.find('/', pos), given.size());
    std::string part = given.substr(pos, end - pos);
    std::string dir = done.empty() ? "." : done;
    std::string next = done + part;
    if (!part.empty() && !Exists(next)) {
      std::string match = FindIgnoringCase(dir, part);
      if (match.empty()) return next + given.substr(end);  // the rest as given, for creation
      next = done + match;
    }
    if (end == given.size()) return next;
    done = next + "/";
    pos = end + 1;
  }
  return given;
}

int16_t FileErrorCode(int error) {
  // Several errnos share a code, and those without a case here, such as EIO, become 57.
  switch (error) {
    case ENOENT:
      return 53;
    case ENOTDIR:
      return 76;
    case EACCES:
    case EPERM:
    case EROFS:
      return 70;
    case ENOSPC:
    case EDQUOT:
      return 61;
    case EISDIR:
      return 75;
    case EMFILE:
    case ENFILE:
      return 68;  // "too many files" is no code of the table: the nearest one
    default:
      return 57;
  }
}

// Always throws, so callers close their descriptor first, and save errno before that close can
// change it.
void RaiseFileError(int error, int16_t location, const std::string& path) {
  throw DoorError(FileErrorCode(error), location, path + ": " + strerror(error), path);
}

std::string ReadFileBytes(const std::string& path, size_t offset, size_t length, int16_t location) {
  int fd = open(ResolveDosName(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) RaiseFileError(errno, location, path);
  std::string bytes;
  std::vector<char> buf(65536);
  // bytes.size() serves as the progress count and, added to offset, as the next read position, so
  // short reads simply continue. A length of 100000 asks for 65536 bytes and then, if those all
  // came, for 34464. A length of npos reads to the end of the file.
  while (bytes.size() < length) {
    size_t want = std::min(buf.size(), length - bytes.size());
    ssize_t n = pread(fd, buf.data(), want, off_t(offset + bytes.size()));
    if (n > 0) {
      bytes.append(buf.data(), size_t(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int error = errno;
      close(fd);
      RaiseFileError(error, location, path);
    }
  }
  close(fd);
  return bytes;
}

std::string ReadWholeFile(const std::string& path, int16_t location) {
  return ReadFileBytes(path, 0, std::string::npos, location);
}

namespace {}  // namespace

std::vector<std::string> ReadTextLines(const std::string& path, int16_t location, size_t maxLines,
                                       bool stopAtCtrlZ) {
  std::string bytes = ReadWholeFile(path, location);
  // Without a character 26 find gives npos, and the min keeps the full size.
  if (stopAtCtrlZ) bytes.resize(std::min(bytes.find('\x1a'), bytes.size()));
  std::vector<std::string> lines;
  size_t pos = 0;
  // Testing pos before each line means that a final line end adds no empty line: "a\r\n" is one
  // line.
  while (pos < bytes.size() && (maxLines == 0 || lines.size() < maxLines)) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    // The LF is taken when it stands alone or directly follows the CR just skipped, so CR LF
    // counts once while a second LF starts an empty line: "a\r\n\nb" gives "a", "" and "b".
    if (pos < bytes.size() && bytes[pos] == '\n' && (pos == end || bytes[pos - 1] == '\r')) ++pos;
  }
  return lines;
}

bool FileMissing(const std::string& path) {
  struct stat st;
  // stat follows links, so a dangling link counts as missing. Any other failure, such as a
  // directory that may not be searched, gives false.
  return stat(ResolveDosName(path).c_str(), &st) != 0 && errno == ENOENT;
}

namespace {

// Bounds the walk when links lead round in a circle.
constexpr int MaxLinkHops = 40;
constexpr int MaxTemporaryTries = 100;
const std::string TemporaryMark = ".tmp.";
// Counts up over the whole run, so the names tried by one process differ.
unsigned TemporaryCount = 0;

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path leads to through symbolic links; a dangling link leads to the file it names.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < MaxLinkHops; ++hop) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> link(PATH_MAX);
    ssize_t n = readlink(path.c_str(), link.data(), link.size());
    // A target that fills the buffer may have been cut short, so it is not followed.
    if (n <= 0 || size_t(n) == link.size()) break;
    std::string to(link.data(), size_t(n));
    // A relative target counts from the directory of the link, not from the current one: d/x
    // pointing to ../y gives d/../y.
    path = to[0] == '/' ? to : DirectoryOf(path) + "/" + to;
  }
  return path;
}

// A new temporary file for target, opened for writing; -1 with errno set when none can be made.
int CreateTemporary(const std::string& target, std::string& temp) {
  for (int i = 0; i < MaxTemporaryTries; ++i) {
    temp =
        target + TemporaryMark + std::to_string(getpid()) + "." + std::to_string(++TemporaryCount);
    // O_EXCL fails on an existing name, even a symbolic link, so no other file is opened by
    // mistake. Only that failure moves on to the next number; others return with errno untouched.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The replacement stays usable by everyone who could use the old file: owner where we may,
// group, then the permissions (a change of owner clears the set-id bits).
void KeepIdentity(int fd, const struct stat& old) {
  bool owned = fchown(fd, old.st_uid, old.st_gid) == 0;
  // An owner of -1 leaves the owner as it is. Failures here are passed over, as the new contents
  // matter more than their ownership.
  [[maybe_unused]] bool grouped = owned || fchown(fd, uid_t(-1), old.st_gid) == 0;
  fchmod(fd, old.st_mode & 07777);
}

// 0, or the errno of the write that failed.
int WriteAllAt(int fd, std::string_view bytes) {
  // Starts from the beginning of the file on each call, whatever was written before;
  // RewriteInPlace relies on this to put the old bytes back through the same descriptor.
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
    if (n > 0)
      done += size_t(n);
    else if (errno != EINTR)
      return errno;
  }
  return 0;
}

// Writes an existing file over itself: the space is reserved first, and the old bytes go back
// when the write fails after all.
void RewriteInPlace(const std::string& target, std::string_view bytes, int16_t location,
                    const std::string& path) {
  // Must come before the first write: this copy is the only way back.
  std::string old = ReadWholeFile(target, location);
  int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) RaiseFileError(errno, location, path);
  // Only growth needs new space. posix_fallocate returns its error instead of setting errno.
  int error = bytes.size() > old.size() ? posix_fallocate(fd, 0, off_t(bytes.size())) : 0;
  if (error == EINVAL || error == EOPNOTSUPP) error = 0;  // no reserving here: write and see
  if (error == 0) error = WriteAllAt(fd, bytes);
  // Cuts off the tail of a longer old file, only after the new bytes are all written.
  if (error == 0 && ftruncate(fd, off_t(bytes.size())) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  // The file may already have grown through the reservation, so it is also cut back to its old
  // size. error keeps the first failure, which is still raised below.
  if (error != 0 && WriteAllAt(fd, old) == 0 && ftruncate(fd, off_t(old.size())) == 0) fsync(fd);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) RaiseFileError(error, location, path);
}

}  // namespace

void WriteWholeFile(const std::string& path, std::string_view bytes, int16_t location,
                    IfNoTemporary ifNoTemporary) {
  // rename replaces a link itself, so the link is followed first and the real file is the one
  // replaced.
  std::string target = FollowLinks(ResolveDosName(path));
  struct stat old;
  bool hadOld = stat(target.c_str(), &old) == 0;
  std::string temp;
  int fd = CreateTemporary(target, temp);
  if (fd < 0) {
    int error = errno;
    // Only a regular file that already exists can be written over; otherwise the errno of the
    // failed creation is raised.
    if (ifNoTemporary == IfNoTemporary::RewriteInPlace && hadOld && S_ISREG(old.st_mode))
      return RewriteInPlace(target, bytes, location, path);
    RaiseFileError(error, location, path);
  }
  // Done before the rename, so the file does not appear under its name with the wrong owner or
  // permissions.
  if (hadOld) KeepIdentity(fd, old);
  int error = WriteAllAt(fd, bytes);
  // Flushed before the rename, or a crash could leave the new name on contents that never reached
  // the disk.
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    RaiseFileError(error, location, path);
  }
}

void KeepIdentityOf(const std::string& path, const struct stat& old) {
  // Opening for reading is enough for fchown and fchmod. A file that cannot be opened is left as
  // it is, without an error.
  int fd = open(ResolveDosName(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  KeepIdentity(fd, old);
  close(fd);
}

// USERS.DAT.tmp.1234.7 splits into the file USERS.DAT, the pid 1234 and the count 7, and is stale
// only if no process 1234 exists. file is set only when the result is true.
bool IsStaleTemporary(const std::string& name, std::string& file) {
  size_t mark = name.rfind(TemporaryMark);
  if (mark == std::string::npos || mark == 0) return false;
  std::string rest = name.substr(mark + TemporaryMark.size());
  size_t dot = rest.find('.');
  auto digits = [](const std::string& t) {
    // Fewer than ten digits, so the number fits both stol and pid_t.
    return !t.empty() && t.size() < 10 && t.find_first_not_of("0123456789") == std::string::npos;
  };
  if (dot == std::string::npos || !digits(rest.substr(0, dot)) || !digits(rest.substr(dot + 1)))
    return false;
  pid_t pid = pid_t(std::stol(rest.substr(0, dot)));
  // Signal 0 sends nothing and only tests for the process. EPERM means that it lives under another
  // user, so only ESRCH counts as gone. Pid 0 would address the door's own process group.
  if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) return false;  // alive, or not ours to ask
  file = name.substr(0, mark);
  return true;
}

void RemoveStaleTemporaries(const std::string& path) {
  // Resolved just as WriteWholeFile does it, so the search is in the directory where the
  // temporaries were made.
  std::string target = FollowLinks(ResolveDosName(path));
  std::string dir = DirectoryOf(target);
  std::string base = target.substr(LastSeparator(target) + 1);  // npos + 1 is 0
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  // Names are collected first and removed after closedir, so the directory does not change while
  // it is being read.
  std::vector<std::string> stale;
  std::string file;
  while (dirent* e = readdir(d))
    if (IsStaleTemporary(e->d_name, file) && file == base) stale.push_back(e->d_name);
  closedir(d);
  for (const std::string& name : stale) unlink((dir + "/" + name).c_str());
}

std::string TimeText() {
  int32_t s = SecondOfDay();
  char text[40];
  // 3725 seconds give 01:02:05. The remainders keep the fields to two digits, and 86400 would show
  // as 00:00:00.
  snprintf(text, sizeof text, "%02d:%02d:%02d", int(s / 3600 % 24), int(s / 60 % 60), int(s % 60));
  return text;
}

std::string ClockHhMm() {
  return TimeText().substr(0, 5);
}

std::string DateText() {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char text[40];
  // tm_mon counts from 0 and tm_year from 1900.
  snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
           local.tm_year + 1900);
  return text;
}

double NumericValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // scale is 0 until the decimal point and then the weight of the last digit read: in "12.5" it
  // goes from 1 to 0.1 and adds 0.5 to 12. A second point ends the number, so "1.2.3" gives 1.2,
  // and so does a letter: "1E3" gives 1.
  double value = 0, scale = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && scale == 0) {
      scale = 1;
    } else if (c >= '0' && c <= '9') {
      if (scale == 0)
        value = value * 10 + (c - '0');
      else
        value += (c - '0') * (scale /= 10);
    } else {
      break;
    }
  }
  return negative ? -value : value;
}

int32_t RoundHalfEven(double value) {
  double r = std::nearbyint(value);  // the default rounding mode rounds halves to even
  // Written as a negation so that NaN, which fails every comparison, is caught here too and never
  // reaches the cast.
  if (!(r >= -2147483648.0)) return INT32_MIN;
  if (r > 2147483647.0) return INT32_MAX;
  return int32_t(r);
}

double SecondsSinceMidnight() {
  timespec ts;
  // Whole seconds and fraction come from one reading, so they cannot fall on different sides of a
  // second.
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t now = ts.tv_sec;
  tm local;
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + ts.tv_nsec / 1e9;
}

void SleepMilliseconds(int ms) {
  ConsoleRefresh();
  // Widened before multiplying: from 2148 ms on, the nanoseconds no longer fit in an int.
  Clock->SleepNs(int64_t(ms) * 1000000);
}
