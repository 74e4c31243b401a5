// How the caller's screens reach the line: the game runs as a real door whose line is a packet
// socket (each write the door makes arrives as one record), is answered its terminal query, and
// is walked from the intro through the theme menu to the play screen. For each screen it prints
// the writes, the bytes, the smallest and largest write, the time from the first write to the
// last, and how often a small write (under 64 bytes) was followed within 5 ms by a larger one:
// the pattern that a host's socket with Nagle holds for a delayed ACK, about 40 ms. The goal is
// one write per screen and no small write followed by a larger one.
// The door is the first argument, or tarnlx in the build directory (run it against an older
// build for the figures before a change).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#ifndef TARNLX_BUILD_DIR
#define TARNLX_BUILD_DIR "build"
#endif
#ifndef TARNLX_CONTENT_DIR
#define TARNLX_CONTENT_DIR "content"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto Quiet = std::chrono::milliseconds(600);  // a screen is done when the line is still
constexpr auto StepLimit = std::chrono::seconds(15);
constexpr size_t SmallWrite = 64;
constexpr auto AtOnce = std::chrono::milliseconds(5);

struct Write {
  Clock::time_point At;
  std::string Bytes;
};

struct Run {
  fs::path Dir;
  int Caller = -1;  // the caller's end of the packet socket
  pid_t Door = -1;
};

Run TheRun;

void Cleanup() {
  Run& r = TheRun;
  if (r.Door > 0) {
    kill(r.Door, SIGKILL);
    waitpid(r.Door, nullptr, 0);
    r.Door = -1;
  }
  if (r.Caller >= 0) close(r.Caller);
  r.Caller = -1;
  if (!r.Dir.empty()) {
    std::error_code ignored;
    fs::remove_all(r.Dir, ignored);
  }
}

[[noreturn]] void Fail(const std::string& what) {
  std::printf("FAILED: %s\n", what.c_str());
  Cleanup();
  std::exit(1);
}

void WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\r\n";
  if (!out) Fail("cannot write " + path.string());
}

// A remote caller on COM1 with an hour left and colour graphics.
std::vector<std::string> DoorSys() {
  return {"COM1:",  "57600",    "8",          "1",         "57600",
          "Y",      "Y",        "Y",          "Y",         "ADA LOVELACE",
          "London", "555-0100", "555-0101",   "SECRET",    "30",
          "2",      "12/22/26", "15360",      "60",        "GR",
          "25",     "N",        "1,2,3",      "1",         "01/01/99",
          "6",      "Z",        "0",          "0",         "0",
          "999999", "01/02/80", "X:\\MAIN\\", "X:\\GEN\\", "Sysop",
          "ada",    "00:05",    "Y",          "Y",         "Y",
          "7",      "256",      "07/07/90",   "01:29",     "01:29",
          "9999",   "0",        "0",          "0",         "None",
          "0",      "0"};
}

void StartDoor(const std::string& door) {
  Run& r = TheRun;
  std::string pattern = (fs::temp_directory_path() / "bench_caller_writes.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
  r.Dir = pattern;
  for (const fs::directory_entry& e : fs::directory_iterator(TARNLX_CONTENT_DIR)) {
    std::string name = e.path().filename().string();
    if (name.rfind("LIB1", 0) == 0 || e.path().extension() == ".ANS" || name == "lxinst.txt")
      fs::copy_file(e.path(), r.Dir / name);
  }
  WriteLines(r.Dir / "DOOR.SYS", DoorSys());
  WriteLines(r.Dir / "TARNLX.CFG", {(r.Dir / "DOOR.SYS").string(), "Bench BBS", "LIB1", "x"});
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) Fail("socketpair");
  r.Caller = ends[0];
  std::fflush(stdout);
  r.Door = fork();
  if (r.Door < 0) Fail("fork");
  if (r.Door == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    close(ends[0]);
    setenv("TARNLX_COM1", ("fd:" + std::to_string(ends[1])).c_str(), 1);
    if (chdir(r.Dir.c_str()) != 0) _exit(126);
    execl(door.c_str(), door.c_str(), "TARNLX.CFG", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
}

// The door's writes until the line has been still for Quiet, or until the terminal query came.
std::vector<Write> Screen(bool untilQuery) {
  std::vector<Write> writes;
  const Clock::time_point limit = Clock::now() + StepLimit;
  Clock::time_point last = Clock::now();
  std::string seen;
  while (untilQuery || Clock::now() - last < Quiet) {
    if (Clock::now() > limit) Fail("the door never went quiet");
    pollfd p{TheRun.Caller, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[1 << 16];
    ssize_t n = recv(TheRun.Caller, buf, sizeof buf, 0);
    if (n <= 0) Fail("the door left the line");
    last = Clock::now();
    writes.push_back({last, std::string(buf, size_t(n))});
    seen += writes.back().Bytes;
    if (untilQuery && seen.find("\x1b[6n") != std::string::npos) break;
  }
  return writes;
}

// One line of figures for a screen.
void Report(const char* what, const std::vector<Write>& writes) {
  size_t bytes = 0, smallest = SIZE_MAX, largest = 0, smallThenLarge = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    size_t size = writes[i].Bytes.size();
    bytes += size, smallest = std::min(smallest, size), largest = std::max(largest, size);
    if (i > 0 && writes[i - 1].Bytes.size() < SmallWrite && size > writes[i - 1].Bytes.size() &&
        writes[i].At - writes[i - 1].At < AtOnce)
      ++smallThenLarge;
  }
  double spanMs =
      writes.empty()
          ? 0
          : std::chrono::duration<double, std::milli>(writes.back().At - writes.front().At).count();
  std::printf(
      "%-12s %3zu writes %6zu bytes  smallest %5zu  largest %5zu  span %6.1f ms  "
      "small-then-large %zu\n",
      what, writes.size(), bytes, writes.empty() ? 0 : smallest, largest, spanMs, smallThenLarge);
}

}  // namespace

int main(int argc, char** argv) {
  std::string door = argc > 1 ? argv[1] : std::string(TARNLX_BUILD_DIR) + "/tarnlx";
  if (access(door.c_str(), X_OK) != 0) {
    std::printf("FAILED: %s is not an executable\n", door.c_str());
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  std::printf("door: %s\n", door.c_str());
  StartDoor(door);
  // The caller's answer to the query (and each key) starts the next screen: what came before it
  // was acknowledged with it, so only writes between two of the caller's sends are compared.
  struct Step {
    const char* What;
    std::string_view Keys;  // sent before the screen
    bool UntilQuery;
  } steps[] = {{"query", "", true},
               {"intro", "\x1b[1;1R", false},
               {"theme menu", "\r", false},
               {"play screen", "1\r", false}};
  size_t screens = 0, total = 0, pattern = 0;
  for (const Step& s : steps) {
    if (!s.Keys.empty()) send(TheRun.Caller, s.Keys.data(), s.Keys.size(), 0);
    std::vector<Write> writes = Screen(s.UntilQuery);
    Report(s.What, writes);
    ++screens, total += writes.size();
    for (size_t i = 1; i < writes.size(); ++i)
      if (writes[i - 1].Bytes.size() < SmallWrite &&
          writes[i].Bytes.size() > writes[i - 1].Bytes.size() &&
          writes[i].At - writes[i - 1].At < AtOnce)
        ++pattern;
  }
  Cleanup();
  std::printf("writes per screen: %.1f; small writes followed at once by a larger one: %zu\n",
              double(total) / double(screens), pattern);
  bool met = pattern == 0;
  std::printf("goal (no small write followed at once by a larger one): %s\n",
              met ? "met" : "MISSED");
  return met ? 0 : 1;
}
