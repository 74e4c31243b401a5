#include "support/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "support/error.hpp"

namespace {

// The first entry of dir whose name equals name but for case, in name order.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return "";
  std::string best;
  while (dirent* e = readdir(d))
    if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || e->d_name < best))
      best = e->d_name;
  closedir(d);
  return best;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

int16_t FileExists(std::string_view name) {
  // Any length the system takes: DOS's 79 characters would make a long drop-file path missing.
  std::string n(name.substr(0, name.find('\0')));
  if (n.empty()) return 0;
  // Non-blocking, so that a FIFO cannot hold the door at its open.
  int fd = open(ResolveDosName(n).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  return ok ? -1 : 0;
}

std::string DosPath(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

size_t LastSeparator(std::string_view path) {
  return path.find_last_of("\\/");
}

std::string ResolveDosName(std::string_view path) {
  std::string given = DosPath(path);
  if (given.empty() || Exists(given)) return given;
  std::string done = given[0] == '/' ? "/" : "";
  size_t pos = done.size();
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

ErrorCode FileErrorCode(int error) {
  switch (error) {
    case ENOENT:
      return ErrorCode::FileNotFound;
    case ENOTDIR:
      return ErrorCode::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorCode::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return ErrorCode::DiskFull;
    case EISDIR:
      return ErrorCode::PathFileAccessError;
    case EMFILE:
    case ENFILE:
      return ErrorCode::DeviceUnavailable;  // "too many files" is no code of the table: the nearest
    default:
      return ErrorCode::DeviceIoError;
  }
}

namespace {

// The error of an errno, in the system's words.
DoorError SystemFileError(int error, int16_t location, const std::string& path,
                          const std::string& doing) {
  DoorError e(FileErrorCode(error), location, path, doing + strerror(error));
  e.SystemError = error;
  return e;
}

}  // namespace

void RaiseFileError(int error, int16_t location, const std::string& path) {
  throw SystemFileError(error, location, path, "");
}

size_t MostBytesOf(FileKind kind) {
  constexpr size_t KiB = 1024;
  switch (kind) {
    case FileKind::DropFile:
    case FileKind::ScoreList:
      return 64 * KiB;
    case FileKind::Configuration:
      return 256 * KiB;  // a line may name a path as long as the system takes, and more
    case FileKind::Screen:
      return 512 * KiB;
    case FileKind::Data:
      return 64 * 1024 * KiB;
    case FileKind::Text:
    case FileKind::Theme:
      break;
  }
  return 1024 * KiB;
}

namespace {

// "64 KiB", "1 MiB": a limit as the reference gives it.
std::string SizeText(size_t bytes) {
  return bytes % (1024 * 1024) == 0 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
                                    : std::to_string(bytes / 1024) + " KiB";
}

// A descriptor of the regular file at path, read-only. Non-blocking, so that a FIFO cannot hold
// the open; anything but a regular file is refused before a byte is read (a device such as
// /dev/zero never ends, a FIFO may never answer).
int OpenRegularFile(const std::string& path, int16_t location, struct stat& st) {
  int fd = open(ResolveDosName(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) RaiseFileError(errno, location, path);
  int error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (error == 0 && S_ISREG(st.st_mode)) return fd;
  close(fd);
  if (error != 0) RaiseFileError(error, location, path);
  throw DoorError(ErrorCode::DeviceIoError, location, path, "not a regular file");
}

// Up to length bytes from offset on of the open file, which it closes.
std::string ReadAndClose(int fd, size_t offset, size_t length, int16_t location,
                         const std::string& path) {
  std::string bytes;
  std::vector<char> buf(65536);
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

}  // namespace

std::string ReadFileBytes(const std::string& path, size_t offset, size_t length, int16_t location) {
  struct stat st;
  int fd = OpenRegularFile(path, location, st);
  return ReadAndClose(fd, offset, length, location, path);
}

std::string ReadWholeFile(const std::string& path, int16_t location, FileKind kind) {
  const size_t most = MostBytesOf(kind);
  const DoorError tooLarge =
      DoorError(ErrorCode::DeviceIoError, location, path, "larger than " + SizeText(most));
  struct stat st;
  int fd = OpenRegularFile(path, location, st);
  if (size_t(st.st_size) > most) {
    close(fd);
    throw tooLarge;
  }
  // One byte more than the kind holds shows a file that grew while it was read.
  std::string bytes = ReadAndClose(fd, 0, most + 1, location, path);
  if (bytes.size() > most) throw tooLarge;
  return bytes;
}

std::vector<TextLine> SplitTextLines(std::string_view bytes, size_t maxLines, bool stopAtCtrlZ) {
  if (stopAtCtrlZ) bytes = bytes.substr(0, std::min(bytes.find('\x1a'), bytes.size()));
  std::vector<TextLine> lines;
  size_t pos = 0;
  while (pos < bytes.size() && (maxLines == 0 || lines.size() < maxLines)) {
    size_t end = std::min(bytes.find_first_of("\r\n", pos), bytes.size());
    size_t next = end;
    if (next < bytes.size() && bytes[next] == '\r') ++next;
    if (next < bytes.size() && bytes[next] == '\n') ++next;
    lines.push_back(
        {std::string(bytes.substr(pos, end - pos)), std::string(bytes.substr(end, next - end))});
    pos = next;
  }
  return lines;
}

std::string JoinTextLines(const std::vector<TextLine>& lines) {
  std::string bytes;
  for (const TextLine& line : lines) bytes += line.Text + line.End;
  return bytes;
}

std::vector<std::string> ReadTextLines(const std::string& path, int16_t location, size_t maxLines,
                                       bool stopAtCtrlZ, FileKind kind) {
  std::vector<std::string> lines;
  for (TextLine& line : SplitTextLines(ReadWholeFile(path, location, kind), maxLines, stopAtCtrlZ))
    lines.push_back(std::move(line.Text));
  return lines;
}

namespace {

// Writes bytes at offset of an open descriptor: 0, or the errno of the write that failed.
int WriteAllAt(int fd, std::string_view bytes, off_t offset = 0) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, offset + off_t(done));
    if (n > 0)
      done += size_t(n);
    else if (errno != EINTR)
      return errno;
  }
  return 0;
}

}  // namespace

void WriteBytesAt(const std::string& path, int64_t offset, std::string_view bytes,
                  int16_t location) {
  int fd = open(ResolveDosName(path).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) RaiseFileError(errno, location, path);
  int error = WriteAllAt(fd, bytes, off_t(offset));
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) RaiseFileError(error, location, path);
}

namespace {

// A line longer than this is cut in its middle: a pipe takes a line of at most PIPE_BUF bytes in
// one write, whole or not at all, and never mixes it with another writer's.
constexpr size_t MaxReportLine = PIPE_BUF;
constexpr std::string_view LineCut = " ... ";

// Writes bytes only as far as the descriptor takes them now: a pipe that nobody reads, a FIFO, a
// terminal held by XOFF never hold the run. True when all of them went.
bool WriteWithoutWaiting(int fd, std::string_view bytes) {
  pollfd ready{fd, POLLOUT, 0};
  while (poll(&ready, 1, 0) < 0)
    if (errno != EINTR) return false;
  if (!(ready.revents & POLLOUT) || (ready.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
  ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data(), bytes.size());
  return n == ssize_t(bytes.size());
}

}  // namespace

std::string BoundedLine(std::string_view line) {
  if (line.size() <= MaxReportLine) return std::string(line);
  const size_t tail = MaxReportLine / 4;
  const size_t head = MaxReportLine - tail - LineCut.size();
  std::string cut(line.substr(0, head));
  cut += LineCut;
  cut += line.substr(line.size() - tail);
  return cut;
}

bool AppendLine(const std::string& path, std::string_view line) {
  // Non-blocking, so that a FIFO in the log's place cannot hold the run at its open either.
  int fd = open(ResolveDosName(path).c_str(),
                O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  bool done = fd >= 0 && WriteWithoutWaiting(fd, BoundedLine(line));
  if (fd >= 0 && close(fd) != 0) done = false;
  return done;
}

void WriteStandardError(std::string_view text) {
  WriteWithoutWaiting(STDERR_FILENO, BoundedLine(text));
}

void RemoveFile(const std::string& path) {
  unlink(ResolveDosName(path).c_str());
}

std::vector<std::string> DirectoryFiles(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d))
    if (e->d_type == DT_REG || e->d_type == DT_UNKNOWN) names.push_back(e->d_name);
  closedir(d);
  return names;
}

namespace {

// Waits for the lock of the given kind (LOCK_EX or LOCK_SH) of the lock file, made where missing.
int TakeLock(const std::string& name, int kind, int16_t location, void (*beforeWait)()) {
  std::string path = ResolveDosName(name);
  // flock needs only a readable descriptor: a lock file that another user owns (a RESET run as
  // root), a read-only one or a directory still locks.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  int error = fd < 0 ? errno : 0;
  if (error == 0 && flock(fd, kind | LOCK_NB) == 0) return fd;
  if (beforeWait != nullptr) beforeWait();
  while (error == 0 && flock(fd, kind) != 0)  // released by close, also when the process dies
    if (errno != EINTR) error = errno;
  if (error == 0) return fd;
  if (fd >= 0) close(fd);
  throw SystemFileError(error, location, path, "cannot lock: ");
}

}  // namespace

int TakeFileLock(const std::string& name, int16_t location, void (*beforeWait)()) {
  return TakeLock(name, LOCK_EX, location, beforeWait);
}

int TakeSharedFileLock(const std::string& name, int16_t location, void (*beforeWait)()) {
  return TakeLock(name, LOCK_SH, location, beforeWait);
}

void ReleaseFileLock(int fd) {
  if (fd >= 0) close(fd);
}

std::string TerminalName(int fd) {
  char name[PATH_MAX];
  return fd >= 0 && ttyname_r(fd, name, sizeof name) == 0 ? name : "";
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (a.empty() || b.empty() || stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// The device behind a terminal descriptor; /dev/tty's own number is no terminal's, so the kernel
// is asked which terminal it stands for.
dev_t TerminalDevice(int fd, const struct stat& st) {
  unsigned int device = 0;
  if (isatty(fd) && ioctl(fd, TIOCGDEV, &device) == 0) return dev_t(device);
  return st.st_rdev;
}

}  // namespace

bool SameOpenFile(int a, int b) {
  struct stat sa, sb;
  if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode))
    return TerminalDevice(a, sa) == TerminalDevice(b, sb);
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool DescriptorOpen(int fd) {
  return fd >= 0 && fcntl(fd, F_GETFD) >= 0;
}

std::set<int> OpenDescriptors() {
  std::set<int> open;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(d))
      if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(d))
        open.insert(std::atoi(entry->d_name));
    closedir(d);
  }
  return open;
}

void FillClosedStandardDescriptors() {
  for (int fd = 0; fd < 3; ++fd)
    if (!DescriptorOpen(fd)) {
      int null = ::open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) close(null);
    }
}

bool FileMissing(const std::string& path) {
  struct stat st;
  return stat(ResolveDosName(path).c_str(), &st) != 0 && errno == ENOENT;
}

namespace {

constexpr int MaxLinkHops = 40;
constexpr int MaxTemporaryTries = 100;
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
    if (n <= 0 || size_t(n) == link.size()) break;
    std::string to(link.data(), size_t(n));
    path = to[0] == '/' ? to : DirectoryOf(path) + "/" + to;
  }
  return path;
}

// A new temporary file for target, opened for writing; -1 with errno set when none can be made.
int CreateTemporary(const std::string& target, std::string& temp) {
  for (int i = 0; i < MaxTemporaryTries; ++i) {
    temp = TemporaryName(target, getpid(), ++TemporaryCount);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The replacement stays usable by everyone who could use the old file: owner where we may,
// group, then the permissions (a change of owner clears the set-id bits).
void KeepIdentity(int fd, const struct stat& old) {
  bool owned = fchown(fd, old.st_uid, old.st_gid) == 0;
  [[maybe_unused]] bool grouped = owned || fchown(fd, uid_t(-1), old.st_gid) == 0;
  fchmod(fd, old.st_mode & 07777);
}

// Writes an existing file over itself: the space is reserved first, and the old bytes go back
// when the write fails after all.
void RewriteInPlace(const std::string& target, std::string_view bytes, int16_t location,
                    const std::string& path) {
  std::string old = ReadWholeFile(target, location);
  int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) RaiseFileError(errno, location, path);
  int error = bytes.size() > old.size() ? posix_fallocate(fd, 0, off_t(bytes.size())) : 0;
  if (error == EINVAL || error == EOPNOTSUPP) error = 0;  // no reserving here: write and see
  if (error == 0) error = WriteAllAt(fd, bytes);
  if (error == 0 && ftruncate(fd, off_t(bytes.size())) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (error != 0 && WriteAllAt(fd, old) == 0 && ftruncate(fd, off_t(old.size())) == 0) fsync(fd);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) RaiseFileError(error, location, path);
}

}  // namespace

void WriteWholeFile(const std::string& path, std::string_view bytes, int16_t location,
                    IfNoTemporary ifNoTemporary) {
  std::string target = FollowLinks(ResolveDosName(path));
  struct stat old;
  bool hadOld = stat(target.c_str(), &old) == 0;
  std::string temp;
  int fd = CreateTemporary(target, temp);
  if (fd < 0) {
    int error = errno;
    if (ifNoTemporary == IfNoTemporary::RewriteInPlace && hadOld && S_ISREG(old.st_mode))
      return RewriteInPlace(target, bytes, location, path);
    RaiseFileError(error, location, path);
  }
  if (hadOld) KeepIdentity(fd, old);
  int error = WriteAllAt(fd, bytes);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    RaiseFileError(error, location, path);
  }
}

void RefuseReadOnly(const std::string& path, int16_t location) {
  std::string target = FollowLinks(ResolveDosName(path));
  struct stat st;
  if (stat(target.c_str(), &st) != 0) return;  // a new file, or an error the write will meet
  bool writable = geteuid() == 0 ? (st.st_mode & 0222) != 0 : access(target.c_str(), W_OK) == 0;
  if (!writable) RaiseFileError(EACCES, location, path);
}

void KeepIdentityOf(const std::string& path, const struct stat& old) {
  int fd = open(ResolveDosName(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  KeepIdentity(fd, old);
  close(fd);
}

namespace {

const std::string TemporaryMark = ".tmp";
constexpr time_t ForeignTemporaryAge = 3600;  // a writer of another host or namespace, in seconds

bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() < 19 && text.find_first_not_of("0123456789") == text.npos;
}

// The host's name as a part of a file name: letters, digits and '-' kept, anything else '_'.
std::string ThisHost() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "_";
  std::string host(name);
  for (char& c : host)
    if (!std::isalnum(uint8_t(c)) && c != '-') c = '_';
  return host;
}

// The PID namespace's number ("pid:[4026531836]" gives 4026531836), or 0 when /proc cannot say.
std::string ThisPidNamespace() {
  char link[64] = {};
  ssize_t n = readlink("/proc/self/ns/pid", link, sizeof link - 1);
  std::string text(link, n > 0 ? size_t(n) : 0);
  size_t open = text.find('['), close = text.find(']');
  if (open == text.npos || close == text.npos || close < open) return "0";
  std::string number = text.substr(open + 1, close - open - 1);
  return AllDigits(number) ? number : "0";
}

// This process's host and namespace, as its temporaries' names give them.
const std::string& ThisWriter() {
  static const std::string writer = ThisHost() + "." + ThisPidNamespace();
  return writer;
}

// What a temporary's name says of its writer. A name of the form before hosts and namespaces
// were named ("<file>.tmp.<pid>.<n>") says no host: its writer is not known.
struct TemporaryWriter {
  std::string File;    // the file it replaces: the name up to ".tmp"
  std::string Writer;  // "<host>.<namespace>", or empty where the name does not say
  long Pid = 0;
};

// The dot-separated parts of the name from its end: [0] the last.
std::vector<std::string_view> LastParts(std::string_view name, size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() < count) {
    size_t dot = name.rfind('.');
    if (dot == name.npos) break;
    parts.push_back(name.substr(dot + 1));
    name = name.substr(0, dot);
  }
  parts.push_back(name);  // what is left before them
  return parts;
}

// True when name (a path or a bare name) is a temporary's; its writer then filled in.
bool ReadTemporaryName(const std::string& name, TemporaryWriter& writer) {
  // <file>.tmp.<host>.<namespace>.<pid>.<n>, or <file>.tmp.<pid>.<n>.
  for (size_t named : {4, 2}) {
    std::vector<std::string_view> p = LastParts(name, named);
    if (p.size() != named + 1 || !AllDigits(p[0]) || !AllDigits(p[1])) continue;
    if (named == 4 && (!AllDigits(p[2]) || p[3].empty())) continue;
    std::string_view rest = p[named];
    size_t base = LastSeparator(rest) == rest.npos ? 0 : LastSeparator(rest) + 1;
    if (!rest.ends_with(TemporaryMark) || rest.size() - base <= TemporaryMark.size()) continue;
    writer.File = std::string(rest.substr(0, rest.size() - TemporaryMark.size()));
    writer.Writer = named == 4 ? std::string(p[3]) + "." + std::string(p[2]) : "";
    writer.Pid = std::stol(std::string(p[1]));
    return true;
  }
  return false;
}

// True when the file at path was last written more than the age ago.
bool OlderThan(const std::string& path, time_t age) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && st.st_mtime < time(nullptr) - age;
}

}  // namespace

std::string TemporaryName(const std::string& file, long pid, unsigned n) {
  return file + TemporaryMark + "." + ThisWriter() + "." + std::to_string(pid) + "." +
         std::to_string(n);
}

bool IsStaleTemporary(const std::string& name, std::string& file) {
  TemporaryWriter writer;
  if (!ReadTemporaryName(name, writer)) return false;
  bool stale;
  if (writer.Writer == ThisWriter()) {
    // A pid of this host and namespace: its writer is gone when the pid is.
    stale = writer.Pid > 0 && kill(pid_t(writer.Pid), 0) != 0 && errno == ESRCH;
  } else {
    // Another host's writer, or another namespace's, may be at work whatever pid it had here:
    // only a temporary that nobody has written for an hour is a dead one's.
    stale = OlderThan(name, ForeignTemporaryAge);
  }
  if (stale) file = writer.File;
  return stale;
}

void RemoveStaleTemporaries(const std::string& path) {
  RemoveStaleTemporaries(std::vector<std::string>{path});
}

void RemoveStaleTemporaries(const std::vector<std::string>& paths) {
  std::map<std::string, std::set<std::string>> files;  // directory: the names of its files
  for (const std::string& path : paths) {
    std::string target = FollowLinks(ResolveDosName(path));
    files[DirectoryOf(target)].insert(target.substr(LastSeparator(target) + 1));  // npos + 1 is 0
  }
  for (const auto& [dir, names] : files) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    std::vector<std::string> stale;
    std::string file;
    while (dirent* e = readdir(d)) {
      std::string path = dir + "/" + e->d_name;
      if (IsStaleTemporary(path, file) && names.count(file.substr(dir.size() + 1)))
        stale.push_back(path);
    }
    closedir(d);
    // Meanwhile another sweep may have taken a file and a new writer with the dead one's pid made
    // one of the same name: the pid is asked again at the unlink, and no writer gets from its
    // birth to its temporary in the two system calls between.
    for (const std::string& path : stale)
      if (IsStaleTemporary(path, file)) unlink(path.c_str());
  }
}
