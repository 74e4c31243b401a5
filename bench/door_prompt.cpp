// What a caller feels at a door's prompt: the door probe runs as a real door on a pseudo-terminal
// (its own console on /dev/null), is answered its terminal query, and then waits at its prompt.
// Measures the door's CPU while it waits untouched for 30 seconds (or the number given first),
// then the time from a key written to the line until its whole echo is back, over 1000 keys
// ('a' and backspace in turn, so the field never fills), then ends the field and the door.
// The goals: under 1 ms of CPU for each idle second, and a median echo under 1 ms.
// The probe is the second argument, or door_probe in the build directory.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifndef TARNLX_BUILD_DIR
#define TARNLX_BUILD_DIR "build"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Keys = 1000;
constexpr auto EchoLimit = std::chrono::seconds(2);
constexpr auto StartLimit = std::chrono::seconds(10);
constexpr auto ExitLimit = std::chrono::seconds(10);

struct Run {
  std::filesystem::path Dir;
  int Master = -1;
  int Slave = -1;
  pid_t Door = -1;
  bool Reaped = false;
  int Status = 0;
  std::string Pending;  // bytes from the door not yet matched
};

Run TheRun;

void Line(const char* format, auto... values) {
  std::printf(format, values...);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Cleanup() {
  Run& r = TheRun;
  if (r.Door > 0 && !r.Reaped) {
    kill(r.Door, SIGKILL);
    waitpid(r.Door, &r.Status, 0);
    r.Reaped = true;
  }
  if (r.Master >= 0) close(r.Master);
  if (r.Slave >= 0) close(r.Slave);
  r.Master = r.Slave = -1;
  if (!r.Dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(r.Dir, ignored);
    r.Dir.clear();
  }
}

// Whether the door has ended, reaping it if so.
bool DoorEnded() {
  Run& r = TheRun;
  if (!r.Reaped && waitpid(r.Door, &r.Status, WNOHANG) == r.Door) r.Reaped = true;
  return r.Reaped;
}

std::string StatusText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

[[noreturn]] void Fail(const std::string& what) {
  std::string why = what;
  if (TheRun.Door > 0 && DoorEnded()) why += " (the door ended: " + StatusText(TheRun.Status) + ")";
  Line("FAILED: %s", why.c_str());
  Cleanup();
  Line("goals: MISSED (the run failed)");
  std::exit(1);
}

// Reads from the door until the pending bytes hold needle, then drops them up to its end.
// False when the time runs out or the line goes away first.
bool ReadUntil(std::string_view needle, Clock::duration limit) {
  Run& r = TheRun;
  const Clock::time_point end = Clock::now() + limit;
  size_t searched = 0;
  for (;;) {
    size_t at = r.Pending.find(needle, searched);
    if (at != std::string::npos) {
      r.Pending.erase(0, at + needle.size());
      return true;
    }
    // Only the tail that could still begin a match needs looking at again.
    if (r.Pending.size() >= needle.size()) searched = r.Pending.size() - needle.size() + 1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    // In slices, so a door that has died is noticed without waiting out the limit.
    pollfd p{r.Master, POLLIN, 0};
    int ready = poll(&p, 1, int(std::min<long>(left.count() + 1, 100)));
    if (ready == 0 && DoorEnded()) return false;
    if (ready <= 0) continue;
    char buf[4096];
    ssize_t n = read(r.Master, buf, sizeof buf);
    if (n > 0) {
      r.Pending.append(buf, size_t(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      return false;
    }
  }
}

// Reads whatever the door sends for the given time; the number of bytes.
size_t Drain(Clock::duration span) {
  Run& r = TheRun;
  const Clock::time_point end = Clock::now() + span;
  size_t total = 0;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return total;
    pollfd p{r.Master, POLLIN, 0};
    if (poll(&p, 1, int(left.count()) + 1) <= 0) continue;
    char buf[4096];
    ssize_t n = read(r.Master, buf, sizeof buf);
    if (n > 0) {
      total += size_t(n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The line is gone; nothing more to read, but the time still has to pass.
      timespec rest{0, 10'000'000};
      nanosleep(&rest, nullptr);
    }
  }
}

void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(TheRun.Master, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(std::string("writing to the door's line: ") + std::strerror(errno));
    bytes.remove_prefix(size_t(n));
  }
}

std::vector<std::string> TaskDirs(pid_t pid) {
  std::vector<std::string> dirs;
  std::string base = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(base.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') dirs.push_back(base + "/" + e->d_name);
    closedir(d);
  }
  return dirs;
}

// The door's CPU seconds: the scheduler's nanoseconds over all its threads where the kernel
// keeps them, else the clock ticks of /proc/<pid>/stat (a hundredth of a second is too coarse
// for the goal, so that is the fallback only).
double CpuSeconds(pid_t pid, const char*& source) {
  uint64_t ns = 0;
  bool any = false;
  for (const std::string& task : TaskDirs(pid)) {
    std::ifstream in(task + "/schedstat");
    uint64_t run = 0;
    if (in >> run) {
      ns += run;
      any = true;
    }
  }
  if (any) {
    source = "schedstat";
    return double(ns) / 1e9;
  }
  source = "stat ticks";
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t paren = all.rfind(')');
  if (paren == std::string::npos) return -1;
  // After the name: state is field 3, utime and stime fields 14 and 15.
  std::istringstream fields(all.substr(paren + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Context switches over all the door's threads: each sleep and wake-up counts one.
long Switches(pid_t pid) {
  long total = 0;
  for (const std::string& task : TaskDirs(pid)) {
    std::ifstream in(task + "/status");
    std::string key;
    long value = 0;
    while (in >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        if (in >> value) total += value;
      }
    }
  }
  return total;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\r\n";
  if (!out) Fail("cannot write " + path.string());
}

// A caller on COM1 with an hour left and colour graphics, as the file lies on disk; the logon
// is now, so no time is owed.
std::vector<std::string> DoorSys() {
  std::string text = R"(COM1:
38400
8
1
38400
Y
N
Y
Y
Ada Lovelace
London
555-0100
555-0101
SECRET
100
12
01/15/24
3600
60
GR
25
N
1,2,3
1
12/31/99
5
Z
0
0
0
9999
01/01/80
C:\BBS\
C:\BBS\GEN\
Sysop
Ada
00:00
Y
Y
Y
7
0
01/15/24
@LOGON@
10:00
9999
0
0
0
Benchmark caller
0
0)";
  std::time_t now = std::time(nullptr);
  char logon[8];
  std::strftime(logon, sizeof logon, "%H:%M", std::localtime(&now));
  text.replace(text.find("@LOGON@"), 7, logon);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void StartDoor(const std::string& probe) {
  Run& r = TheRun;
  std::string pattern = (std::filesystem::temp_directory_path() / "bench_door_prompt.XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) Fail(std::string("mkdtemp: ") + std::strerror(errno));
  r.Dir = pattern;
  const std::filesystem::path config = r.Dir / "lexigrid.cfg";
  WriteFile(r.Dir / "DOOR.SYS", DoorSys());
  WriteFile(config, {(r.Dir / "DOOR.SYS").string(), "Benchmark BBS", "LIB1", "-"});

  char slaveName[256];
  if (openpty(&r.Master, &r.Slave, slaveName, nullptr, nullptr) != 0)
    Fail(std::string("openpty: ") + std::strerror(errno));
  // Raw from the start, so nothing the line discipline does is counted as the door's.
  termios raw;
  tcgetattr(r.Slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(r.Slave, TCSANOW, &raw);
  setenv("TARNLX_COM1", slaveName, 1);

  std::fflush(stdout);
  r.Door = fork();
  if (r.Door < 0) Fail(std::string("fork: ") + std::strerror(errno));
  if (r.Door == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (null > 2) close(null);
    close(r.Master);
    close(r.Slave);
    if (chdir(r.Dir.c_str()) != 0) _exit(126);
    execl(probe.c_str(), probe.c_str(), config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  if (argc > 1) {
    seconds = std::atoi(argv[1]);
    if (seconds < 1) {
      std::fprintf(stderr, "usage: %s [idle seconds] [door probe]\n", argv[0]);
      return 2;
    }
  }
  std::string probe = argc > 2 ? argv[2] : std::string(TARNLX_BUILD_DIR) + "/door_probe";
  if (access(probe.c_str(), X_OK) != 0) {
    Line("FAILED: %s is not an executable (build door_probe first)", probe.c_str());
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);

  StartDoor(probe);
  Run& r = TheRun;
  if (!ReadUntil("\x1b[6n", StartLimit)) Fail("the door never asked for the cursor position");
  WriteAll("\x1b[1;1R");
  if (!ReadUntil("Your word: ", StartLimit)) Fail("the prompt never came");
  // Whatever follows the prompt (the field's colours and place) before the door settles.
  Drain(std::chrono::milliseconds(200));
  r.Pending.clear();

  const char* source = "";
  double cpuBefore = CpuSeconds(r.Door, source);
  long switchesBefore = Switches(r.Door);
  size_t idleBytes = Drain(std::chrono::seconds(seconds));
  double cpu = CpuSeconds(r.Door, source) - cpuBefore;
  long switches = Switches(r.Door) - switchesBefore;
  if (DoorEnded() || cpuBefore < 0 || cpu < 0) Fail("the door ended while it should have waited");
  const double cpuGoal = 0.001 * seconds;
  const bool idleMet = cpu < cpuGoal;
  Line("idle at the prompt for %d s: cpu %.4f s (%s), goal under %.3f s: %s", seconds, cpu, source,
       cpuGoal, idleMet ? "met" : "MISSED");
  Line("idle wake-ups: %ld context switches (%.2f a second), %zu bytes sent to the caller",
       switches, double(switches) / seconds, idleBytes);

  std::vector<double> micros;
  micros.reserve(Keys);
  for (int i = 0; i < Keys; ++i) {
    const bool letter = i % 2 == 0;
    r.Pending.clear();
    Clock::time_point sent = Clock::now();
    WriteAll(letter ? "a" : "\b");
    if (!ReadUntil(letter ? std::string_view("a\x1b[0m") : std::string_view("\b \b"), EchoLimit))
      Fail("key " + std::to_string(i + 1) + " (" + (letter ? "'a'" : "backspace") +
           ") was not echoed within 2 s");
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  std::vector<double> sorted = micros;
  std::sort(sorted.begin(), sorted.end());
  const double median = (sorted[Keys / 2 - 1] + sorted[Keys / 2]) / 2;
  const double p99 = sorted[size_t((Keys * 99 + 99) / 100) - 1];  // nearest rank
  const double worst = sorted.back();
  size_t worstAt = size_t(std::max_element(micros.begin(), micros.end()) - micros.begin());
  size_t overMs =
      size_t(std::count_if(micros.begin(), micros.end(), [](double us) { return us >= 1000; }));
  const bool echoMet = median < 1000;
  Line("echo latency over %d keys: median %.1f us, goal under 1000 us: %s", Keys, median,
       echoMet ? "met" : "MISSED");
  Line("echo latency 99th percentile: %.1f us", p99);
  Line("echo latency worst: %.1f us (key %zu), %zu keys at 1 ms or more", worst, worstAt + 1,
       overMs);

  WriteAll("\r");
  const Clock::time_point end = Clock::now() + ExitLimit;
  while (!DoorEnded() && Clock::now() < end) Drain(std::chrono::milliseconds(20));
  bool killed = false;
  if (!DoorEnded()) {
    kill(r.Door, SIGKILL);
    waitpid(r.Door, &r.Status, 0);
    r.Reaped = killed = true;
  }
  const bool exitMet = !killed && WIFEXITED(r.Status) && WEXITSTATUS(r.Status) == 0;
  Line("door after Enter: %s%s", StatusText(r.Status).c_str(),
       killed ? " (killed: it had not ended within 10 s)" : "");
  Cleanup();

  const bool met = idleMet && echoMet && exitMet;
  Line("goals (idle cpu, median echo, clean exit): %s", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
