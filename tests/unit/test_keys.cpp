#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "pty_pair.hpp"
#include "support/console.hpp"
#include "support/wait.hpp"

namespace {

// The sysop's terminal is a pty running as an xterm; the test types on its master side.
class KeysTest : public ::testing::Test {
 protected:
  PtyPair Pty;
  void SetUp() override {
    setenv("TERM", "xterm", 1);
    ASSERT_TRUE(ConsoleStart(Pty.Slave, Pty.Slave));
    Pty.Receive(1 << 16, 100);  // the terminal's set-up strings
  }
  void TearDown() override { ConsoleStop(); }
  // The next key within a second, waiting the way the door waits.
  static std::string NextKey() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
      std::string key = ConsoleReadKey();
      if (!key.empty()) return key;
      WaitForInput(100);
    }
    return "";
  }
};

TEST_F(KeysTest, TerminalSequencesGiveThePcKeyCodes) {
  const struct {
    const char* Name;
    std::string Bytes;
    int16_t Code;
  } cases[] = {
      {"Up", "\033OA", 18432},         {"Up (CSI)", "\033[A", 18432},   {"Down", "\033OB", 20480},
      {"Left", "\033OD", 19200},       {"Right", "\033OC", 19712},      {"Home", "\033OH", 18176},
      {"Home (CSI)", "\033[H", 18176}, {"Home (vt)", "\033[1~", 18176}, {"Alt-X", "\033x", 11520},
      {"Alt-N", "\033n", 12544},       {"F3", "\033OR", 15616},         {"F4", "\033OS", 15872},
      {"F5", "\033[15~", 16128},       {"F7", "\033[18~", 16640},       {"F8", "\033[19~", 16896},
      {"F9", "\033[20~", 17152},       {"F10", "\033[21~", 17408},      {"Enter", "\r", 13},
      {"Backspace 127", "\177", 8},    {"Backspace 8", "\b", 8},        {"letter", "q", 'q'},
      {"lone Esc", "\033", 27},
  };
  for (const auto& c : cases) {
    Pty.Send(c.Bytes);
    std::string key = NextKey();
    EXPECT_EQ(KeyCode(key), c.Code) << c.Name;
    EXPECT_EQ(ConsoleReadKey(), "") << c.Name << " left a key behind";
  }
}

TEST_F(KeysTest, KeysTypedTogetherComeOneByOne) {
  Pty.Send("ab\033OA\r");
  EXPECT_EQ(NextKey(), "a");
  EXPECT_EQ(NextKey(), "b");
  EXPECT_EQ(KeyCode(NextKey()), 18432);
  EXPECT_EQ(NextKey(), "\r");
}

TEST_F(KeysTest, UnicodeKeysBecomeCodePage437) {
  Pty.Send("\xc3\xa9");  // é in UTF-8 is 130 in code page 437
  EXPECT_EQ(NextKey(), "\x82");
}

TEST(KeyCode, IsFirstPlus256TimesSecond) {
  EXPECT_EQ(KeyCode(""), 0);
  EXPECT_EQ(KeyCode("A"), 65);
  EXPECT_EQ(KeyCode(std::string("\0\x48", 2)), 18432);
  EXPECT_EQ(KeyCode(std::string("\0\x85", 2)), int16_t(0x8500));
}

TEST(Console, HeadlessKeepsTheScreenAndHasNoKeys) {
  ConsoleStartHeadless();
  ConsoleWrite("\033[2;3Hhi");
  EXPECT_FALSE(ConsoleHasTerminal());
  EXPECT_EQ(ScreenRowText(ConsoleScreen(), 1).substr(0, 4), "  hi");
  EXPECT_EQ(ConsoleReadKey(), "");
  EXPECT_EQ(WaitForInput(10), WakeReason::Timeout);
}

// What the sysop's terminal keeps of the last screen: the door's rows as text, without the
// status rows and the blank rows around it, glyphs as UTF-8.
TEST(Console, LastScreenTextIsTheDoorsRows) {
  const struct {
    const char* What;
    std::string Bytes;
    std::string Text;
  } cases[] = {
      {"a blank screen", "", ""},
      {"blank rows inside stay", "\033[3;2Ha  \033[5;1Hb", " a\r\n\r\nb\r\n"},
      {"code page 437 glyphs", "\033[1;1H\xC9\xCD\x01", "\u2554\u2550\u263A\r\n"},
      {"a full row", "\033[23;1H" + std::string(80, '#'), std::string(80, '#') + "\r\n"},
  };
  for (const auto& c : cases) {
    TextScreen s;
    AnsiWrite(s, c.Bytes);
    for (int col = 0; col < ScreenCols; ++col) ScreenPutCell(s, 24, col, 'S', 0x70);
    EXPECT_EQ(LastScreenText(s), c.Text) << c.What;
  }
  TextScreen s;
  AnsiWrite(s, "\033[1;1Hx");
  ScreenPutCell(s, 0, 1, 0, 0x8F);  // character 0, blinking: a blank on the PC too
  EXPECT_EQ(LastScreenText(s), "x\r\n");
}

}  // namespace
