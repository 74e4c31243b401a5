#include "support/clock.hpp"
#include "support/files.hpp"
#include "support/shell.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "node_user.hpp"
#include "scratch_dir.hpp"
#include "support/console.hpp"
#include "support/error.hpp"
#include "test_clock.hpp"

namespace {

// A clock that only moves when the code under test sleeps; its seconds are the time of day.
class FakeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    TestClock::Use({.Day = TimeOfDay::FromMonotonic, .MonotonicNs = 5 * NsPerSecond});
  }
  void TearDown() override { SetClockSource(nullptr); }
};

TEST_F(FakeClock, DelaySecondsWaitsEighteenTicksPerUnit) {
  DelaySeconds(0);
  EXPECT_EQ(TestClock::Slept(), 0);
  int64_t before = TickCount();
  DelaySeconds(2);
  EXPECT_EQ(TickCount() - before, 36);
  EXPECT_NEAR(double(TestClock::Slept()), 36 * 54925493.5, 54925493.5) << "within one tick";
}

TEST_F(FakeClock, TicksRunAtThePcRate) {
  int64_t before = TickCount();
  TestClock::Advance(3600 * NsPerSecond);
  EXPECT_EQ(TickCount() - before, 65543) << "an hour of 18.2065 Hz ticks";
  TestClock::SetCount(86399 * NsPerSecond);
  EXPECT_EQ(SecondOfDay(), 86399);
}

TEST(Attributes, PackAndUnpack) {
  EXPECT_EQ(PackAttribute(31, 4), 207);
  EXPECT_EQ(PackAttribute(15, 1), 31);
  for (int16_t fg = 0; fg < 32; ++fg)
    for (int16_t bg = 0; bg < 8; ++bg) {
      int16_t f = -1, b = -1;
      UnpackAttribute(PackAttribute(fg, bg), f, b);
      EXPECT_EQ(f, fg);
      EXPECT_EQ(b, bg);
    }
}

TEST(BlockLetters, ErrorInHashesLeavesThePattern) {
  ConsoleStartHeadless();
  TextScreen& s = ConsoleScreen();
  ScreenPutCell(s, 7, 19 + 7, 'k', 0x07);  // a clear bit of "E" keeps what was there
  BlockLetters("ERROR!", "#", 8, 20, 207);
  const char* expected[8] = {
      "######..#####...#####....####...#####.....##....",
      "##......##..##..##..##..##..##..##..##...####...",
      "##......##..##..##..##..##..##..##..##...####...",
      "#####...#####...#####...##..##..#####.....##....",
      "##......####....####....##..##..####......##....",
      "##......##.##...##.##...##..##..##.##...........",
      "######..##..##..##..##...####...##..##....##....",
      "................................................",
  };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 48; ++x) {
      uint16_t cell = ScreenCell(s, 7 + y, 19 + x);
      uint16_t want = expected[y][x] == '#' ? (207 << 8 | '#') : 0x0720;
      if (y == 0 && x == 7) want = 0x076B;
      ASSERT_EQ(cell, want) << "row " << y << " column " << x;
    }
  EXPECT_EQ(ScreenRowText(s, 6), std::string(80, ' ')) << "nothing above";
  EXPECT_EQ(s.Row, 7 + 6);
  EXPECT_EQ(s.Col, 19 + 43) << "the cursor stays on the last cell drawn";
}

TEST(BlockLetters, EmptyFillDrawsFullBlocks) {
  ConsoleStartHeadless();
  BlockLetters("!", "", 1, 1, 7);
  EXPECT_EQ(ScreenCell(ConsoleScreen(), 0, 2), 0x07DB);
}

TEST(LocalBackspace, ErasesLeftOfTheCursor) {
  const struct {
    int Row, Col;  // cursor, 0-based
    int16_t WantRow, WantCol;
  } cases[] = {{0, 0, 1, 1}, {4, 10, 5, 10}, {4, 0, 4, 80}};
  for (const auto& c : cases) {
    ConsoleStartHeadless();
    TextScreen& s = ConsoleScreen();
    ScreenPutCell(s, c.WantRow - 1, c.WantCol - 1, 'x', 0x1E);
    ScreenSetCursor(s, c.Row, c.Col);
    ScreenPosition p = LocalBackspace();
    EXPECT_EQ(p.Row, c.WantRow);
    EXPECT_EQ(p.Column, c.WantCol);
    EXPECT_EQ(ScreenCell(s, p.Row - 1, p.Column - 1), 0x1E20) << "blank, colour kept";
  }
}

TEST(CopyTextScreen, CopiesEveryCell) {
  ConsoleStartHeadless();
  ConsoleWrite("\033[1;31mA\033[25;80HZ");
  uint16_t cells[2000] = {};
  CopyTextScreen(cells, 0, 1);
  EXPECT_EQ(cells[0], 0x0C41);
  EXPECT_EQ(cells[1999], 0x0C5A);
  EXPECT_EQ(cells[1], 0x0720);
}

TEST(CapitalizeWords, LettersOnly) {
  const struct {
    const char *In, *Out;
  } cases[] = {{"mARY-ann o'neil 2ND", "Mary-Ann O'Neil 2Nd"},
               {"", ""},
               {"123 !?", "123 !?"},
               {"JOHN   DOE", "John   Doe"},
               {"\x81"
                "ber",
                "\x81"
                "Ber"}};  // a code page 437 letter is not a letter here
  for (const auto& c : cases) {
    std::string text = c.In;
    CapitalizeWords(text);
    EXPECT_EQ(text, c.Out);
  }
}

class Files : public ::testing::Test {
 protected:
  ScratchDir Scratch;
  const std::filesystem::path& Dir = Scratch.Path();
  void SetUp() override {
    Scratch.Put("Lib/Themes.DAT", "x");
    Scratch.Put("secret", "x");
    chmod((Dir / "secret").c_str(), 0);
  }
};

TEST_F(Files, FileExistsOnlyForReadableFiles) {
  bool root = geteuid() == 0;  // root reads even a file without permissions
  const struct {
    std::string Name;
    int16_t Want;
  } cases[] = {
      {"", 0},
      {(Dir / "Lib").string(), 0},
      {(Dir / "missing").string(), 0},
      {(Dir / "Lib/Themes.DAT").string(), -1},
      {(Dir / "LIB/THEMES.dat").string(), -1},
      {(Dir / "secret").string(), int16_t(root ? -1 : 0)},
      {std::string("\0ignored", 8), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.Name), c.Want) << c.Name;
}

// A drop-file path longer than DOS's 79 characters is still found, up to what the system takes.
TEST_F(Files, FileExistsTakesLongPaths) {
  for (size_t length : {79, 80, 83, 300, 4000}) {
    std::string path = Dir.string();
    while (length - path.size() > 200) path += "/" + std::string(99, 'd');
    path += "/" + std::string(length - path.size() - 9, 'x') + "DOOR.SYS";
    ASSERT_EQ(path.size(), length);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "COM1:";
    EXPECT_EQ(FileExists(path), -1) << length;
    EXPECT_EQ(FileExists(path + "X"), 0) << length;
  }
}

TEST_F(Files, DosNamesResolveWithoutRegardToCase) {
  std::string d = Dir.string();
  EXPECT_EQ(ResolveDosName(d + "/LIB/THEMES.DAT"), d + "/Lib/Themes.DAT");
  EXPECT_EQ(ResolveDosName(d + "/lib/NEW.DAT"), d + "/Lib/NEW.DAT") << "new file in a found dir";
  EXPECT_EQ(ResolveDosName(d + "/nodir/X.DAT"), d + "/nodir/X.DAT");
  EXPECT_EQ(ResolveDosName(DosPath(d + "\\LIB\\themes.dat")), d + "/Lib/Themes.DAT");
  EXPECT_EQ(LastSeparator("C:\\DOORS/X\\TARNLX.CFG"), 10u);
  EXPECT_EQ(LastSeparator("TARNLX.CFG"), std::string::npos);
}

std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The result of a write as a child's exit status: 0, or the DOS-style code it raised.
int WriteStatus(const std::filesystem::path& path, const std::string& bytes,
                IfNoTemporary ifNoTemporary = IfNoTemporary::Fail) {
  return ErrorCodeOf([&] { WriteWholeFile(path.string(), bytes, 1, ifNoTemporary); });
}

TEST_F(Files, AWholeFileGoesWhereTheLinkLeadsAndKeepsModeOwnerAndGroup) {
  namespace fs = std::filesystem;
  fs::create_directory(Dir / "bbs");
  fs::path real = Dir / "bbs" / "DOOR.SYS";
  std::ofstream(real) << "old";
  ASSERT_EQ(chown(real.c_str(), NodeUid(), NodeGid()), 0);
  chmod(real.c_str(), 0664);
  fs::create_symlink("bbs/DOOR.SYS", Dir / "DOOR.SYS");
  fs::create_symlink("bbs/NEW.SYS", Dir / "NEW.SYS");  // names a file not made yet

  WriteWholeFile((Dir / "DOOR.SYS").string(), "new", 1);
  WriteWholeFile((Dir / "NEW.SYS").string(), "made", 1);
  EXPECT_TRUE(fs::is_symlink(Dir / "DOOR.SYS")) << "the link stays a link";
  EXPECT_TRUE(fs::is_symlink(Dir / "NEW.SYS"));
  EXPECT_EQ(Bytes(real), "new");
  EXPECT_EQ(Bytes(Dir / "bbs" / "NEW.SYS"), "made");
  struct stat st;
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(st.st_uid, NodeUid());
  EXPECT_EQ(st.st_gid, NodeGid());
  EXPECT_EQ(Entries(Dir / "bbs"), (std::vector<std::string>{"DOOR.SYS", "NEW.SYS"}));
}

// A drop directory the node's user may not add files to, holding a drop file it may write.
TEST_F(Files, ADirectoryThatTakesNoNewFile) {
  const struct {
    IfNoTemporary IfNone;
    std::string Bytes;
    rlim_t SizeLimit;  // a limit below the new text makes its write fail part-way
    int Status;
    std::string Left;
  } cases[] = {
      {IfNoTemporary::Fail, "a longer new text", RLIM_INFINITY, 70, "old text"},
      {IfNoTemporary::RewriteInPlace, "a longer new text", RLIM_INFINITY, 0, "a longer new text"},
      {IfNoTemporary::RewriteInPlace, "short", RLIM_INFINITY, 0, "short"},
      {IfNoTemporary::RewriteInPlace, std::string(4096, 'x'), 100, 57, "old text"},
  };
  chmod(Dir.c_str(), 0755);
  std::filesystem::path node = Dir / "node", drop = node / "DOOR.SYS";
  std::filesystem::create_directory(node);
  for (const auto& c : cases) {
    std::ofstream(drop, std::ios::trunc) << "old text";
    ASSERT_EQ(chown(drop.c_str(), NodeUid(), NodeGid()), 0);
    ASSERT_EQ(chown(node.c_str(), NodeUid(), NodeGid()), 0);
    chmod(node.c_str(), 0555);
    int status = AsNodeUser([&] {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{c.SizeLimit, c.SizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      return WriteStatus(drop, c.Bytes, c.IfNone);
    });
    chmod(node.c_str(), 0755);
    EXPECT_EQ(status, c.Status) << c.Bytes.size();
    EXPECT_EQ(Bytes(drop), c.Left) << c.Bytes.size();
    EXPECT_EQ(Entries(node), std::vector<std::string>{"DOOR.SYS"}) << c.Bytes.size();
  }
}

TEST_F(Files, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  std::filesystem::path list = Dir / "tarnlx.BUL";
  std::ofstream(list) << "old list";
  ASSERT_EQ(chown(Dir.c_str(), NodeUid(), NodeGid()), 0);
  int status = AsNodeUser([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    return WriteStatus(list, std::string(4096, 'x'));
  });
  EXPECT_EQ(status, 57);
  EXPECT_EQ(Bytes(list), "old list");
  EXPECT_EQ(Entries(Dir), (std::vector<std::string>{"Lib", "secret", "tarnlx.BUL"}));
}

TEST_F(Files, AWriterKilledMidWriteLeavesATemporaryThatIsRemovedOnceItIsGone) {
  std::filesystem::path list = Dir / "tarnlx.BUL";
  std::ofstream(list) << "old list";
  pid_t killed = fork();
  if (killed == 0) {
    rlimit limit{100, 100};  // SIGXFSZ kills the writer inside its write
    setrlimit(RLIMIT_FSIZE, &limit);
    WriteStatus(list, std::string(4096, 'x'));
    _exit(0);
  }
  EXPECT_EQ(ExitStatus(killed), -1) << "killed by its signal";
  std::string left, named = TemporaryName("tarnlx.BUL", killed, 1);
  named.pop_back();  // the count of this process's temporaries so far
  for (const std::string& name : Entries(Dir))
    if (name.starts_with(named)) left = name;
  ASSERT_NE(left, "") << "the temporary is named after the file and its writer";
  std::string live = TemporaryName("tarnlx.BUL", getpid(), 7);
  pid_t gone = GonePid();
  std::vector<std::string> kept = {live, TemporaryName("tarnlx.BUL", gone, 1) + "x",
                                   TemporaryName("tarnlx.BLT", gone, 1)};
  for (const std::string& name : kept) std::ofstream(Dir / name) << "x";
  std::string file;
  EXPECT_TRUE(IsStaleTemporary(left, file));
  EXPECT_EQ(file, "tarnlx.BUL");
  EXPECT_FALSE(IsStaleTemporary(live, file)) << "its writer is alive";

  RemoveStaleTemporaries((Dir / "TARNLX.bul").string());
  kept.insert(kept.end(), {"Lib", "secret", "tarnlx.BUL"});
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Entries(Dir), kept);
  EXPECT_EQ(Bytes(list), "old list");
}

TEST_F(Files, OneSweepTakesTheTemporariesOfSeveralFilesInTheirDirectories) {
  std::filesystem::path bulletins = Dir / "Lib";
  std::string gone = TemporaryName("", GonePid(), 1);
  std::string live = TemporaryName("", getpid(), 1);
  for (const std::string& name :
       {std::string("tarnlx.BUL"), "tarnlx.BUL" + gone, "tarnlx.BUL" + live, "other.BUL" + gone})
    std::ofstream(Dir / name) << "x";
  for (const std::string& name : {std::string("TOP.BLT"), "TOP.BLT" + gone, std::string("TOPG.BLT"),
                                  "TOPG.BLT" + gone, "TOPG.BLT" + live})
    std::ofstream(bulletins / name) << "x";
  RemoveStaleTemporaries(std::vector<std::string>{(Dir / "tarnlx.BUL").string(),
                                                  (bulletins / "top.blt").string(),
                                                  (bulletins / "TOPG.BLT").string()});
  EXPECT_EQ(Entries(Dir), (std::vector<std::string>{"Lib", "other.BUL" + gone, "secret",
                                                    "tarnlx.BUL", "tarnlx.BUL" + live}))
      << "another file's and a live writer's are kept";
  EXPECT_EQ(Entries(bulletins),
            (std::vector<std::string>{"TOP.BLT", "TOPG.BLT", "TOPG.BLT" + live, "Themes.DAT"}));
}

// Runs `write`; should it hang, a helper thread unblocks it after 3 s with `rescue` (called until
// the write returns). True when the write returned by itself, at once.
bool ReturnsAtOnce(const std::function<void()>& write, const std::function<void()>& rescue) {
  std::atomic<bool> done = false, rescued = false;
  std::thread helper([&] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (!done) {
      rescued = true;
      rescue();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto start = std::chrono::steady_clock::now();
  write();
  auto took = std::chrono::steady_clock::now() - start;
  done = true;
  helper.join();
  return !rescued && took < std::chrono::seconds(1);
}

// Everything waiting in a pipe's read end.
std::string Drain(int fd) {
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  return got;
}

// A temporary's name as a writer of another host or PID namespace gives it, or as the form that
// named neither: the temporary of a writer at work that this host cannot ask about.
TEST_F(Files, ATemporaryOfAnotherHostOrNamespaceGoesOnlyWhenAnHourOld) {
  const pid_t gone = GonePid();  // here a dead writer's: a writer elsewhere may have it alive
  const std::string ours = TemporaryName("tarnlx.BUL", gone, 1);
  // "tarnlx.BUL.tmp.<host>.<namespace>.<pid>.1": this host's name and namespace.
  const std::string writer = ours.substr(15, ours.size() - 15 - std::to_string(gone).size() - 3);
  const std::string host = writer.substr(0, writer.rfind('.'));
  const std::string space = writer.substr(writer.rfind('.') + 1);
  const std::string pidAndCount = "." + std::to_string(gone) + ".1";
  const std::string otherSpace = std::to_string(std::stoull(space) + 1);
  const struct {
    std::string What, Name;
    bool SweptFresh, SweptOld;
  } cases[] = {
      {"this host's, this namespace's", ours, true, true},
      {"a live writer's here", TemporaryName("tarnlx.BUL", getpid(), 2), false, false},
      {"another host's", "tarnlx.BUL.tmp.node2-nfs." + space + pidAndCount, false, true},
      {"another namespace's", "tarnlx.BUL.tmp." + host + "." + otherSpace + pidAndCount, false,
       true},
      {"a name of neither", "tarnlx.BUL.tmp" + pidAndCount, false, true},
  };
  for (bool old : {false, true})
    for (const auto& c : cases) {
      const std::string path = (Dir / c.Name).string();
      std::ofstream(path) << "half";
      if (old) {  // last written an hour and a minute ago
        timespec then[2] = {{time(nullptr) - 3660, 0}, {time(nullptr) - 3660, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), then, 0), 0);
      }
      std::string file;
      const bool swept = old ? c.SweptOld : c.SweptFresh;
      EXPECT_EQ(IsStaleTemporary(path, file), swept) << c.What << (old ? ", old" : ", fresh");
      if (swept) {
        EXPECT_EQ(file, (Dir / "tarnlx.BUL").string()) << c.What;
      }
      RemoveStaleTemporaries((Dir / "tarnlx.BUL").string());
      EXPECT_EQ(std::filesystem::exists(path), !swept) << c.What << (old ? ", old" : ", fresh");
      std::filesystem::remove(path);
    }
}

// What the readers refuse, whatever kind of file they read it as: anything that is not a regular
// file (a device that never ends, a FIFO that may never answer, a link to either), with error
// 57, and a file larger than its kind holds. A FIFO never holds the open.
TEST_F(Files, ReadersTakeOnlyRegularFilesOfTheSizeTheirKindHolds) {
  const std::string fifo = (Dir / "DOOR.SYS").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const std::string link = (Dir / "LXINT.ANS").string();
  std::filesystem::create_symlink("/dev/urandom", link);
  const struct {
    FileKind Kind;
    size_t Most;
  } kinds[] = {{FileKind::Text, 1 << 20},
               {FileKind::DropFile, 64 << 10},
               {FileKind::Configuration, 256 << 10},
               {FileKind::ScoreList, 64 << 10},
               {FileKind::Screen, 512 << 10},
               {FileKind::Theme, 1 << 20}};
  const std::string large = (Dir / "large").string(), full = (Dir / "full").string();
  for (const auto& k : kinds) {
    ASSERT_EQ(MostBytesOf(k.Kind), k.Most);
    std::ofstream(large, std::ios::binary | std::ios::trunc) << std::string(k.Most + 1, '\n');
    std::ofstream(full, std::ios::binary | std::ios::trunc) << std::string(k.Most, '\n');
    const std::string most = k.Most < (1 << 20) ? std::to_string(k.Most >> 10) + " KiB" : "1 MiB";
    const struct {
      std::string Path, Reason;
    } refused[] = {{"/dev/zero", "not a regular file"},
                   {fifo, "not a regular file"},
                   {link, "not a regular file"},
                   {large, "larger than " + most}};
    for (const auto& r : refused) {
      for (int reader = 0; reader < 2; ++reader) {
        std::optional<DoorError> error;
        bool atOnce = ReturnsAtOnce(
            [&] {
              try {
                if (reader == 0) ReadWholeFile(r.Path, 30, k.Kind);
                if (reader == 1) ReadTextLines(r.Path, 30, 0, false, k.Kind);
              } catch (const DoorError& e) {
                error = e;
              }
            },
            [&] { close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); });
        EXPECT_TRUE(atOnce) << r.Path;
        ASSERT_TRUE(error.has_value()) << r.Path << " was read";
        EXPECT_EQ(error->Code, ErrorCode::DeviceIoError) << r.Path;
        EXPECT_EQ(error->Location, 30) << r.Path;
        EXPECT_EQ(error->Reason, r.Reason) << r.Path;
        EXPECT_EQ(error->Subject, r.Path);
        EXPECT_EQ(std::string(error->what()), r.Path + ": " + r.Reason);
      }
    }
    EXPECT_EQ(ReadWholeFile(full, 30, k.Kind).size(), k.Most) << "as much as the kind holds";
  }
  // A record read at its offset refuses the same files, and a directory is still error 75.
  for (const std::string& path : {std::string("/dev/zero"), fifo, link}) {
    try {
      ReadFileBytes(path, 0, 128, 30);
      ADD_FAILURE() << path << " was read";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.Code, ErrorCode::DeviceIoError) << path;
    }
  }
  try {
    ReadWholeFile((Dir / "Lib").string(), 30);
    ADD_FAILURE() << "a directory was read";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.Code, ErrorCode::PathFileAccessError);
  }
}

// A line of the door's error report: a path of `length` bytes, then the error's words.
std::string ReportLine(size_t length) {
  return "tarnlx: /" + std::string(length, 'd') + "/DOOR.SYS: file not found (error 53)\n";
}

// Standard error as a host leaves it: a pipe it reads only when the door has ended, with room or
// already full. The line is bounded, keeps its head and its end, and the write never waits.
TEST(StandardError, ALineIsBoundedAndNeverHoldsTheRun) {
  const struct {
    const char* What;
    size_t PathLength;
    bool PipeFull;
    size_t WantSize;  // 0: the line as it is
  } cases[] = {
      {"short line", 40, false, 0},
      {"a line of PIPE_BUF bytes", PIPE_BUF - ReportLine(0).size(), false, 0},
      {"100 KB path", 100000, false, PIPE_BUF},
      {"a line just over the bound", PIPE_BUF - ReportLine(0).size() + 1, false, PIPE_BUF},
      {"100 KB path, pipe full", 100000, true, 0},
      {"short line, pipe full", 40, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    if (c.PipeFull) {
      // A description of its own, so that standard error's stays blocking.
      int filler = open(("/proc/self/fd/" + std::to_string(fds[1])).c_str(), O_WRONLY | O_NONBLOCK);
      ASSERT_GE(filler, 0);
      while (write(filler, "x", 1) == 1) {
      }
      close(filler);
    }
    int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    const std::string line = ReportLine(c.PathLength);
    bool atOnce = ReturnsAtOnce([&] { WriteStandardError(line); }, [&] { Drain(fds[0]); });
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fds[1]);
    EXPECT_TRUE(atOnce) << "the write waited for the pipe";
    if (!c.PipeFull) {
      std::string got = Drain(fds[0]);
      if (c.WantSize == 0) {
        EXPECT_EQ(got, line);
      } else {
        EXPECT_EQ(got.size(), c.WantSize);
        EXPECT_EQ(got.substr(0, 20), line.substr(0, 20));
        EXPECT_TRUE(got.ends_with("/DOOR.SYS: file not found (error 53)\n")) << got.substr(3000);
      }
    }
    close(fds[0]);
  }
}

// The error log in a FIFO's place (without a reader, or with one that never reads) is a log that
// cannot be written, never a run held at its open or its write; a long line goes in bounded.
TEST_F(Files, TheErrorLogNeverHoldsTheRun) {
  const std::string fifo = (Dir / "ATRIUM.ERR").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  bool written = true;
  int late = -1;  // the reader that comes only to free a held open
  EXPECT_TRUE(
      ReturnsAtOnce([&] { written = AppendLine(fifo, "no reader\r\n"); },
                    [&] { late = late < 0 ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : late; }));
  EXPECT_FALSE(written);
  if (late >= 0) close(late);

  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  while (write(filler, "x", 1) == 1) {
  }
  close(filler);
  const std::string line = ReportLine(100000);
  EXPECT_TRUE(ReturnsAtOnce([&] { written = AppendLine(fifo, line); }, [&] { Drain(reader); }));
  EXPECT_FALSE(written);
  close(reader);
  unlink(fifo.c_str());

  const std::string log = (Dir / "log.err").string();
  ASSERT_TRUE(AppendLine(log, "first\r\n"));
  ASSERT_TRUE(AppendLine(log, line));
  std::string got = ReadWholeFile(log, 0);
  EXPECT_EQ(got.size(), 7 + PIPE_BUF);
  EXPECT_TRUE(got.starts_with("first\r\ntarnlx: /ddd"));
  EXPECT_TRUE(got.ends_with("file not found (error 53)\n"));
}

// One text file however a DOS, Unix or old Mac editor ended its lines. Ends: what each line kept;
// Past: the lines after the last one when a character 26 does not end the text (the game's theme
// files, TARNLX.CFG and the tools read it as a line of its own).
const struct {
  const char* What;
  std::string Bytes;
  std::vector<std::string> Ends;
  std::vector<std::string> Past;
} LineEndCases[] = {
    {"CR LF", "FIG\r\nKIWI\r\nPEAR\r\n", {"\r\n", "\r\n", "\r\n"}, {}},
    {"LF", "FIG\nKIWI\nPEAR\n", {"\n", "\n", "\n"}, {}},
    {"CR", "FIG\rKIWI\rPEAR\r", {"\r", "\r", "\r"}, {}},
    {"mixed", "FIG\rKIWI\nPEAR\r\n", {"\r", "\n", "\r\n"}, {}},
    {"no last line end", "FIG\r\nKIWI\rPEAR", {"\r\n", "\r", ""}, {}},
    {"Ctrl-Z after the last line",
     "FIG\r\nKIWI\r\nPEAR\r\n\x1a",
     {"\r\n", "\r\n", "\r\n"},
     {"\x1a"}},
};
const std::vector<std::string> Fruit = {"FIG", "KIWI", "PEAR"};

std::vector<std::string> Texts(const std::vector<TextLine>& lines) {
  std::vector<std::string> texts;
  for (const TextLine& line : lines) texts.push_back(line.Text);
  return texts;
}

// The door and the tools read every text file by this one reader: the same lines whatever ends
// them, and each line's own end kept, so that the tools write back what they do not change.
TEST_F(Files, EveryLineEndReadsAsTheSameLines) {
  std::string path = (Dir / "LIB1.002").string();
  for (const auto& c : LineEndCases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.Bytes;
    EXPECT_EQ(Texts(SplitTextLines(c.Bytes, 0, true)), Fruit) << c.What;
    EXPECT_EQ(ReadTextLines(path, 0, 0, true), Fruit) << c.What;
    std::vector<std::string> whole = Fruit;
    whole.insert(whole.end(), c.Past.begin(), c.Past.end());
    EXPECT_EQ(ReadTextLines(path, 0), whole) << c.What;
    std::vector<TextLine> lines = SplitTextLines(c.Bytes);
    ASSERT_EQ(lines.size(), whole.size()) << c.What;
    for (size_t i = 0; i < c.Ends.size(); ++i) EXPECT_EQ(lines[i].End, c.Ends[i]) << c.What << i;
    EXPECT_EQ(JoinTextLines(lines), c.Bytes) << c.What << ": written back byte for byte";
    EXPECT_EQ(ReadTextLines(path, 0, 2), std::vector<std::string>(Fruit.begin(), Fruit.begin() + 2))
        << c.What;
  }
}

// A CR before a CR LF, or an LF before a CR, ends an empty line: the game counts it.
TEST(SplitTextLines, AnEmptyLineCountsWhateverEndsIt) {
  const struct {
    std::string Bytes;
    std::vector<std::string> Texts;
  } cases[] = {
      {"FIG\r\r\nKIWI", {"FIG", "", "KIWI"}},
      {"FIG\n\rKIWI", {"FIG", "", "KIWI"}},
      {"\r\n\r\n", {"", ""}},
      {"\r\r", {"", ""}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Texts(SplitTextLines(c.Bytes)), c.Texts) << c.Bytes;
    EXPECT_EQ(JoinTextLines(SplitTextLines(c.Bytes)), c.Bytes);
  }
}

TEST(DosVersion, IsSeven) {
  int16_t major = 0, minor = -1;
  DosVersion(major, minor);
  EXPECT_EQ(major, 7);
  EXPECT_EQ(minor, 0);
}

}  // namespace

#include "pty_pair.hpp"
#include "support/port.hpp"

namespace {

TEST(DelaySecondsOrKey, ACallerKeyCutsItShort) {
  PtyPair pty;
  setenv("TARNLX_COM1", pty.SlaveName.c_str(), 1);
  int16_t word = 0;
  PortOpen(1, word, 0, 0, 0, 3, 0);
  ConsoleStartHeadless();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(DelaySecondsOrKey(1)) << "no key: the whole wait";
  // 18 changes of the tick counter: at least 17 whole ticks.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(17 * 54));
  pty.Send("k");
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(DelaySecondsOrKey(30));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(PortReadChar(), 'k') << "the key is left to be read";
  PortClose();
  unsetenv("TARNLX_COM1");
}

// The terminal is drawn when the door waits, not at each output: a timed wait draws first.
TEST_F(FakeClock, TimedWaitsShowTheSysopTheScreenFirst) {
  const struct {
    const char* What;
    void (*Wait)();
  } cases[] = {
      {"DelaySeconds", [] { DelaySeconds(1); }},
      {"SleepMilliseconds", [] { SleepMilliseconds(400); }},
  };
  PtyPair pty;
  setenv("TERM", "xterm", 1);
  ASSERT_TRUE(ConsoleStart(pty.Slave, pty.Slave));
  pty.ReadNow();  // the terminal's set-up strings
  // What the sysop's terminal had received when a timed wait began to sleep.
  std::string seenBeforeSleep;
  TestClock::OnSleep([&](int64_t) { seenBeforeSleep += pty.ReadNow(); });
  for (const auto& c : cases) {
    seenBeforeSleep.clear();
    ConsoleWrite(std::string("\033[5;1H") + c.What + " shown");
    c.Wait();
    EXPECT_NE(seenBeforeSleep.find(std::string(c.What) + " shown"), std::string::npos) << c.What;
  }
  TestClock::OnSleep(nullptr);
  ConsoleStop();
}

// While keys flow the sysop's screen is drawn at most once a frame (20 ms), and once more when
// they stop, so no key is left undrawn; the clock stands still but for the steps taken here.
TEST_F(FakeClock, TheSysopsScreenIsDrawnAtMostOnceAFrameAndOnceMoreAfter) {
  PtyPair pty;
  setenv("TERM", "xterm", 1);
  ASSERT_TRUE(ConsoleStart(pty.Slave, pty.Slave));
  pty.ReadNow();  // the terminal's set-up strings
  ConsoleWrite("\033[5;1Hfirst");
  EXPECT_EQ(ConsoleRefreshPaced(), -1) << "drawn at once";
  EXPECT_NE(pty.ReadNow().find("first"), std::string::npos);

  TestClock::Advance(5'000'000);
  ConsoleWrite("\033[6;1Hsecond");
  EXPECT_EQ(ConsoleRefreshPaced(), 15) << "due 15 ms on, a frame after the last drawing";
  EXPECT_EQ(pty.ReadNow().find("second"), std::string::npos) << "not drawn yet";
  TestClock::Advance(15'000'000);
  ConsoleWrite("\033[7;1Hthird");
  EXPECT_EQ(ConsoleRefreshPaced(), -1);
  std::string drawn = pty.ReadNow();
  EXPECT_NE(drawn.find("second"), std::string::npos);
  EXPECT_NE(drawn.find("third"), std::string::npos);

  TestClock::Advance(1'000'000);
  ConsoleWrite("\033[8;1Hlast");
  WaitForInput(500);  // nothing comes: the waiting drawing is made when it is due
  EXPECT_NE(pty.ReadNow().find("last"), std::string::npos) << "the flow stopped";
  ConsoleStop();
}

// The caller's output waits for the door's next wait and then goes in one write, the way the
// sysop's screen is drawn once before each wait: a host never sees a small write (the clear)
// followed at once by a large one (the screen). Each write is one record of a packet socket.
TEST_F(FakeClock, EachWaitSendsTheCallersOutputInOneWrite) {
  const struct {
    const char* What;
    void (*Wait)();
  } cases[] = {
      {"WaitForInput", [] { WaitForInput(0); }},
      {"DelaySeconds", [] { DelaySeconds(1); }},
      {"SleepMilliseconds", [] { SleepMilliseconds(400); }},
  };
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
  setenv("TARNLX_COM1", ("fd:" + std::to_string(ends[0])).c_str(), 1);
  int16_t word = 0;
  PortOpen(1, word, 0, 0, 0, 3, 0);
  ConsoleStartHeadless();
  auto records = [&] {
    std::vector<std::string> got;
    char buf[65536];
    for (pollfd p{ends[1], POLLIN, 0}; poll(&p, 1, 0) == 1;) {
      ssize_t n = recv(ends[1], buf, sizeof buf, 0);
      if (n <= 0) break;
      got.emplace_back(buf, size_t(n));
    }
    return got;
  };
  const std::string clear = "\x1b[2J", screen(3000, 's');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    PortSendString(clear);
    PortSendString(screen);
    EXPECT_TRUE(records().empty()) << "sent before the wait";
    c.Wait();
    EXPECT_EQ(records(), std::vector<std::string>{clear + screen});
  }
  // More than a screenful goes without waiting for the wait, still in large writes.
  PortSendString(clear);
  PortSendString(std::string(20000, 'b'));
  std::vector<std::string> early = records();
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].size(), clear.size() + 20000);
  PortClose();
  close(ends[1]);
  unsetenv("TARNLX_COM1");
}

// The sysop's shell: $SHELL only when it names an executable file by its full path; else the
// fallback, and a note that says why; no program when neither can run.
class Shells : public ::testing::Test {
 protected:
  ScratchDir Scratch;
  std::filesystem::path Dir = Scratch.Path();
  std::string Script, Plain, NoProgram;
  void SetUp() override {
    Script = Write("script", "#!/bin/sh\n", 0755);
    Plain = Write("plain", "#!/bin/sh\n", 0644);
    NoProgram = Write("noprogram", "not a program\n", 0755);
  }
  std::string Write(const char* name, const char* text, mode_t mode) {
    std::string path = Scratch.Put(name, text);
    chmod(path.c_str(), mode);
    return path;
  }
};

TEST_F(Shells, TheNamedShellOrTheFallbackAndWhy) {
  std::string missing = (Dir / "missing").string(), dir = Dir.string();
  const struct {
    const char* Name;
    const char* Named;
    std::string Fallback;
    std::string Program, Note;
  } cases[] = {
      {"unset", nullptr, "/bin/sh", "/bin/sh", ""},
      {"empty", "", "/bin/sh", "/bin/sh", ""},
      {"a script", Script.c_str(), "/bin/sh", Script, ""},
      {"missing", missing.c_str(), "/bin/sh", "/bin/sh",
       "SHELL=" + missing + ": no such file; running /bin/sh"},
      {"not executable", Plain.c_str(), "/bin/sh", "/bin/sh",
       "SHELL=" + Plain + ": not executable; running /bin/sh"},
      {"a directory", dir.c_str(), "/bin/sh", "/bin/sh",
       "SHELL=" + dir + ": a directory; running /bin/sh"},
      {"a relative name", "sh", "/bin/sh", "/bin/sh", "SHELL=sh: not a full path; running /bin/sh"},
      {"a device", "/dev/null", "/bin/sh", "/bin/sh",
       "SHELL=/dev/null: not a regular file; running /bin/sh"},
      {"neither", missing.c_str(), dir, "",
       "SHELL=" + missing + ": no such file; " + dir + ": a directory"},
      {"no fallback, none named", nullptr, missing, "", missing + ": no such file"},
  };
  for (const auto& t : cases) {
    CommandInterpreter shell = ChooseCommandInterpreter(t.Named, t.Fallback.c_str());
    EXPECT_EQ(shell.Program, t.Program) << t.Name;
    EXPECT_EQ(shell.Note, t.Note) << t.Name;
  }
}

// A program that passes every check and still will not start gives way to /bin/sh, which the
// sysop then uses; the note is on the sysop's terminal first.
TEST_F(Shells, AProgramThatWillNotStartGivesWayToTheFallback) {
  PtyPair sysop;
  sysop.Send("echo ran-$((6 * 7))\nexit\n");
  std::string failed = RunCommandInterpreter({NoProgram, ""}, sysop.Slave, sysop.Slave);
  std::string seen = sysop.Receive(1 << 16, 500);
  EXPECT_EQ(failed, "");
  EXPECT_NE(seen.find("tarnlx: " + NoProgram + ": Exec format error; running /bin/sh\r"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("ran-42"), std::string::npos) << seen;
}

TEST_F(Shells, TheChosenShellRunsOnTheTerminalWithItsNote) {
  PtyPair sysop;
  std::string mark = (Dir / "mark").string();
  std::string failed = RunCommandInterpreter(
      {Write("marks", ("#!/bin/sh\necho ran > " + mark + "\n").c_str(), 0755), "a note"},
      sysop.Slave, sysop.Slave);
  EXPECT_EQ(failed, "");
  EXPECT_TRUE(std::filesystem::exists(mark));
  EXPECT_NE(sysop.Receive(1 << 16, 300).find("tarnlx: a note\r"), std::string::npos);
}

}  // namespace
