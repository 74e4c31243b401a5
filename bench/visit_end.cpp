// What the end of a visit costs in files, as a scoring caller's visit ends: once as before the
// callers' record (the lock, the caller's previous score looked up in the score list, the list
// and its bulletins rewritten), and once with a record of N callers (100,000 unless the first
// argument says): the lock, the previous total from the record, the record rewritten whole,
// then the list and bulletins. The caller is listed in the top ten, so each end writes the list.
// Prints the median and the longest of each over the rounds (default 40, the second argument)
// and the ratio of the medians; the goal is at most 2. A third figure is the record's rewrite
// alone (its bytes written beside it, flushed and renamed over it), the part of the cost that
// grows with the record whatever reads it. A figure, not a verdict: only a run that fails ends
// with 1.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bulletin/bltsubs.hpp"
#include "bulletin/callers.hpp"
#include "door/caller.hpp"
#include "game/gamerun.hpp"
#include "game/mainflow.hpp"
#include "support/console.hpp"
#include "support/error.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int DefaultCallers = 100000;
constexpr int DefaultRounds = 40;
constexpr double Goal = 2.0;
const std::string Name = "Bench Caller";

// A list of ten callers with the bench's caller at the top.
void PutList() {
  std::string text = "tarnlx.BLT\r\n 5000 ," + Name + "\r\n";
  for (int i = 1; i < 10; ++i)
    text += " " + std::to_string(1000 - 100 * i) + " ,Listed " + char('A' + i) + "\r\n";
  std::ofstream("tarnlx.BUL", std::ios::binary) << text;
}

// A record of `callers` callers, the bench's caller among them in the middle.
void PutRecord(int callers) {
  std::string bytes = std::string(RecordHeader) + "\r\n";
  for (int n = 1; n <= callers; ++n) {
    CallerEntry e;
    e.Name = n == callers / 2 ? Name : "Caller number " + std::to_string(n);
    e.Total = n == callers / 2 ? 5000 : n % 4000;
    e.Games = 1 + n % 40, e.Words = 3 * e.Games, e.BestGame = n % 3000;
    e.BestTheme = "Theme " + std::to_string(n % 24);
    e.LastDay = 20000 + n % 300, e.Streak = 1 + n % 5;
    bytes += RecordLine(e) + "\r\n";
  }
  std::ofstream("tarnlx.CLR", std::ios::binary) << bytes;
}

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The end of a visit as it was before the record.
double EndBefore() {
  Clock::time_point start = Clock::now();
  RemoveStaleListTemporaries();
  ScoreListLock lock;
  UpdateTopTen(Game.RunTotal + PreviousScore());
  return Ms(start);
}

double EndWithRecord() {
  Clock::time_point start = Clock::now();
  VisitOutcome out = KeepVisitPoints(Game.RunTotal, "Animals");
  double ms = Ms(start);
  if (!out.Recorded) {
    std::printf("FAILED: the record was refused\n");
    std::exit(1);
  }
  return ms;
}

// The record's bytes written whole over a copy of it, as every rewrite of the record does.
double RewriteAlone(const std::string& bytes) {
  Clock::time_point start = Clock::now();
  WriteWholeFile("copy.CLR", bytes, 0);
  return Ms(start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int callers = argc > 1 ? std::atoi(argv[1]) : DefaultCallers;
  int rounds = argc > 2 ? std::atoi(argv[2]) : DefaultRounds;
  if (callers < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: %s [callers] [rounds]\n", argv[0]);
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "bench_visit_end.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  fs::path before = fs::path(pattern) / "before", with = fs::path(pattern) / "record";
  fs::create_directories(before);
  fs::create_directories(with);
  ConsoleStartHeadless();
  Caller.ProgramName = "tarnlx";
  Caller.ProgramTitle = "Lexigrid ";
  Caller.FullName = Name;
  Game.GameNumber = 1;
  Game.RunTotal = 100;
  Game.WordsFound = 1;
  fs::current_path(before);
  PutList();
  fs::current_path(with);
  PutList();
  PutRecord(callers);
  std::vector<double> was, now, rewrite;
  try {
    for (int round = 0; round < rounds; ++round) {
      fs::current_path(before);
      was.push_back(EndBefore());
      fs::current_path(with);
      now.push_back(EndWithRecord());
      rewrite.push_back(RewriteAlone(ReadWholeFile("tarnlx.CLR", 0, FileKind::Data)));
    }
  } catch (const DoorError& e) {
    std::printf("FAILED: %s\n", e.what());
    return 1;
  }
  double megabytes = double(fs::file_size(with / "tarnlx.CLR")) / 1e6;
  fs::current_path("/");
  fs::remove_all(pattern);
  double ratio = Median(now) / Median(was);
  std::printf("end of a visit, score list only: median %.2f ms, longest %.2f ms\n", Median(was),
              *std::max_element(was.begin(), was.end()));
  std::printf("end of a visit, record of %d callers (%.1f MB): median %.2f ms, longest %.2f ms\n",
              callers, megabytes, Median(now), *std::max_element(now.begin(), now.end()));
  std::printf("of which the record's rewrite alone: median %.2f ms\n", Median(rewrite));
  std::printf("ratio %.2f over %d rounds; goal (at most %.1f): %s\n", ratio, rounds, Goal,
              ratio <= Goal ? "met" : "MISSED");
  return 0;
}
