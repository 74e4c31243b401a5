#include <gtest/gtest.h>

#include "score_list_dir.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "bulletin/bltsubs.hpp"
#include "bulletin/callers.hpp"
#include "door/caller.hpp"
#include "game/gamerun.hpp"
#include "game/mainflow.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int32_t Day = 20000;  // 2024-10-04

class Record : public ScoreListDirectory {
 protected:
  // One visit of `name` that scored `points` in one game, as the end of a run keeps it.
  static VisitOutcome Play(const std::string& name, int16_t points) {
    Caller.FullName = name;
    Game = GameRun{};
    Game.GameNumber = 1;
    Game.RunTotal = points;
    Game.WordsFound = 1;
    return KeepVisitPoints(points, "Animals");
  }
  // The record's entries by name.
  static std::map<std::string, CallerEntry> Entries() {
    std::vector<std::string> lines = ReadTextLines(CallerRecordName(), 0, 0, false, FileKind::Data);
    EXPECT_EQ(lines.at(0), RecordHeader);
    std::map<std::string, CallerEntry> entries;
    for (size_t i = 1; i < lines.size(); ++i) {
      CallerEntry e;
      EXPECT_TRUE(ParseRecordLine(lines[i], e)) << lines[i];
      EXPECT_TRUE(entries.emplace(e.Name, e).second) << "twice: " << e.Name;
    }
    return entries;
  }
};

// The first visit makes the record from the list; a caller pushed out of the ten keeps their
// total and comes back with it, where the list alone would have started them from nothing.
TEST_F(Record, ACallerOutOfTheTenKeepsTheirTotal) {
  PutTenCallers();
  VisitOutcome k = Play("K", 150);
  EXPECT_TRUE(k.Recorded);
  EXPECT_EQ(Entries().size(), 11u) << "the ten listed callers and K";
  EXPECT_EQ(Entries().at("J").Total, 100) << "J was listed, so J is in the record";
  EXPECT_EQ(Ranking(), "A=1000 B=900 C=800 D=700 E=600 F=500 G=400 H=300 I=200 K=150 ");
  EXPECT_EQ(std::make_pair(k.Place, k.Callers), std::make_pair(int64_t(10), int64_t(11)));

  VisitOutcome j = Play("j", 100);  // out of the ten since K came in
  EXPECT_EQ(std::make_pair(j.Previous, j.Total), std::make_pair(100, 200));
  EXPECT_EQ(Ranking(), "A=1000 B=900 C=800 D=700 E=600 F=500 G=400 H=300 I=200 J=200 ");
  VisitOutcome k2 = Play("K", 60);
  EXPECT_EQ(k2.Total, 210) << "K's 150 came from the record";
  EXPECT_EQ(Ranking(), "A=1000 B=900 C=800 D=700 E=600 F=500 G=400 H=300 K=210 I=200 ");
  EXPECT_EQ(std::make_pair(k2.Place, k2.Callers), std::make_pair(int64_t(9), int64_t(11)));
  std::map<std::string, CallerEntry> e = Entries();
  EXPECT_EQ(e.at("J").Total, 200);
  EXPECT_EQ(e.at("K").Total, 210);
  EXPECT_EQ(e.at("K").Games, 2);
  EXPECT_EQ(e.at("K").BestGame, 150);
  EXPECT_EQ(e.at("K").BestTheme, "Animals");
  EXPECT_EQ(e.at("A").Total, 1000);
  // A drop file without a name: no line the record could not read back.
  EXPECT_FALSE(Play("", 5).Recorded);
  EXPECT_TRUE(Play("K", 1).Recorded);
}

// A board's record grows with its callers: one of 42,000 (more than a megabyte) is read and
// kept like a small one.
TEST_F(Record, ABigBoardsRecordIsKept) {
  PutTenCallers();
  std::string text = std::string(RecordHeader) + "\r\n";
  for (int i = 0; i < 42000; ++i) {
    CallerEntry e;
    e.Name = "CALLER " + std::to_string(i);
    e.Total = i % 700;
    text += RecordLine(e) + "\r\n";
  }
  ASSERT_GT(text.size(), size_t(1) << 20);
  std::ofstream(CallerRecordName(), std::ios::binary) << text;
  VisitOutcome k = Play("K", 650);
  ASSERT_TRUE(k.Recorded);
  EXPECT_EQ(k.Callers, 42001);
  EXPECT_EQ(k.Place, 1 + 60 * 49) << "60 rounds of callers with 651 to 699 points stand above";
  EXPECT_EQ(Entries().size(), 42001u);
}

TEST_F(Record, BestGameAndDaysInARow) {
  const struct {
    int32_t Today, Best;
    bool NewBest;
    int32_t Streak;
    bool Grew;
  } visits[] = {
      {Day, 300, false, 1, true},       // the first visit: nothing to beat yet
      {Day, 200, false, 1, false},      // the same day again
      {Day + 1, 400, true, 2, true},    // the next day, a better game
      {Day + 2, 400, false, 3, true},   // equal is no new best
      {Day + 4, 100, false, 1, false},  // a day missed: a new streak (of one, not said)
  };
  Caller.FullName = "Ada Lovelace";
  int n = 0;
  for (const auto& v : visits) {
    VisitOutcome o = AddVisitToRecord({.Points = v.Best,
                                       .Games = 1,
                                       .Words = 3,
                                       .BestGame = v.Best,
                                       .BestTheme = "Theme " + std::to_string(n)},
                                      v.Today);
    EXPECT_EQ(o.NewBest, v.NewBest) << n;
    EXPECT_EQ(o.Streak, v.Streak) << n;
    EXPECT_EQ(o.StreakGrew && o.Streak >= 2, v.Grew && v.Streak >= 2) << n;
    ++n;
  }
  CallerEntry e = Entries().at("Ada Lovelace");
  EXPECT_EQ(e.Total, 1400);
  EXPECT_EQ(e.Games, 5);
  EXPECT_EQ(e.Words, 15);
  EXPECT_EQ(e.BestGame, 400);
  EXPECT_EQ(e.BestTheme, "Theme 2");
  EXPECT_EQ(e.LastDay, Day + 4);
  EXPECT_NE(Bytes("tarnlx.CLR").find("Ada Lovelace\t1400\t5\t15\t400\tTheme 2\t2024-10-08\t1\r\n"),
            std::string::npos)
      << Bytes("tarnlx.CLR");
}

// A record that is not ours or not whole is never written: the error log and standard error say
// so, the file is kept byte for byte, and the visit still reaches the top ten from the list.
TEST_F(Record, ADamagedOrForeignRecordIsRefusedAndKept) {
  std::string good = std::string(RecordHeader) + "\r\nB\t900\t3\t9\t500\tX\t2024-10-01\t1\r\n";
  const struct {
    const char* What;
    std::string Bytes;
  } cases[] = {
      {"another program's file", "NAME,TOTAL\r\nB,900\r\n"},
      {"a later version", "Lexigrid callers 2\r\nB\t900\r\n"},
      {"an empty file", ""},
      {"a line cut short", good + "C\t800\t1\t"},
      {"a word for a number", good + "C\t80O\t1\t1\t1\tX\t\t1\r\n"},
      {"a date that is none", good + "C\t800\t1\t1\t1\tX\t2024-02-30\t1\r\n"},
  };
  for (const auto& c : cases) {
    fs::remove("ATRIUM.ERR");
    PutTenCallers();
    std::ofstream("tarnlx.CLR", std::ios::binary) << c.Bytes;
    VisitOutcome o = Play("B", 50);
    EXPECT_FALSE(o.Recorded) << c.What;
    EXPECT_EQ(Bytes("tarnlx.CLR"), c.Bytes) << c.What;
    EXPECT_NE(Bytes("ATRIUM.ERR").find("ERROR #  13"), std::string::npos) << c.What;
    EXPECT_EQ(Ranking().substr(0, 13), "A=1000 B=950 ") << c.What << ": the list's 900 + 50";
  }
}

// Many nodes end their visits at once, one of them killed in the middle of its writes: every
// visit of the others is in the record, and a reader never finds it torn.
TEST_F(Record, ManyNodesAtOnceLoseNothingAndNeverTearIt) {
  constexpr int Nodes = 8, Visits = 25;
  PutTenCallers();
  Play("Seed", 1);  // the record exists before the crowd comes
  auto node = [](const std::string& name, int visits) {
    for (int v = 0; v < visits || visits == 0; ++v) Play(name, 10);
    _exit(0);
  };
  std::vector<pid_t> pids;
  for (int n = 0; n < Nodes; ++n) {
    pid_t pid = fork();
    if (pid == 0) node("Node " + std::to_string(n), Visits);
    pids.push_back(pid);
  }
  pid_t killed = fork();
  if (killed == 0) node("Killed", 0);  // visits until it is killed
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0, reads = 0;
  std::thread reader([&] {
    while (!done) {
      std::string bytes = Bytes("tarnlx.CLR");
      std::vector<TextLine> lines = SplitTextLines(bytes);
      bool whole = !lines.empty() && lines[0].Text == RecordHeader && bytes.ends_with("\r\n");
      for (size_t i = 1; whole && i < lines.size(); ++i) {
        CallerEntry e;
        whole = ParseRecordLine(lines[i].Text, e);
      }
      if (!whole) ++torn;
      ++reads;
    }
  });
  usleep(200 * 1000);
  kill(killed, SIGKILL);
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  waitpid(killed, nullptr, 0);
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_GT(reads, 10);
  std::map<std::string, CallerEntry> e = Entries();
  for (int n = 0; n < Nodes; ++n) {
    const CallerEntry& mine = e.at("Node " + std::to_string(n));
    EXPECT_EQ(mine.Total, 10 * Visits) << mine.Name;
    EXPECT_EQ(mine.Games, Visits) << mine.Name;
  }
  EXPECT_EQ(e.at("Seed").Total, 1);
  ASSERT_TRUE(e.count("Killed")) << "the killed node had visits before it died";
  // The next visit clears what the killed writer left.
  Play("Seed", 1);
  for (const auto& f : fs::directory_iterator("."))
    EXPECT_EQ(f.path().filename().string().find(".tmp."), std::string::npos) << f.path();
}

TEST_F(Record, AResetTakesTheRecordWithTheList) {
  PutTenCallers();
  Play("K", 150);
  ASSERT_TRUE(fs::exists("tarnlx.CLR"));
  ResetCommand();
  EXPECT_FALSE(fs::exists("tarnlx.CLR"));
  VisitOutcome k = Play("K", 5);
  EXPECT_EQ(k.Total, 5) << "a fresh list starts everyone from nothing";
}

}  // namespace
