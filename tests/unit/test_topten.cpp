/*
 * Checks the door's top ten: which scores enter the list, what the list file and its two bulletins
 * hold byte for byte, and how updates and resets lock, replace and clean up files. The file tests
 * work with relative names in the current directory: they put a list there, set the global
 * Caller.FullName, call UpdateTopTen or ResetCommand and read the results back. WrittenLists adds
 * a stopped clock, because the bulletins carry the time and a new minute alone makes an update
 * write. Where a lock matters, a second process takes part, and pipes or /proc/locks tell the test
 * when that process has reached the lock.
 */
#include <gtest/gtest.h>

#include "score_list_dir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "bulletin/bltsubs.hpp"
#include "door/caller.hpp"
#include "door/options.hpp"
#include "game/mainflow.hpp"
#include "node_user.hpp"
#include "support/console.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "test_clock.hpp"

namespace fs = std::filesystem;

namespace {

const std::string E = "\x1b";

class TopTen : public ScoreListDirectory {};

TEST_F(TopTen, AMissingListIsCreatedWithItsBulletins) {
  UpdateTopTen(0);
  // The list's first line names the plain bulletin; ten entries of score, comma and name follow,
  // filled with NO NAME when nobody has scored.
  std::string want = "tarnlx.BLT\r\n";
  for (int i = 0; i < 10; ++i) want += " 0 ,NO NAME\r\n";
  EXPECT_EQ(Bytes("tarnlx.BUL"), want);
  EXPECT_TRUE(fs::exists("tarnlx.BLT"));
  EXPECT_TRUE(fs::exists("tarnlxG.BLT"));
}

TEST_F(TopTen, EntriesMoveAsTheRulesSay) {
  // A tie does not displace anyone: Zed's 100 stays out behind J's 100, while 850 enters third and
  // pushes J off the end. A listed caller keeps one entry, so g's 950 moves G up from 400 and the
  // old entry goes, and J's 50 leaves the better 100 standing.
  const struct {
    const char* Name;
    int32_t Score;
    const char* Ranking;
  } cases[] = {
      {"E", 600, "A=1000 B=900 C=800 D=700 E=600 F=500 G=400 H=300 I=200 J=100 "},
      {"Zed", 100, "A=1000 B=900 C=800 D=700 E=600 F=500 G=400 H=300 I=200 J=100 "},
      {"zed", 850, "A=1000 B=900 Zed=850 C=800 D=700 E=600 F=500 G=400 H=300 I=200 "},
      {"g", 950, "A=1000 G=950 B=900 C=800 D=700 E=600 F=500 H=300 I=200 J=100 "},
      {"a", 5000, "A=5000 B=900 C=800 D=700 E=600 F=500 G=400 H=300 I=200 J=100 "},
      {"J", 50, "A=1000 B=900 C=800 D=700 E=600 F=500 G=400 H=300 I=200 J=100 "},
  };
  for (const auto& c : cases) {
    // Each case starts from the same ten callers, so no ranking depends on the case before it.
    PutTenCallers();
    Caller.FullName = c.Name;
    UpdateTopTen(c.Score);
    EXPECT_EQ(Ranking(), c.Ranking) << c.Name << " " << c.Score;
  }
}

TEST_F(TopTen, NamesMatchWithoutCaseAndAreStoredProperCased) {
  std::string text = "tarnlx.blt\r\n 700 ,ADA LOVELACE\r\n";
  // Here the blank stands after the comma and so belongs to the name: this entry is " NO NAME",
  // not "NO NAME".
  for (int i = 0; i < 9; ++i) text += " 0, NO NAME\r\n";
  std::ofstream("tarnlx.bul", std::ios::binary) << text;
  Caller.FullName = "ada lovelace";
  UpdateTopTen(900);
  // The 17 characters are the first entry with its closing blank: 12 for the name, 1 for the
  // equals sign, 3 for the score and 1 blank. The 700 under ADA LOVELACE has become 900 under the
  // caller's properly cased name.
  EXPECT_EQ(Ranking().substr(0, 17), "Ada Lovelace=900 ");
  Caller.FullName = "NO NAME";
  UpdateTopTen(1);
  // The last of the 28 characters is the blank that begins the next entry's name, which shows that
  // the caller NO NAME got an entry of his own and did not take over a filler one.
  EXPECT_EQ(Ranking().substr(0, 28), "Ada Lovelace=900 No Name=1  ")
      << "\" NO NAME\" with its blank is somebody else";
  EXPECT_NE(Bytes("tarnlx.bul").find(" 0 , NO NAME\r\n"), std::string::npos);
}

TEST_F(TopTen, PreviousScoreIsTheLastLineHoldingTheName) {
  std::string text = "tarnlx.BLT\r\n 900 ,Adam Smith\r\n 500 ,Ada Lovelace\r\n";
  for (int i = 0; i < 8; ++i) text += " 0 ,NO NAME\r\n";
  std::ofstream("tarnlx.BUL", std::ios::binary) << text;
  // "ada" is found in both Adam Smith and Ada Lovelace; the later line wins, so the answer is 500
  // although 900 stands above it.
  Caller.FullName = "ada";
  EXPECT_EQ(PreviousScore(), 500) << "a substring of a longer name counts";
  Caller.FullName = "Grace Hopper";
  EXPECT_EQ(PreviousScore(), 0);
  fs::remove("tarnlx.BUL");
  Caller.FullName = "ada";
  EXPECT_EQ(PreviousScore(), 0) << "a list gone since the start";
}

TEST_F(TopTen, EscapesInAnOldListReachNoBulletin) {
  // Each control byte is to become one blank while the printable rest stays. The bell and the
  // escape after it therefore leave two blanks before "[5mX".
  std::string text = "tarnlx.BLT\r\n 900 ,Eve" + E + "[2J" + E + "]0;Pwned\a" + E + "[5mX\r\n";
  for (int i = 0; i < 9; ++i) text += " 0 ,NO NAME\r\n";
  std::ofstream("tarnlx.BUL", std::ios::binary) << text;
  // A score of 5 beats the NO NAME entries at 0, so the update has to write the list and carry
  // Eve's old entry through into every file.
  Caller.FullName = "NEW CALLER";
  UpdateTopTen(5);
  for (const char* file : {"tarnlx.BUL", "tarnlx.BLT"}) {
    std::string bytes = Bytes(file);
    EXPECT_EQ(bytes.find_first_of(E + "\a"), std::string::npos) << file;
    EXPECT_NE(bytes.find("Eve [2J ]0;Pwned  [5mX"), std::string::npos) << file;
  }
  // The ANSI bulletin has escape sequences of its own, so a search for any escape byte would fail
  // here. The test looks for the bell and for escape with "]", which come from the name alone.
  std::string ansi = Bytes("tarnlxG.BLT");
  EXPECT_NE(ansi.find("Eve [2J ]0;Pwned  [5mX"), std::string::npos);
  EXPECT_EQ(ansi.find('\a'), std::string::npos);
  EXPECT_EQ(ansi.find(E + "]"), std::string::npos);
}

TEST_F(TopTen, ALockFileTheNodeMayOnlyReadStillLocks) {
  // Left by a RESET run as root: another user's, read-only to the node.
  std::ofstream("tarnlx.LCK") << "";
  chmod("tarnlx.LCK", 0444);
  // The node owns the directory but not the lock file, so it could create files here yet has to
  // lock one it may only read.
  ASSERT_EQ(chown(".", NodeUid(), NodeGid()), 0);
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  // Two pipes set the order: the child writes to ready once it holds the lock, then blocks on go
  // until the parent has tried the lock itself.
  pid_t node = StartAsNodeUser([&] {
    int status = ErrorCodeOf([&] {
      ScoreListLock lock;
      [[maybe_unused]] ssize_t n = write(ready[1], "L", 1);
      char c;
      n = read(go[0], &c, 1);
    });
    return status;
  });
  // With the parent's copy of the write end closed, a child that dies before locking gives end of
  // file and the read below returns 0; left open, that read would wait for good.
  close(ready[1]);
  close(go[0]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the node never held the lock";
  // A flock belongs to the open file, so this separate open competes with the child's lock.
  // LOCK_NB makes the attempt fail at once instead of waiting for the child, which itself waits
  // for the parent.
  int fd = open("tarnlx.LCK", O_RDONLY);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << "the node's update would run unlocked";
  close(fd);
  [[maybe_unused]] ssize_t n = write(go[1], "G", 1);
  EXPECT_EQ(ExitStatus(node), 0);
  close(ready[0]);
  close(go[1]);
}

TEST_F(TopTen, AnUpdateWithoutItsLockIsAnErrorNeverAnUnlockedWrite) {
  // A directory can be locked like a file, so that update succeeds with status 0. The link's
  // target cannot be created because its directory does not exist, so that update has no lock and
  // must fail.
  const struct {
    const char* What;
    std::function<void()> MakeLock;
    int Status;
  } cases[] = {
      {"a directory", [] { fs::create_directory("tarnlx.LCK"); }, 0},
      {"a link into a missing directory",
       [] { fs::create_symlink("gone/tarnlx.LCK", "tarnlx.LCK"); }, 53},
  };
  for (const auto& c : cases) {
    PutTenCallers();
    std::string before = Bytes("tarnlx.BUL");
    // Clears what the last case put in the lock's place, be it a file, a directory or a link, so
    // that MakeLock can create its own.
    fs::remove_all("tarnlx.LCK");
    c.MakeLock();
    Caller.FullName = "Zed";
    EXPECT_EQ(ErrorCodeOf([] { UpdateTopTen(5000); }), c.Status) << c.What;
    // The list must be unchanged exactly when the status is not 0. Zed's 5000 beats every entry,
    // so an update that got past the lock would show in the bytes.
    EXPECT_EQ(Bytes("tarnlx.BUL") == before, c.Status != 0) << c.What;
  }
}

TEST_F(TopTen, AListThatCannotBeReadIsLeftAsItIs) {
  const struct {
    const char* What;
    std::function<void()> Spoil;
    int Status;
  } cases[] = {
      {"a directory in its place",
       [] {
         fs::remove("tarnlx.BUL");
         fs::create_directory("tarnlx.BUL");
         // The file inside shows afterwards that the directory was neither emptied nor replaced by
         // a new list.
         std::ofstream("tarnlx.BUL/inside") << "kept";
       },
       75},
      {"mode 000, another user's", [] { chmod("tarnlx.BUL", 0); }, 70},
  };
  // The node may create and rename files in this directory, so nothing but the update's own
  // refusal keeps the unreadable list from being replaced.
  ASSERT_EQ(chown(".", NodeUid(), NodeGid()), 0);
  for (const auto& c : cases) {
    fs::remove_all("tarnlx.BUL");
    PutTenCallers();
    // Read before Spoil, while the list is still a readable file, to compare with once its mode is
    // restored.
    std::string before = Bytes("tarnlx.BUL");
    c.Spoil();
    // Run as the node's user because root can read a file of mode 000, and the second case would
    // then not fail.
    EXPECT_EQ(AsNodeUser([] { return ErrorCodeOf([] { UpdateTopTen(0); }); }), c.Status) << c.What;
    // A directory needs its search bit back too, or only root could read what is inside.
    chmod("tarnlx.BUL", fs::is_directory("tarnlx.BUL") ? 0755 : 0644);
    if (fs::is_directory("tarnlx.BUL"))
      EXPECT_EQ(Bytes("tarnlx.BUL/inside"), "kept");
    else
      EXPECT_EQ(Bytes("tarnlx.BUL"), before) << c.What;
  }
}

TEST_F(TopTen, TemporariesOfGoneWritersAreRemovedBeforeTheLock) {
  pid_t gone = GonePid();
  const struct {
    const char* What;
    void (*Run)();
    // What stays besides the lock file and the live temporary, which are added below for every
    // case. A reset also sweeps the temporary of OLD.blt, a bulletin that an update leaves alone.
    std::vector<std::string> Left;
  } cases[] = {
      {"an update",
       [] { UpdateTopTen(0); },
       // the last, not a file of the update's
       {"tarnlx.BLT", "tarnlx.BUL", "tarnlxG.BLT", "tarnlx.json",
        TemporaryName("OLD.blt", gone, 1)}},
      {"a reset",
       [] { ResetCommand(); },
       {"tarnlx.BLT", "tarnlx.BUL", "tarnlxG.BLT", "tarnlx.json"}},
  };
  // This temporary carries the id of the running test process, so its writer is alive and both
  // sweeps must leave it.
  std::string live = TemporaryName("tarnlx.BUL", getpid(), 9);
  for (const auto& c : cases) {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    PutTenCallers();
    for (const char* file : {"tarnlx.BUL", "tarnlx.BLT", "tarnlxG.BLT", "OLD.blt"})
      std::ofstream(TemporaryName(file, gone, 1)) << "half";
    std::ofstream(live) << "being written";
    c.Run();
    std::vector<std::string> want = c.Left;
    want.insert(want.end(), {"tarnlx.LCK", live});
    // A directory is listed in no fixed order, so both sides are sorted before they are compared.
    std::sort(want.begin(), want.end());
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(".")) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, want) << c.What;
  }
}

TEST_F(TopTen, AResetKeepsTheBulletinNamesAndTheListUsableByTheNodes) {
  UpdateTopTen(0);  // the first run names the bulletin as a fresh list does
  // The list now belongs to the node with mode 0664. The reset runs as the test's user, and the
  // file it leaves must still have that owner, group and mode, or the nodes could no longer write
  // it.
  ASSERT_EQ(chown("tarnlx.BUL", NodeUid(), NodeGid()), 0);
  chmod("tarnlx.BUL", 0664);
  ResetCommand();
  UpdateTopTen(0);  // the next run's start
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(".")) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"tarnlx.BLT", "tarnlx.BUL", "tarnlx.LCK", "tarnlx.json",
                                            "tarnlxG.BLT"}));
  EXPECT_EQ(Bytes("tarnlx.BUL").substr(0, 12), "tarnlx.BLT\r\n");
  struct stat st;
  ASSERT_EQ(stat("tarnlx.BUL", &st), 0);
  // The mask drops the file type bits that st_mode also holds and keeps the permissions with the
  // set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(st.st_uid, NodeUid());
  EXPECT_EQ(st.st_gid, NodeGid());
}

// The clock stands at a second the test sets; the three files are those of ten callers, written
// at 10:30.
class WrittenLists : public TopTen {
 protected:
  // The order counts: Identities puts these three first, and AChangeRewritesAllThree compares its
  // results by index in Files.
  const std::vector<std::string> Files = {"tarnlx.BLT", "tarnlx.BUL", "tarnlxG.BLT"};
  void SetUp() override {
    TopTen::SetUp();
    TestClock::Use({.SecondOfDay = HalfPastTen});
    WriteAtHalfPastTen();
  }
  void WriteAtHalfPastTen() {
    // A case before may have moved the clock on, and the bulletins must say 10:30 again.
    TestClock::SetSecond(HalfPastTen);
    PutTenCallers();
    UpdateTopTen(0);
    // Written long ago: a file written again has a time of today.
    timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    // Sets access and modification time to the same old value, so a later write shows in the
    // modification time even if it falls within the same clock tick as this one.
    for (const std::string& file : Files) utimensat(AT_FDCWD, file.c_str(), old, 0);
  }
  // Takes the test's clock away again, so the stopped time does not reach tests that run later in
  // this process.
  void TearDown() override {
    SetClockSource(nullptr);
    TopTen::TearDown();
  }
  // Each file's inode and modification time, and the directory's names.
  std::vector<std::string> Identities() const {
    std::vector<std::string> ids;
    for (const std::string& file : Files) {
      struct stat st;
      EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
      // A file replaced by a rename gets another inode, and one written in place gets another
      // modification time, so either way of writing changes this text even when the bytes stay the
      // same.
      ids.push_back(file + " inode " + std::to_string(st.st_ino) + " mtime " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
    }
    for (const auto& e : fs::directory_iterator(".")) ids.push_back(e.path().filename());
    // The 3 is the size of Files and must change with it: those entries keep their places for
    // comparison by index, and just the directory's names after them are sorted.
    std::sort(ids.begin() + 3, ids.end());
    return ids;
  }
  // How many processes wait for the list's lock.
  // The requests that wait for the flock this process holds on tarnlx.LCK. /proc/locks lists a
  // lock held as "<id>: FLOCK ADVISORY <kind> <pid> <major>:<minor>:<inode> ..." and under it each
  // request it blocks as "<id>: -> FLOCK ...". Only the waiters under this process's own lock
  // count: an inode number alone also matches files on other file systems, which other
  // programs lock meanwhile.
  static int LockWaiters() {
    struct stat st;
    if (stat("tarnlx.LCK", &st) != 0) return 0;
    std::ifstream locks("/proc/locks");
    // The blanks and the colon around the numbers make them match as whole fields: process 12 does
    // not match 123, and inode 45 does not match 145.
    const std::string ours = " " + std::to_string(getpid()) + " ",
                      inode = ":" + std::to_string(st.st_ino) + " ";
    std::vector<std::string> lines, held;
    for (std::string line; std::getline(locks, line);) lines.push_back(line);
    // First pass: find the ids of the locks this process holds. A waiter's line reads "7: ->
    // FLOCK", which does not contain ": FLOCK", so it is not taken for a held lock.
    for (const std::string& line : lines)
      if (line.find(": FLOCK") != std::string::npos && line.find(ours) != std::string::npos &&
          line.find(inode) != std::string::npos)
        held.push_back(line.substr(0, line.find(':')));
    int n = 0;
    // Second pass: a held lock "7: FLOCK ..." gives the id 7, and each line that starts with "7: "
    // and has the arrow counts as one waiter. The lock 17 does not match, since the id must begin
    // the line.
    for (const std::string& line : lines)
      for (const std::string& id : held)
        if (line.starts_with(id + ": ") && line.find("-> FLOCK") != std::string::npos) ++n;
    return n;
  }
};

TEST_F(WrittenLists, AnUpdateThatChangesNothingWritesNothing) {
  // The clock still stands at 10:30, so the date text is the same and the score alone decides
  // whether there is anything to write.
  const struct {
    const char* What;
    const char* Name;
    int32_t Score;
  } cases[] = {
      {"the start", "Zed", 0},
      {"a listed caller's total, no higher than listed", "E", 600},
      {"a listed caller's lower total", "e", 550},
      {"an unlisted caller's score, equal to entry 10", "Zed", 100},
  };
  for (const auto& c : cases) {
    std::vector<std::string> before = Identities();
    std::string list = Bytes("tarnlx.BUL");
    Caller.FullName = c.Name;
    UpdateTopTen(c.Score);
    EXPECT_EQ(Identities(), before) << c.What;
    EXPECT_EQ(Bytes("tarnlx.BUL"), list) << c.What;
  }
}

TEST_F(WrittenLists, AChangeRewritesAllThree) {
  // The first case changes just the time in the bulletins and the second just the ranking; either
  // one must renew the list and both bulletins.
  const struct {
    const char* What;
    int32_t Second;
    int32_t Score;
    const char* Time;
    const char* First;
  } cases[] = {
      {"the date text: a minute later", HalfPastTen + 60, 0, "10:31", " 1000 ,A"},
      {"a score that ranks", HalfPastTen, 5000, "10:30", " 5000 ,Zed"},
  };
  for (const auto& c : cases) {
    WriteAtHalfPastTen();
    std::vector<std::string> before = Identities();
    TestClock::SetSecond(c.Second);
    Caller.FullName = "ZED";
    UpdateTopTen(c.Score);
    std::vector<std::string> after = Identities();
    for (size_t i = 0; i < Files.size(); ++i) EXPECT_NE(after[i], before[i]) << c.What;
    // Skips the 12 characters of "tarnlx.BLT" and its line end, to compare the first entry.
    EXPECT_EQ(Bytes("tarnlx.BUL").substr(12, strlen(c.First)), c.First) << c.What;
    for (const char* bulletin : {"tarnlx.BLT", "tarnlxG.BLT"})
      EXPECT_NE(Bytes(bulletin).find(std::string(" at ") + c.Time + "\r\n"), std::string::npos)
          << c.What << " " << bulletin;
  }
}

// Another node looking at the list holds its lock shared: a start with nothing to change goes on
// beside it, and one that must write waits until the look is over.
TEST_F(WrittenLists, OnlyAnUpdateThatWritesWaitsForTheNodesThatLook) {
  const struct {
    const char* What;
    int32_t Second;
    bool Waits;
  } cases[] = {
      {"nothing to change", HalfPastTen, false},
      {"a new date line", HalfPastTen + 60, true},
  };
  for (const auto& c : cases) {
    std::string plain = Bytes("tarnlx.BLT");
    int look = open("tarnlx.LCK", O_RDONLY);
    ASSERT_EQ(flock(look, LOCK_SH), 0);
    TestClock::SetSecond(c.Second);
    // The child inherits the open lock file, and a flock lasts until every copy is closed. Were
    // the child to keep its copy, the parent's close would not free the lock and the child would
    // wait on itself.
    pid_t start = fork();
    if (start == 0) {
      close(look);  // the look's lock is the test's, not the start's
      alarm(20);    // a start that waits for good is killed
      // Ends the child at once with the update's error code as its status, without running the
      // test program's exit handlers or the remaining tests.
      _exit(ErrorCodeOf([] { UpdateTopTen(0); }));
    }
    if (c.Waits) {
      // Polls every 10 ms for up to 20 seconds, as long as the child's alarm, and stops as soon as
      // the child shows up as a waiter.
      for (int i = 0; i < 2000 && LockWaiters() == 0; ++i) usleep(10'000);
      EXPECT_EQ(LockWaiters(), 1) << c.What << ": the start did not wait for the lock";
      EXPECT_EQ(Bytes("tarnlx.BLT"), plain) << c.What << ": written beside a look";
    }
    // A start with nothing to change is collected while the look still holds its lock, which
    // proves it did not wait. For the other case -2 stands in until the close below has freed the
    // lock and the child can finish.
    int status = c.Waits ? -2 : ExitStatus(start);  // a start that waits ends only by its alarm
    close(look);
    if (c.Waits) status = ExitStatus(start);
    EXPECT_EQ(status, 0) << c.What;
    EXPECT_EQ(Bytes("tarnlx.BLT") != plain, c.Waits) << c.What;
  }
}

// The sweep needs no lock: an update that must write sweeps before it waits for the lock, here
// for another node's look to end.
TEST_F(WrittenLists, TemporariesOfGoneWritersGoBeforeTheWaitForTheLock) {
  pid_t gone = GonePid();
  for (const std::string& file : Files) std::ofstream(TemporaryName(file, gone, 1)) << "half";
  int look = open("tarnlx.LCK", O_RDONLY);
  ASSERT_EQ(flock(look, LOCK_SH), 0);
  // A minute later the date line differs, so the update has to write and therefore needs the lock.
  TestClock::SetSecond(HalfPastTen + 60);
  pid_t start = fork();
  if (start == 0) {
    close(look);
    alarm(20);
    _exit(ErrorCodeOf([] { UpdateTopTen(0); }));
  }
  for (int i = 0; i < 2000 && LockWaiters() == 0; ++i) usleep(10'000);
  EXPECT_EQ(LockWaiters(), 1) << "the start did not wait for the lock";
  // Listed while the child is still blocked, so the sweep must have been done without the lock.
  // The waiting update has not made a temporary of its own yet either.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(".")) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"tarnlx.BLT", "tarnlx.BUL", "tarnlx.LCK", "tarnlx.json",
                                            "tarnlxG.BLT"}));
  close(look);
  EXPECT_EQ(ExitStatus(start), 0);
}

TEST(AnsiBulletinPath, DerivedFromThePlainOne) {
  // The G goes at the end of the name, before any extension; in a name of eight characters it
  // replaces the last, so BULLETIN becomes BULLETIG. Both kinds of slash end the directory part,
  // and the dot in bbs.d does not count as an extension.
  const struct {
    const char *Plain, *Ansi;
  } cases[] = {{"tarnlx.BLT", "tarnlxG.BLT"},
               {"BULLETIN.TXT", "BULLETIG.TXT"},
               {"TOPSCORE.BLT", "TOPSCORG.BLT"},
               {"BLT", "BLTG"},
               {"C:\\BBS\\BLT\\TOPTEN", "C:\\BBS\\BLT\\TOPTENG"},
               {"/srv/bbs/LONGNAME", "/srv/bbs/LONGNAMG"},
               {"/srv/bbs.d/top", "/srv/bbs.d/topG"}};
  for (const auto& c : cases) EXPECT_EQ(AnsiBulletinPath(c.Plain), c.Ansi) << c.Plain;
}

TEST(MakeBulletins, ByteForByte) {
  Caller.ProgramTitle = "Lexigrid ";
  ScoreList list;
  list.BulletinPath = "tarnlx.BLT";
  list.Names.fill("NO NAME");
  list.Names[0] = "Ada Lovelace";
  list.Scores[0] = 1250;
  list.Names[1] = std::string(50, 'x');  // too long for the score's column
  list.Scores[1] = -3;
  BulletinTexts t = MakeBulletins(list, "12-22-2026", "14:30");

  // Lines are centred on 80 columns, rounded down: (80 - 24) / 2 gives 28 blanks here, and the 35
  // characters of the date line get 22.
  std::string title = "Lexigrid  Top Ten Scores";  // 24 characters: 28 blanks before
  std::string dated = "Last updated on 12-22-2026 at 14:30";
  std::string rule(79, '='), ansiRule(79, char(205));
  std::string plain =
      std::string(28, ' ') + title + "\r\n" + std::string(22, ' ') + dated + "\r\n" + rule + "\r\n";
  // The score is ten wide, right-aligned, and starts after column 56: 10 blanks, 16 characters of
  // rank and name and 30 blanks make 56.
  plain += std::string(10, ' ') + " 1. Ada Lovelace" + std::string(30, ' ') + "      1250\r\n";
  // Ten blanks, the rank's 4 characters and 50 of name reach column 64, past the score's place, so
  // the score goes on a line of its own behind 56 blanks.
  plain += std::string(10, ' ') + " 2. " + list.Names[1] + "\r\n" + std::string(56, ' ') +
           "        -3\r\n";
  for (int rank = 3; rank <= 9; ++rank)
    plain += std::string(10, ' ') + " " + std::to_string(rank) + ". NO NAME" +
             std::string(35, ' ') + "         0\r\n";
  plain += std::string(9, ' ') + " 10. NO NAME" + std::string(35, ' ') + "         0\r\n";
  plain += rule + "\r\n";
  EXPECT_EQ(t.Plain, plain);

  std::string red = E + "[1;31;40m", cyan = E + "[1;36;40m";
  std::string ansi = E + "[1;37;40m" + E + "[28C" + title + "\r\n" + E + "[1;32;40m" + E + "[22C" +
                     dated + "\r\n" + E + "[1;33;40m" + ansiRule + "\r\n";
  // The ANSI bulletin moves the cursor instead of writing blanks, and its scores start after
  // column 60: 11 + 16 + 33. The first entry is red, the others cyan, and the colour is set again
  // before the score.
  ansi += red + E + "[11C 1. Ada Lovelace" + red + E + "[33C      1250\r\n";
  // The long name ends at column 65, past the score's place, so here the cursor moves on by one
  // and the score stays on the same line, unlike in the plain bulletin.
  ansi += cyan + E + "[11C 2. " + list.Names[1] + cyan + E + "[1C        -3\r\n";
  for (int rank = 3; rank <= 9; ++rank)
    ansi += cyan + E + "[11C " + std::to_string(rank) + ". NO NAME" + cyan + E + "[38C" +
            "         0\r\n";
  ansi += cyan + E + "[10C 10. NO NAME" + cyan + E + "[38C         0\r\n";
  ansi += E + "[1;33;40m" + ansiRule + "\r\n";
  EXPECT_EQ(t.Ansi, ansi);

  // The blank before a score is the place of its sign, so -3 has none. The list keeps the long
  // name whole.
  std::string listText = "tarnlx.BLT\r\n 1250 ,Ada Lovelace\r\n-3 ," + list.Names[1] + "\r\n";
  for (int i = 0; i < 8; ++i) listText += " 0 ,NO NAME\r\n";
  EXPECT_EQ(t.List, listText);
}

TEST(ResetCommand, OnlyTheWordReset) {
  // Letter case and leading blanks do not matter, but anything after the word, even one blank,
  // means no reset.
  const struct {
    const char* Line;
    bool Reset;
  } cases[] = {{"RESET", true},    {"reset", true},    {"  ReSeT", true}, {"RESET ", false},
               {"RESET X", false}, {"X RESET", false}, {"", false},       {"RESETS", false}};
  for (const auto& c : cases) {
    const char* argv[] = {"tarnlx", c.Line};
    EXPECT_EQ(ReadDoorOptions(2, argv).Reset, c.Reset) << c.Line;
  }
}

// The reset writes the empty list under the name the list has, in its letter case, and both
// bulletins of the empty list as an update writes them; every other list and bulletin goes.
TEST_F(TopTen, ResetWritesTheEmptyListAndItsBulletinsUnderTheirNames) {
  // A file that exists keeps its spelling and a missing one gets the default name. In the last
  // case tarnlx.BLT stays of the two plain bulletins, and tarnlxG.BLT is new.
  const struct {
    std::vector<std::string> Before;
    std::vector<std::string> After;  // the list, the plain bulletin, the ANSI bulletin
  } cases[] = {
      {{}, {"tarnlx.BUL", "tarnlx.BLT", "tarnlxG.BLT"}},
      {{"tarnlx.BUL", "tarnlx.BLT", "tarnlxG.BLT", "OLD.BUL", "x.Blt"},
       {"tarnlx.BUL", "tarnlx.BLT", "tarnlxG.BLT"}},
      {{"tarnlx.bul", "TARNLX.blt", "TarnlxG.Blt"}, {"tarnlx.bul", "TARNLX.blt", "TarnlxG.Blt"}},
      {{"TARNLX.BUL", "tarnlx.BLT", "tarnlx.blt"}, {"TARNLX.BUL", "tarnlx.BLT", "tarnlxG.BLT"}},
  };
  // The clock has to stand still, since the bulletins are compared below with texts made for
  // exactly 10:30.
  TestClock::Use({.SecondOfDay = HalfPastTen});
  std::string emptyList = "tarnlx.BLT\r\n";
  // A reset writes the blank after the comma, where it becomes part of the name; an update that
  // creates a missing list writes " 0 ,NO NAME" instead.
  for (int i = 0; i < 10; ++i) emptyList += " 0, NO NAME\r\n";
  for (const auto& c : cases) {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    std::ofstream("keep.txt") << "x";
    // The old files hold no valid list, so the reset has to manage without reading one.
    for (const std::string& name : c.Before) std::ofstream(name) << "old\r\n";
    ResetCommand();
    const std::string& list = c.After[0];
    EXPECT_EQ(Bytes(list), emptyList) << list;
    // Builds the expected texts from the list as read back from disk, so the bulletins must agree
    // with the file the reset wrote.
    BulletinTexts t = MakeBulletins(LoadScoreList(), DateText(), "10:30");
    EXPECT_EQ(Bytes(c.After[1]), t.Plain) << c.After[1];
    EXPECT_EQ(Bytes(c.After[2]), t.Ansi) << c.After[2];
    EXPECT_NE(t.Plain.find(" 1.  NO NAME"), std::string::npos);
    EXPECT_EQ(Bytes("tarnlx.json"), t.Json) << "the data says what the empty list says";
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(".")) left.push_back(e.path().filename());
    std::vector<std::string> expected = c.After;
    expected.insert(expected.end(), {"keep.txt", "tarnlx.LCK", "tarnlx.json"});
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected) << list;
  }
  SetClockSource(nullptr);
}

}  // namespace
