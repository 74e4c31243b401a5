// Key-to-echo latency of the door probe at its prompt, on the two lines a host may give it: a
// pseudo-terminal as COM1, and a TCP socket on 127.0.0.1 as its stdin and stdout with /FD
// /TELNET, where every key also passes the telnet filter (and, for a third figure, comes after
// an IAC NOP the filter has to take out). Each figure is over 1000 keys, 'a' and backspace in
// turn. The probe is the first argument, or door_probe in the build directory.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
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

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Keys = 1000;
constexpr auto Limit = std::chrono::seconds(10);

// One door run: the caller's end of its line and the door's process.
struct Line {
  int Fd = -1;
  pid_t Door = -1;
  std::string Pending;
};

[[noreturn]] void Fail(const std::string& what) {
  std::printf("FAILED: %s\n", what.c_str());
  std::exit(1);
}

bool ReadUntil(Line& l, std::string_view needle) {
  const Clock::time_point end = Clock::now() + Limit;
  for (;;) {
    size_t at = l.Pending.find(needle);
    if (at != std::string::npos) {
      l.Pending.erase(0, at + needle.size());
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{l.Fd, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = read(l.Fd, buf, sizeof buf);
    if (n > 0)
      l.Pending.append(buf, size_t(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      return false;
  }
}

void WriteAll(const Line& l, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(l.Fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(std::string("writing to the door: ") + std::strerror(errno));
    bytes.remove_prefix(size_t(n));
  }
}

// A DOOR.SYS for a caller with an hour left and ANSI colour, logged on now.
void WriteNode(const std::filesystem::path& dir) {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM1:", lines[9] = "Ada Lovelace", lines[18] = "60", lines[19] = "GR";
  lines[20] = "25", lines[16] = "01/15/24";
  char logon[8];
  std::time_t now = std::time(nullptr);
  std::strftime(logon, sizeof logon, "%H:%M", std::localtime(&now));
  lines[43] = logon;
  std::ofstream drop(dir / "DOOR.SYS", std::ios::binary);
  for (const std::string& l : lines) drop << l << "\r\n";
  std::ofstream config(dir / "bench.cfg", std::ios::binary);
  config << (dir / "DOOR.SYS").string() << "\r\nBench BBS\r\nLIB1\r\n-\r\n";
}

// Starts the door with `in` as its stdin and stdout (-1: /dev/null) and the given options.
pid_t StartDoor(const std::string& probe, const std::filesystem::path& dir, int in,
                std::vector<std::string> options) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid > 0) return pid;
  int null = open("/dev/null", O_RDWR);
  dup2(in >= 0 ? in : null, 0);
  dup2(in >= 0 ? in : null, 1);
  dup2(null, 2);
  if (chdir(dir.c_str()) != 0) _exit(126);
  std::string config = (dir / "bench.cfg").string();
  std::vector<char*> argv{const_cast<char*>(probe.c_str()), config.data()};
  for (std::string& o : options) argv.push_back(o.data());
  argv.push_back(nullptr);
  execv(probe.c_str(), argv.data());
  _exit(127);
}

Line OnPty(const std::string& probe, const std::filesystem::path& dir) {
  Line l;
  int slave = -1;
  char name[256];
  if (openpty(&l.Fd, &slave, name, nullptr, nullptr) != 0) Fail("openpty");
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  setenv("TARNLX_COM1", name, 1);
  l.Door = StartDoor(probe, dir, -1, {});
  close(slave);
  return l;
}

Line OnSocket(const std::string& probe, const std::filesystem::path& dir) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  if (bind(server, reinterpret_cast<sockaddr*>(&at), size) != 0 || listen(server, 1) != 0 ||
      getsockname(server, reinterpret_cast<sockaddr*>(&at), &size) != 0)
    Fail("listen on 127.0.0.1");
  Line l;
  l.Fd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(l.Fd, reinterpret_cast<sockaddr*>(&at), size) != 0) Fail("connect");
  int one = 1;
  setsockopt(l.Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int doorEnd = accept(server, nullptr, nullptr);
  close(server);
  l.Door = StartDoor(probe, dir, doorEnd, {"/FD", "/TELNET"});
  close(doorEnd);
  return l;
}

// The median and 99th percentile of the echo over Keys keys, each key after `before`.
void Measure(const char* what, Line l, std::string_view before) {
  if (!ReadUntil(l, "\x1b[6n")) Fail(std::string(what) + ": no terminal query");
  WriteAll(l, "\x1b[1;1R");
  if (!ReadUntil(l, "Your word: ")) Fail(std::string(what) + ": no prompt");
  std::vector<double> micros;
  for (int i = 0; i < Keys; ++i) {
    const bool letter = i % 2 == 0;
    l.Pending.clear();
    std::string key = std::string(before) + (letter ? "a" : "\b");
    Clock::time_point sent = Clock::now();
    WriteAll(l, key);
    if (!ReadUntil(l, letter ? std::string_view("a\x1b[0m") : std::string_view("\b \b")))
      Fail(std::string(what) + ": key " + std::to_string(i + 1) + " not echoed");
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  std::sort(micros.begin(), micros.end());
  std::printf("%-36s median %7.1f us, 99th percentile %7.1f us, worst %7.1f us\n", what,
              (micros[Keys / 2 - 1] + micros[Keys / 2]) / 2, micros[Keys * 99 / 100 - 1],
              micros.back());
  std::fflush(stdout);
  WriteAll(l, "\r");
  int status = 0;
  const Clock::time_point end = Clock::now() + Limit;
  while (waitpid(l.Door, &status, WNOHANG) == 0 && Clock::now() < end) {
    char buf[4096];
    pollfd p{l.Fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && read(l.Fd, buf, sizeof buf) <= 0) usleep(10000);
  }
  if (waitpid(l.Door, &status, WNOHANG) == 0) kill(l.Door, SIGKILL), waitpid(l.Door, &status, 0);
  close(l.Fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string probe = argc > 1 ? argv[1] : std::string(TARNLX_BUILD_DIR) + "/door_probe";
  if (access(probe.c_str(), X_OK) != 0) Fail(probe + " is not an executable");
  signal(SIGPIPE, SIG_IGN);
  std::string pattern = std::filesystem::temp_directory_path() / "bench_telnet_echo.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
  const std::filesystem::path dir = pattern;
  WriteNode(dir);
  std::printf("key-to-echo latency over %d keys ('a' and backspace in turn)\n", Keys);
  Measure("pty as COM1:", OnPty(probe, dir), "");
  Measure("TCP socket, /FD /TELNET:", OnSocket(probe, dir), "");
  Measure("TCP socket, /TELNET, IAC NOP first:", OnSocket(probe, dir), "\xff\xf1");
  std::filesystem::remove_all(dir);
  return 0;
}
