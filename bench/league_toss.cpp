// What a league's hub costs: the hub of N member boards (1,000 and 10,000 unless the arguments
// say) finds each member's signed top ten in its inbound, runs the real `lxleague toss` (checks
// and takes them all, writes the standings) and `lxleague send` (signs the standings for every
// member and attaches each to its node in the outbound). Prints, for each size, the wall time of
// the two and the larger of their peak memories (the kernel's maximum resident set of each
// process); the last line is the 1,000 members' figure. The goal is under 2 s and 64 MB there.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "league/leaguecfg.hpp"
#include "league/packet.hpp"

#ifndef TARNLX_BUILD_DIR
#define TARNLX_BUILD_DIR "build"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
  double Seconds = 0;
  double PeakMb = 0;
};

// Runs `lxleague <command>` in dir: its wall time and peak memory.
Run RunLeague(const fs::path& dir, const char* command) {
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    std::string program = std::string(TARNLX_BUILD_DIR) + "/lxleague";
    execl(program.c_str(), "lxleague", command, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.PeakMb = double(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "lxleague %s ended with %d\n", command, status);
    std::exit(1);
  }
  return r;
}

// The hub's door directory with N members, and each member's packet in the inbound.
fs::path MakeHub(const fs::path& root, int members) {
  fs::path hub = root / ("hub" + std::to_string(members));
  fs::create_directories(hub / "inb");
  KeyPair hubKey = MakeKeyPair();
  {
    std::ofstream key(hub / "hub.key");
    key << ToHex(hubKey.Secret) << "\n";
  }
  fs::permissions(hub / "hub.key", fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream cfg(hub / "LEAGUE.CFG");
  cfg << "LEAGUE = BENCH\nADDRESS = 21:1/1\nNAME = Bench Hub\nHUB = 21:1/1\n"
      << "OUTBOUND = " << (hub / "outb").string() << "\nINBOUND = " << (hub / "inb").string()
      << "\nSECRET = hub.key\n";
  std::ofstream(hub / "tarnlx.BUL") << "tarnlx.BLT\r\n 5000 ,Hub Caller\r\n";
  for (int m = 0; m < members; ++m) {
    KeyPair key = MakeKeyPair();
    FtnAddress address{21, 2 + m / 30000, 1 + m % 30000, 0};
    cfg << "MEMBER = " << AddressText(address) << " " << key.Public << " Board " << m << "\n";
    LeaguePacket p;
    p.League = "BENCH";
    p.From = address;
    p.To = {21, 1, 1, 0};
    p.Sequence = 1;
    p.Date = "2027-01-03 20:15:00";
    for (int e = 0; e < 10; ++e)
      p.Entries.push_back(
          {0, 100 + (m * 7919 + e * 104729) % 90000, {}, "Caller " + std::to_string(e)});
    std::ofstream(hub / "inb" / PacketFileName(p)) << SignPacket(PacketBody(p), key.Secret);
  }
  return hub;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 1000};  // the goal's figure last
  // TMPDIR may put the boards on another file system, to compare.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnlx-bench-league-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  fs::path root = pattern;
  for (int members : sizes) {
    fs::path hub = MakeHub(root, members);
    Run toss = RunLeague(hub, "toss");
    Run send = RunLeague(hub, "send");
    std::printf("members %d: toss %.2f s (%.1f MB peak), send %.2f s (%.1f MB peak)\n", members,
                toss.Seconds, toss.PeakMb, send.Seconds, send.PeakMb);
    std::printf("members %d: %.2f s, %.1f MB peak\n", members, toss.Seconds + send.Seconds,
                std::max(toss.PeakMb, send.PeakMb));
    std::fflush(stdout);
    fs::remove_all(hub);
  }
  fs::remove_all(root);
  return 0;
}
