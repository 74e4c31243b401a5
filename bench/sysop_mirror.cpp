// What the sysop's mirror costs: the same scripted visit (three games of ten right answers, the
// top-ten list, the goodbye) played by a caller on COM1, once with the sysop's terminal beside it
// (a pseudo-terminal as an xterm, read and thrown away) and once headless. Prints the door's CPU
// (user + system, from wait4) of each run, the best of each kind, and their ratio; the goal is at
// most 1.5. The first argument is the number of rounds (one run of each kind a round, default 3).
// It exits with 0 whatever the ratio (CI prints it as a figure) and with 1 when a visit fails.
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
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/screen.hpp"

#ifndef TARNLX_BUILD_DIR
#define TARNLX_BUILD_DIR "build"
#endif
#ifndef TARNLX_CONTENT_DIR
#define TARNLX_CONTENT_DIR "content"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int Games = 3;
constexpr int WordsPerGame = 10;
constexpr auto StepLimit = std::chrono::seconds(30);
constexpr double Goal = 1.5;

struct Run {
  fs::path Dir;
  int Caller = -1, CallerSlave = -1;  // the caller's line: master and the door's end
  int Sysop = -1, SysopSlave = -1;    // the sysop's terminal, when there is one
  pid_t Door = -1;
  bool Reaped = false;
  int Status = 0;
  rusage Usage{};
  TextScreen Screen;      // what the caller sees
  size_t SysopBytes = 0;  // what the sysop's terminal was sent
};

[[noreturn]] void Fail(Run& r, const std::string& what) {
  std::printf("FAILED: %s\n", what.c_str());
  for (int row = 0; row < ScreenRows; ++row)
    std::printf("  %2d|%s\n", row, ScreenRowText(r.Screen, row).c_str());
  if (r.Door > 0 && !r.Reaped) {
    kill(r.Door, SIGKILL);
    waitpid(r.Door, nullptr, 0);
  }
  std::error_code ignored;
  if (!r.Dir.empty()) fs::remove_all(r.Dir, ignored);
  std::printf("goal (ratio at most %.1f): MISSED (the run failed)\n", Goal);
  std::exit(1);
}

void WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\r\n";
}

// A caller with an hour left in colour, logged on now; the game's content beside the door.
void MakeDirectory(Run& r) {
  std::string pattern = (fs::temp_directory_path() / "bench_sysop_mirror.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail(r, std::string("mkdtemp: ") + strerror(errno));
  r.Dir = pattern;
  for (const auto& entry : fs::directory_iterator(TARNLX_CONTENT_DIR)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("LIB1.") || name.ends_with(".ANS") || name == "lxinst.txt")
      fs::copy_file(entry.path(), r.Dir / name);
  }
  char logon[8];
  std::time_t now = std::time(nullptr);
  std::strftime(logon, sizeof logon, "%H:%M", std::localtime(&now));
  std::vector<std::string> drop = {"COM1:",     "38400",
                                   "8",         "1",
                                   "38400",     "Y",
                                   "N",         "Y",
                                   "Y",         "Ada Lovelace",
                                   "London",    "555-0100",
                                   "555-0101",  "SECRET",
                                   "100",       "12",
                                   "01/15/24",  "3600",
                                   "60",        "GR",
                                   "25",        "N",
                                   "1,2,3",     "1",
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
  WriteLines(r.Dir / "DOOR.SYS", drop);
  WriteLines(r.Dir / "TARNLX.CFG", {(r.Dir / "DOOR.SYS").string(), "Benchmark BBS", "LIB1", "-"});
}

void OpenPty(Run& r, int& master, int& slave, std::string* name) {
  winsize size{25, 80, 0, 0};
  char path[256];
  if (openpty(&master, &slave, path, nullptr, &size) != 0)
    Fail(r, std::string("openpty: ") + strerror(errno));
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  if (name) *name = path;
}

void StartDoor(Run& r, bool withSysop) {
  std::string callerName;
  OpenPty(r, r.Caller, r.CallerSlave, &callerName);
  termios raw;
  tcgetattr(r.CallerSlave, &raw);
  cfmakeraw(&raw);
  tcsetattr(r.CallerSlave, TCSANOW, &raw);
  if (withSysop) OpenPty(r, r.Sysop, r.SysopSlave, nullptr);
  std::fflush(stdout);
  r.Door = fork();
  if (r.Door < 0) Fail(r, std::string("fork: ") + strerror(errno));
  if (r.Door > 0) return;
  int null = open("/dev/null", O_RDWR);
  int terminal = withSysop ? r.SysopSlave : null;
  dup2(terminal, 0);
  dup2(terminal, 1);
  dup2(null, 2);
  setenv("TARNLX_COM1", callerName.c_str(), 1);
  setenv("TERM", "xterm", 1);
  setenv("LANG", "C.UTF-8", 1);
  if (chdir(r.Dir.c_str()) != 0) _exit(126);
  const std::string door = std::string(TARNLX_BUILD_DIR) + "/tarnlx";
  if (withSysop) {
    // Started as from the sysop's shell on that terminal, as the door takes a sysop's screen:
    // a terminal the door leads itself would be one a host made for it, and get no screen.
    const std::string shell = std::string(TARNLX_BUILD_DIR) + "/sysop_shell";
    execl(shell.c_str(), shell.c_str(), door.c_str(), "TARNLX.CFG", static_cast<char*>(nullptr));
  } else {
    execl(door.c_str(), door.c_str(), "TARNLX.CFG", static_cast<char*>(nullptr));
  }
  _exit(127);
}

bool DoorEnded(Run& r) {
  if (!r.Reaped && wait4(r.Door, &r.Status, WNOHANG, &r.Usage) == r.Door) r.Reaped = true;
  return r.Reaped;
}

// Reads what the door sends for up to ms: the caller's bytes into the screen (the terminal query
// answered), the sysop's thrown away.
void Pump(Run& r, int ms) {
  pollfd fds[2] = {{r.Caller, POLLIN, 0}, {r.Sysop, POLLIN, 0}};
  if (poll(fds, 2, ms) <= 0) return;
  char buf[65536];
  if (fds[1].revents)
    for (ssize_t n; (n = read(r.Sysop, buf, sizeof buf)) > 0;) r.SysopBytes += size_t(n);
  if (!fds[0].revents) return;
  for (ssize_t n; (n = read(r.Caller, buf, sizeof buf)) > 0;) {
    std::string_view bytes(buf, size_t(n));
    if (bytes.find("\x1b[6n") != std::string_view::npos) [[maybe_unused]]
      ssize_t w = write(r.Caller, "\x1b[1;1R", 6);
    AnsiWrite(r.Screen, bytes);
  }
}

void Send(Run& r, const std::string& keys) {
  if (write(r.Caller, keys.data(), keys.size()) != ssize_t(keys.size()))
    Fail(r, "the door's line took no keys");
}

std::string Row(const Run& r, int row) {
  return ScreenRowText(r.Screen, row);
}

void Await(Run& r, const std::string& what, const std::function<bool()>& shown) {
  const Clock::time_point end = Clock::now() + StepLimit;
  while (!shown()) {
    if (Clock::now() > end) Fail(r, what + " never showed");
    if (DoorEnded(r)) Fail(r, "the door ended before " + what);
    Pump(r, 50);
  }
}

void AwaitText(Run& r, const std::string& text, int row) {
  Await(r, "\"" + text + "\"", [&] { return Row(r, row).find(text) != std::string::npos; });
}

int NumberAt(const Run& r, int row, int column) {
  return std::atoi(Row(r, row).substr(size_t(column), 6).c_str());
}

std::vector<std::string> Grid(const Run& r) {
  std::vector<std::string> grid;
  for (int y = 0; y < 10; ++y) {
    std::string line = Row(r, 4 + y), letters;
    for (int x = 0; x < 10; ++x) letters += line[size_t(6 + 2 * x)];
    grid.push_back(letters);
  }
  return grid;
}

// The first run of three or more capitals in the word's field.
std::string Word(const Run& r) {
  std::string field = Row(r, 3).substr(30, 22) + " ", word;
  for (char c : field) {
    if (c >= 'A' && c <= 'Z') {
      word += c;
    } else if (word.size() >= 3) {
      return word;
    } else {
      word.clear();
    }
  }
  return "";
}

// Row, column and keypad direction of the word in the grid.
std::optional<std::string> Answer(const std::vector<std::string>& grid, const std::string& word) {
  static const int Steps[][3] = {{9, -1, 1}, {6, 0, 1},  {3, 1, 1},   {2, 1, 0},
                                 {1, 1, -1}, {4, 0, -1}, {7, -1, -1}, {8, -1, 0}};
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      for (const auto& s : Steps) {
        size_t i = 0;
        for (int yy = y, xx = x; i < word.size() && yy >= 0 && yy < 10 && xx >= 0 && xx < 10 &&
                                 grid[size_t(yy)][size_t(xx)] == word[i];
             ++i, yy += s[1], xx += s[2]) {
        }
        if (i == word.size()) return std::to_string(y) + std::to_string(x) + std::to_string(s[0]);
      }
  return std::nullopt;
}

void PlayGame(Run& r, int game) {
  AwaitText(r, "Select Theme 1-24 >", 19);
  Send(r, "2\r");
  for (int number = 1; number <= WordsPerGame; ++number) {
    Await(r, "word " + std::to_string(number) + " of game " + std::to_string(game), [&] {
      return NumberAt(r, 9, 59) == game && NumberAt(r, 7, 59) == number && !Word(r).empty();
    });
    std::optional<std::string> keys = Answer(Grid(r), Word(r));
    if (!keys) Fail(r, Word(r) + " is not in the grid");
    Send(r, *keys);
  }
  if (game < Games) {
    AwaitText(r, "Play Again (Y or N) ? ", 21);
    Send(r, "Y");
  }
}

// One whole visit; the door's CPU seconds.
double Visit(bool withSysop) {
  Run r;
  MakeDirectory(r);
  StartDoor(r, withSysop);
  AwaitText(r, "Press (ENTER) to Continue", 22);
  Send(r, "\r");
  for (int game = 1; game <= Games; ++game) PlayGame(r, game);
  AwaitText(r, "Would you like to see the Top Ten List?", 10);
  Send(r, "Y");
  AwaitText(r, "Press (ENTER) to Continue", 22);
  Send(r, "\r");
  const Clock::time_point end = Clock::now() + StepLimit;
  while (!DoorEnded(r)) {
    if (Clock::now() > end) Fail(r, "the door did not end after the goodbye");
    Pump(r, 50);
  }
  if (!WIFEXITED(r.Status) || WEXITSTATUS(r.Status) != 0) Fail(r, "the door did not exit with 0");
  if (withSysop && r.SysopBytes < 4000) Fail(r, "the door drew no sysop's screen");
  for (int fd : {r.Caller, r.CallerSlave, r.Sysop, r.SysopSlave})
    if (fd >= 0) close(fd);
  fs::remove_all(r.Dir);
  const timeval& u = r.Usage.ru_utime;
  const timeval& s = r.Usage.ru_stime;
  return double(u.tv_sec + s.tv_sec) + double(u.tv_usec + s.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: %s [rounds]\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  double best[2] = {1e9, 1e9};  // headless, with the sysop's terminal
  for (int round = 1; round <= rounds; ++round)
    for (int sysop = 0; sysop < 2; ++sysop) {
      double cpu = Visit(sysop == 1);
      best[sysop] = std::min(best[sysop], cpu);
      std::printf("round %d, %s: door cpu %.3f s\n", round,
                  sysop ? "sysop terminal" : "headless      ", cpu);
      std::fflush(stdout);
    }
  double ratio = best[1] / best[0];
  std::printf("visit of %d games: best cpu headless %.3f s, with the sysop's terminal %.3f s\n",
              Games, best[0], best[1]);
  std::printf("ratio %.2f, goal at most %.1f: %s\n", ratio, Goal, ratio <= Goal ? "met" : "MISSED");
  return 0;  // a figure, not a verdict: only a visit that fails to run ends with 1
}
