#include "league/outbound.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "support/clock.hpp"

namespace {

std::string Hex(int value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, unsigned(value));
  return text;
}

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

void MakeDirectory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot make", dir);
}

// Takes the busy flag: true when made here; false when another process holds it.
bool TakeBusy(const std::string& busy) {
  int fd = open(busy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno != EEXIST) Fail("cannot make the busy flag", busy);
    struct stat st;
    if (stat(busy.c_str(), &st) == 0 && time(nullptr) - st.st_mtime > StaleBusySeconds)
      unlink(busy.c_str());  // its maker died long ago: the next try takes it
    return false;
  }
  std::string pid = std::to_string(getpid()) + "\n";
  ssize_t written = write(fd, pid.data(), pid.size());
  (void)written;  // the pid is for people; the flag is its existence
  close(fd);
  return true;
}

void AppendFlowLine(const std::string& flow, const std::string& file) {
  int fd = open(flow.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot open the flow file", flow);
  // A flow file whose last line has no end (another program's) gets one first.
  std::string line = "^" + file + "\n";
  struct stat st;
  char last = '\n';
  if (fstat(fd, &st) == 0 && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 &&
      last != '\n')
    line = "\n" + line;
  // Not flushed here: the sender flushes the round once it is all attached.
  bool ok = write(fd, line.data(), line.size()) == ssize_t(line.size());
  int error = errno;
  close(fd);
  errno = error;
  if (!ok) Fail("cannot write the flow file", flow);
}

}  // namespace

FlowPaths FlowPathsFor(const std::string& outbound, int ownZone, const FtnAddress& to) {
  FlowPaths p;
  p.Dir = to.Zone == ownZone ? outbound : outbound + "." + Hex(to.Zone, 3);
  std::string base = Hex(to.Net, 4) + Hex(to.Node, 4);
  if (to.Point != 0) {
    p.Dir += "/" + base + ".pnt";
    base = "0000" + Hex(to.Point, 4);
  }
  p.Flow = p.Dir + "/" + base + ".flo";
  p.Busy = p.Dir + "/" + base + ".bsy";
  return p;
}

void AttachFile(const std::string& outbound, int ownZone, const FtnAddress& to,
                const std::string& file, int waitSeconds) {
  FlowPaths p = FlowPathsFor(outbound, ownZone, to);
  MakeDirectory(outbound);
  if (to.Zone != ownZone) MakeDirectory(FlowPathsFor(outbound, ownZone, {to.Zone, 0, 0, 0}).Dir);
  MakeDirectory(p.Dir);
  int64_t until = MonotonicNs() + int64_t(waitSeconds) * 1000000000;
  while (!TakeBusy(p.Busy)) {
    if (MonotonicNs() >= until)
      throw std::runtime_error("node " + AddressText(to) + " stays busy (" + p.Busy + ")");
    SleepNs(200000000);
  }
  try {
    AppendFlowLine(p.Flow, file);
  } catch (...) {
    unlink(p.Busy.c_str());
    throw;
  }
  unlink(p.Busy.c_str());
}
