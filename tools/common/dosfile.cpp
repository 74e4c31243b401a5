/*
 * Reads text files into lines that remember their own ends, joins such lines again, and replaces
 * whole files through a temporary. Both reading and replacing first pass the path through
 * ResolveName, which lists directories to find the spelling on disk. ReadDosLines and ReplaceFile
 * turn a failed step into a ToolError through Fail, built from errno. No state is kept between
 * calls.
 */
#include "tools/common/dosfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace fs = std::filesystem;

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

// The entry of dir whose name matches part without regard to case, or "" when none does.
std::string MatchInDirectory(const fs::path& dir, const std::string& part) {
  std::error_code ec;
  std::string found;
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    // The smallest name in byte order wins, so the result doesn't hang on directory order: README
    // is taken before readme.
    if (SameIgnoringCase(name, part) && (found.empty() || name < found)) found = name;
  }
  return found;
}

[[noreturn]] void Fail(const std::string& path, int error) {
  throw ToolError(path + ": " + std::strerror(error));
}

// The file a write replaces: the target of a symbolic link, else the name itself.
std::string WriteTarget(const std::string& name) {
  char real[PATH_MAX];
  struct stat st;
  if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(name.c_str(), real))
    return real;
  return name;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than offered; those taken are cut from the front and the rest is
    // offered again.
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

std::string UpperAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Clearing bit 0x20 turns 'a' (0x61) into 'A' (0x41); bytes outside a to z pass unchanged,
  // whatever the locale.
  std::transform(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return c >= 'a' && c <= 'z' ? char(c & ~0x20) : c; });
  return out;
}

std::string TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string ResolveName(std::string_view path) {
  fs::path given(path);
  std::error_code ec;
  // symlink_status looks at a link itself, so a link whose target is gone still counts as found.
  if (given.empty() || fs::symlink_status(given, ec).type() != fs::file_type::not_found)
    return given.string();
  fs::path built;
  bool matching = true;
  for (const fs::path& part : given) {
    fs::path next = built / part;
    // With DATA/RLX.CFG on disk, data/rlx.cfg grows as DATA, then DATA/RLX.CFG.
    if (matching && part != "/" &&
        fs::symlink_status(next, ec).type() == fs::file_type::not_found) {
      std::string match = MatchInDirectory(built, part.string());
      if (match.empty())
        matching = false;  // the rest stays as given, for a file to be made
      else
        next = built / match;
    }
    built = next;
  }
  return built.string();
}

std::vector<DosLine> ReadDosLines(const std::string& path) {
  std::string name = ResolveName(path);
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(name, errno);
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    Fail(name, EISDIR);
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may change errno.
      int error = errno;
      close(fd);
      Fail(name, error);
    }
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
  }
  close(fd);
  std::vector<DosLine> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t lf = bytes.find('\n', at);
    DosLine line;
    // "a\r\nb" gives "a" ended by "\r\n", then "b" with no end. An empty file gives no lines, and
    // a final LF adds no empty one.
    line.Text = bytes.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    if (lf != std::string::npos) line.End = "\n";
    if (!line.End.empty() && !line.Text.empty() && line.Text.back() == '\r') {
      line.Text.pop_back();
      line.End = "\r\n";
    }
    lines.push_back(line);
    at = lf == std::string::npos ? bytes.size() : lf + 1;
  }
  return lines;
}

std::string JoinDosLines(const std::vector<DosLine>& lines) {
  std::string out;
  for (const DosLine& line : lines) out += line.Text + line.End;
  return out;
}

void ReplaceFile(const std::string& path, std::string_view bytes) {
  std::string name = ResolveName(path);
  std::string target = WriteTarget(name);
  struct stat old;
  bool existed = stat(target.c_str(), &old) == 0;
  // In the target's own directory, because rename can't cross file systems.
  std::string temp = target + ".lxtmp.XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) Fail(name, errno);
  if (existed) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, uid_t(-1), old.st_gid) != 0) {
      // Another user's file: it keeps what this user may give it.
    }
    // After fchown, which may clear the set-user and set-group bits.
    fchmod(fd, old.st_mode & 07777);
  } else {
    // umask can be read only by setting it, so it is put back at once; a mask of 022 gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  int error = WriteAll(fd, bytes) ? 0 : (errno ? errno : EIO);
  // Flushed before the rename, so the name doesn't come to stand for data not yet on disk. The
  // first error is kept and skips the later steps, except close.
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    Fail(name, error);
  }
}
