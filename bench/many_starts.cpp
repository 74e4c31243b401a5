// What a crowd of callers costs at the start: N doors (128 unless the first argument says) are
// let go at the same moment, each with a caller on a line of its own (a pseudo-terminal as COM1,
// its terminal query answered), once all playing from one game directory and so sharing one score
// list, and once each from a game directory of its own. A start is the time from that moment
// until the door's intro shows its pause prompt, which it reaches once the start's top-ten update
// is done. Both are measured on lists as a RESET leaves them, where the first start on a list
// writes it and its bulletins (as at the first start after a quiet spell), and on lists up to
// date, as a start this minute left them, where no start writes. Prints the median and the
// longest start of each, over every round, and for each kind of list the ratio of the medians,
// shared to each; the goal is at most 1.5 for both. The second argument is the number of rounds
// (default 3).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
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

constexpr int DefaultDoors = 128;
constexpr int DefaultRounds = 3;
constexpr auto StartLimit = std::chrono::seconds(60);
constexpr double Goal = 1.5;
constexpr std::string_view Query = "\x1b[6n", Reply = "\x1b[1;1R";
constexpr std::string_view Started = " to Continue ";  // the pause prompt, between its colours

struct Door {
  fs::path Node, Game;  // its DOOR.SYS and TARNLX.CFG; the directory it plays from
  int Line = -1, LineSlave = -1;
  pid_t Pid = -1;
  bool Reaped = false;
  int Status = 0;
  std::string Seen;  // what the door has sent, less what can no longer begin a match
  double StartMs = -1;
};

struct Crowd {
  fs::path Dir;
  std::vector<Door> Doors;
};

void Stop(Crowd& c) {
  for (Door& d : c.Doors) {
    if (d.Pid > 0 && !d.Reaped) {
      kill(d.Pid, SIGKILL);
      waitpid(d.Pid, &d.Status, 0);
      d.Reaped = true;
    }
    for (int* fd : {&d.Line, &d.LineSlave})
      if (*fd >= 0) close(*fd), *fd = -1;
  }
  std::error_code ignored;
  if (!c.Dir.empty()) fs::remove_all(c.Dir, ignored);
  c.Dir.clear();
}

std::vector<Crowd*> Current;  // what a failure has to stop and remove

[[noreturn]] void Fail(const std::string& what) {
  std::printf("FAILED: %s\n", what.c_str());
  for (Crowd* c : Current) Stop(*c);
  std::printf("goal (both ratios at most %.1f): MISSED (the run failed)\n", Goal);
  std::exit(1);
}

void WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\r\n";
  if (!out) Fail("cannot write " + path.string());
}

// A caller with an hour left in colour, logged on now.
std::vector<std::string> DoorSys(int node) {
  char logon[8];
  std::time_t now = std::time(nullptr);
  std::strftime(logon, sizeof logon, "%H:%M", std::localtime(&now));
  std::string name = "Caller " + std::to_string(node);
  return {"COM1:",     "38400",
          "8",         "1",
          "38400",     "Y",
          "N",         "Y",
          "Y",         name,
          "London",    "555-0100",
          "555-0101",  "SECRET",
          "100",       "12",
          "01/15/24",  "3600",
          "60",        "GR",
          "25",        "N",
          "1,2,3",     std::to_string(node),
          "12/31/99",  "5",
          "Z",         "0",
          "0",         "0",
          "9999",      "01/01/80",
          "C:\\BBS\\", "C:\\BBS\\GEN\\",
          "Sysop",     "Ada",
          "00:00",     "Y",
          "Y",         "Y",
          "7",         "0",
          "01/15/24",  logon,
          "10:00",     "9999",
          "0",         "0",
          "0",         "Benchmark caller",
          "0",         "0"};
}

// The game's content, and a score list as RESET leaves it.
void MakeGame(const fs::path& game) {
  fs::create_directories(game);
  for (const auto& entry : fs::directory_iterator(TARNLX_CONTENT_DIR)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("LIB1.") || name.ends_with(".ANS") || name == "lxinst.txt")
      fs::copy_file(entry.path(), game / name);
  }
  std::vector<std::string> list = {"tarnlx.BLT"};
  list.resize(11, " 0, NO NAME");
  WriteLines(game / "tarnlx.bul", list);
}

void MakeCrowd(Crowd& c, int doors, bool shared) {
  std::string pattern = (fs::temp_directory_path() / "bench_many_starts.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail(std::string("mkdtemp: ") + strerror(errno));
  c.Dir = pattern;
  c.Doors.assign(size_t(doors), Door{});
  if (shared) MakeGame(c.Dir / "game");
  for (int n = 1; n <= doors; ++n) {
    Door& d = c.Doors[size_t(n - 1)];
    d.Node = c.Dir / ("node" + std::to_string(n));
    d.Game = shared ? c.Dir / "game" : d.Node / "game";
    fs::create_directories(d.Node);
    if (!shared) MakeGame(d.Game);
    WriteLines(d.Node / "DOOR.SYS", DoorSys(n));
    WriteLines(d.Node / "TARNLX.CFG",
               {(d.Node / "DOOR.SYS").string(), "Benchmark BBS", "LIB1", "-"});
  }
}

// Forks the door, which waits for the release pipe to close before it runs.
void Launch(Door& d, const int release[2]) {
  char name[256];
  winsize size{25, 80, 0, 0};
  if (openpty(&d.Line, &d.LineSlave, name, nullptr, &size) != 0)
    Fail(std::string("openpty: ") + strerror(errno));
  termios raw;
  tcgetattr(d.LineSlave, &raw);
  cfmakeraw(&raw);
  tcsetattr(d.LineSlave, TCSANOW, &raw);
  for (int fd : {d.Line, d.LineSlave}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(d.Line, F_SETFL, fcntl(d.Line, F_GETFL) | O_NONBLOCK);
  std::fflush(stdout);
  d.Pid = fork();
  if (d.Pid < 0) Fail(std::string("fork: ") + strerror(errno));
  if (d.Pid > 0) return;
  int null = open("/dev/null", O_RDWR);
  dup2(null, 1);
  dup2(null, 2);
  setenv("TARNLX_COM1", name, 1);
  if (chdir(d.Game.c_str()) != 0) _exit(126);
  close(release[1]);
  char go;
  while (read(release[0], &go, 1) < 0 && errno == EINTR) {
  }
  dup2(null, 0);
  const std::string door = std::string(TARNLX_BUILD_DIR) + "/tarnlx";
  const std::string config = (d.Node / "TARNLX.CFG").string();
  execl(door.c_str(), door.c_str(), config.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// Reads what a door has sent, answers its terminal query and notes when its intro is up.
void Read(Door& d, Clock::time_point released) {
  char buf[65536];
  for (ssize_t n; (n = read(d.Line, buf, sizeof buf)) > 0;) {
    d.Seen.append(buf, size_t(n));
    if (d.Seen.find(Query) != std::string::npos) {
      [[maybe_unused]] ssize_t w = write(d.Line, Reply.data(), Reply.size());
      d.Seen.erase(0, d.Seen.find(Query) + Query.size());
    }
    if (d.StartMs < 0 && d.Seen.find(Started) != std::string::npos)
      d.StartMs = std::chrono::duration<double, std::milli>(Clock::now() - released).count();
    size_t keep = std::max(Query.size(), Started.size());
    if (d.Seen.size() > keep) d.Seen.erase(0, d.Seen.size() - keep);
  }
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (unsigned char ch : bytes)
    text += ch >= 32 && ch < 127 ? std::string(1, char(ch)) : "\\x" + std::to_string(ch);
  return text;
}

std::string StatusText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Lets every door go at once and waits for each one's intro.
void Run(Crowd& c) {
  int release[2];
  if (pipe2(release, O_CLOEXEC) != 0) Fail(std::string("pipe: ") + strerror(errno));
  for (Door& d : c.Doors) Launch(d, release);
  close(release[0]);
  const Clock::time_point released = Clock::now();
  close(release[1]);
  std::vector<pollfd> fds(c.Doors.size());
  for (size_t left = c.Doors.size(); left > 0;) {
    if (Clock::now() - released > StartLimit) {
      const Door& d = *std::find_if(c.Doors.begin(), c.Doors.end(),
                                    [](const Door& d) { return d.StartMs < 0; });
      Fail(std::to_string(left) + " doors never started; one last sent \"" + Printable(d.Seen) +
           "\"");
    }
    for (size_t i = 0; i < c.Doors.size(); ++i)
      fds[i] = {c.Doors[i].StartMs < 0 ? c.Doors[i].Line : -1, POLLIN, 0};
    if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR)
      Fail(std::string("poll: ") + strerror(errno));
    left = 0;
    for (size_t i = 0; i < c.Doors.size(); ++i) {
      Door& d = c.Doors[i];
      if (d.StartMs >= 0) continue;
      if (fds[i].revents) Read(d, released);
      if (d.StartMs >= 0) continue;
      if (waitpid(d.Pid, &d.Status, WNOHANG) == d.Pid) {
        d.Reaped = true;
        Fail("door " + std::to_string(i + 1) + " ended before its intro: " + StatusText(d.Status));
      }
      ++left;
    }
  }
  // The starts' updates have left the list in the door's own layout, and both bulletins.
  for (const fs::path& game : {c.Doors.front().Game, c.Doors.back().Game}) {
    std::ifstream in(game / "tarnlx.bul", std::ios::binary);
    std::string path, entry;
    std::getline(in, path);
    std::getline(in, entry);
    if (entry != " 0 , NO NAME\r" || !fs::exists(game / "tarnlx.BLT") ||
        !fs::exists(game / "tarnlxG.BLT"))
      Fail("the starts left no updated list and bulletins in " + game.string());
  }
}

// One door's start writes the list and bulletins of this minute, which every game directory of
// the crowd then holds.
void BringUpToDate(Crowd& c) {
  Crowd first;
  Current.push_back(&first);
  MakeCrowd(first, 1, true);
  Run(first);
  for (const Door& d : c.Doors)
    for (const char* name : {"tarnlx.bul", "tarnlx.BLT", "tarnlxG.BLT"})
      fs::copy_file(first.Doors[0].Game / name, d.Game / name,
                    fs::copy_options::overwrite_existing);
  Stop(first);
  Current.pop_back();
}

// Each start in milliseconds.
std::vector<double> Starts(int doors, bool shared, bool upToDate) {
  Crowd c;
  Current.push_back(&c);
  MakeCrowd(c, doors, shared);
  if (upToDate) BringUpToDate(c);
  Run(c);
  std::vector<double> ms;
  for (const Door& d : c.Doors) ms.push_back(d.StartMs);
  Stop(c);
  Current.pop_back();
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Longest(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv) {
  int doors = argc > 1 ? std::atoi(argv[1]) : DefaultDoors;
  int rounds = argc > 2 ? std::atoi(argv[2]) : DefaultRounds;
  if (doors < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: %s [doors] [rounds]\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  // Two descriptors a door, and some to spare.
  rlimit files;
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur =
      std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, rlim_t(4 * doors + 64)));
  setrlimit(RLIMIT_NOFILE, &files);
  const char* kinds[2] = {"lists as a reset leaves them", "lists up to date"};
  std::vector<double> all[2][2];  // [up to date][shared]
  for (int round = 1; round <= rounds; ++round)
    for (int upToDate = 0; upToDate < 2; ++upToDate)
      for (int shared = 1; shared >= 0; --shared) {
        std::vector<double> ms = Starts(doors, shared == 1, upToDate == 1);
        std::printf("round %d, %s, %s: median start %.1f ms, longest %.1f ms\n", round,
                    kinds[upToDate], shared ? "one shared" : "one each", Median(ms), Longest(ms));
        std::fflush(stdout);
        all[upToDate][shared].insert(all[upToDate][shared].end(), ms.begin(), ms.end());
      }
  bool met = true;
  for (int upToDate = 0; upToDate < 2; ++upToDate) {
    const std::vector<double>&each = all[upToDate][0], &shared = all[upToDate][1];
    double ratio = Median(shared) / Median(each);
    std::printf(
        "%d doors at once, %s: median start with a list each %.1f ms (longest %.1f), on one "
        "shared list %.1f ms (longest %.1f): ratio %.2f\n",
        doors, kinds[upToDate], Median(each), Longest(each), Median(shared), Longest(shared),
        ratio);
    met = met && ratio <= Goal;
  }
  std::printf("goal (both ratios at most %.1f): %s\n", Goal, met ? "met" : "MISSED");
  return met ? 0 : 1;
}
