#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <deque>
#include <vector>

#include "pty_pair.hpp"
#include "support/console.hpp"
#include "support/keys.hpp"
#include "support/wait.hpp"

namespace {

// The sysop's terminal is a pty running as an xterm; the test types on its master side.
class KeysTest : public ::testing::Test {
 protected:
  PtyPair Pty;
  void SetUp() override {
    setenv("TERM", "xterm", 1);
    ASSERT_TRUE(ConsoleStart(Pty.Slave, Pty.Slave));
    Pty.ReadNow();  // the terminal's set-up strings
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

// Keys of a decoder fed the given pieces one after another, then timed out.
std::vector<int16_t> Decoded(std::initializer_list<std::string> pieces) {
  KeyDecoder d = KeyDecoderForEmulators();
  std::deque<std::string> keys;
  for (const std::string& piece : pieces) KeyDecoderFeed(d, piece, keys);
  KeyDecoderTimeout(d, keys);
  std::vector<int16_t> codes;
  for (const std::string& k : keys) codes.push_back(KeyCode(k));
  return codes;
}

constexpr int16_t F1 = 15104, F3 = 15616, F4 = 15872, F5 = 16128, F8 = 16896, F9 = 17152,
                  F10 = 17408, Up = 18432, Down = 20480, Left = 19200, Right = 19712, Home = 18176,
                  Esc = 27;

// What each emulator family sends for the keys the sysop uses, whatever TERM says.
TEST(KeyDecoder, TheCommonEmulatorsKeys) {
  const struct {
    const char* Family;
    std::string Bytes;
    int16_t Code;
  } cases[] = {
      {"xterm F1", "\033OP", F1},
      {"xterm F3", "\033OR", F3},
      {"xterm F5", "\033[15~", F5},
      {"xterm F8", "\033[19~", F8},
      {"xterm F9", "\033[20~", F9},
      {"xterm F10", "\033[21~", F10},
      {"xterm Up", "\033[A", Up},
      {"xterm Up (application)", "\033OA", Up},
      {"xterm Home", "\033[H", Home},
      {"xterm Home (application)", "\033OH", Home},
      {"vt220 Home", "\033[1~", Home},
      {"rxvt F1", "\033[11~", F1},
      {"rxvt F4", "\033[14~", F4},
      {"rxvt Home", "\033[7~", Home},
      {"Linux console F1", "\033[[A", F1},
      {"Linux console F5", "\033[[E", F5},
      {"PuTTY SCO F1", "\033[M", F1},
      {"PuTTY SCO F5", "\033[Q", F5},
      {"PuTTY SCO F8", "\033[T", F8},
      {"PuTTY SCO F9", "\033[U", F9},
      {"PuTTY SCO F10", "\033[V", F10},
      {"PuTTY VT100+ F5", "\033OT", F5},
      {"PuTTY VT100+ F10", "\033OY", F10},
      {"vt100 Down", "\033OB", Down},
      {"Left", "\033[D", Left},
      {"Right", "\033OC", Right},
      {"Alt-X", "\033x", 11520},
      {"Alt-N", "\033N", 12544},
      {"a lone Esc", "\033", Esc},
      {"Ctrl-Space types nothing", std::string("\0a", 2), 'a'},
      {"keypad 5 (application)", "\033Ou", '5'},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Decoded({c.Bytes}), std::vector<int16_t>{c.Code}) << c.Family;
}

// An escape sequence the door does not know is dropped whole: none of its bytes is typed, and its
// Esc is no Esc key; what follows it comes through.
TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  const struct {
    const char* What;
    std::string Bytes;
  } cases[] = {
      {"Ctrl-Up", "\033[1;5A"},
      {"Shift-F5", "\033[15;2~"},
      {"rxvt Shift-F5", "\033[28$"},
      {"F13", "\033[25~"},
      {"xterm keypad 5", "\033[E"},
      {"Shift-Tab", "\033[Z"},
      {"Alt-digit", "\0331"},
      {"Alt-Backspace", "\033\177"},
      {"SS3 with a modifier", "\033O2P"},
      {"a runaway", "\033[" + std::string(40, '1') + "~"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decoded({c.Bytes + "q"}), std::vector<int16_t>{'q'}) << c.What;
    EXPECT_EQ(Decoded({c.Bytes}), std::vector<int16_t>{}) << c.What << " at the end";
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
  EXPECT_EQ(Decoded({"\033", "[15~"}), std::vector<int16_t>{F5});
  EXPECT_EQ(Decoded({"\033[1", "5~a"}), (std::vector<int16_t>{F5, 'a'}));
  EXPECT_EQ(Decoded({"\033[1"}), std::vector<int16_t>{}) << "cut off and timed out: dropped";
  EXPECT_EQ(Decoded({"\033\033[A"}), (std::vector<int16_t>{Esc, Up})) << "Esc, then Up";
  EXPECT_EQ(Decoded({"\033\r"}), (std::vector<int16_t>{Esc, 13}));
  EXPECT_EQ(Decoded({"\033[2", "0~\033[21~"}), (std::vector<int16_t>{F9, F10}));
  const std::string longer = "\033[" + std::string(1500, '1');  // longer than any key waits for
  EXPECT_EQ(Decoded({longer, "11~q"}), std::vector<int16_t>{'q'}) << "its end is dropped too";
  EXPECT_EQ(Decoded({longer, "\rq"}), (std::vector<int16_t>{13, 'q'}));
}

TEST(KeyDecoder, ATerminalsOwnSequencesAreLearntWithoutChangingKnownOnes) {
  KeyDecoder d = KeyDecoderForEmulators();
  KeyDecoderLearn(d, "\033[99z", ExtendedKey(ScanF1 + 4));
  KeyDecoderLearn(d, "\033Ot", ExtendedKey(ScanF1 + 4));  // vt100's kf5 is keypad 4
  std::deque<std::string> keys;
  KeyDecoderFeed(d, "\033[99z\033Ot", keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(KeyCode(keys[0]), F5);
  EXPECT_EQ(keys[1], "4");
}

// What the caller's line gives for bytes fed in the given pieces, then timed out.
std::string CallerTyped(const std::vector<std::string>& pieces) {
  KeyDecoder d = KeyDecoderForCallerLine();
  std::deque<std::string> keys;
  for (const std::string& piece : pieces) KeyDecoderFeed(d, piece, keys);
  KeyDecoderTimeout(d, keys);
  std::string typed;
  for (const std::string& k : keys) {
    EXPECT_EQ(k.size(), 1u) << "a caller's key is one character";
    typed += k;
  }
  return typed;
}

// Each emulator family's keypad, function and cursor keys on the caller's line: the keypad in
// application mode types its characters; every other key is nothing, never its letters, however
// the line cuts its bytes.
TEST(CallerLineKeys, EachFamilysKeysAreOneKeyOrNone) {
  const struct {
    const char* Key;
    std::string Bytes, Typed;
  } cases[] = {
      {"keypad 0 (application: xterm, VTE, konsole, PuTTY, rxvt, screen)", "\033Op", "0"},
      {"keypad 1", "\033Oq", "1"},
      {"keypad 2", "\033Or", "2"},
      {"keypad 5", "\033Ou", "5"},
      {"keypad 9", "\033Oy", "9"},
      {"keypad Enter", "\033OM", "\r"},
      {"keypad +", "\033Ok", "+"},
      {"keypad -", "\033Om", "-"},
      {"keypad *", "\033Oj", "*"},
      {"keypad /", "\033Oo", "/"},
      {"keypad .", "\033On", "."},
      {"keypad , (vt220)", "\033Ol", ","},
      {"keypad 5 (xterm, numeric mode off)", "\033[E", ""},
      {"keypad 5 (SS3 without a digit)", "\033OE", ""},
      {"xterm F1", "\033OP", ""},
      {"xterm F4", "\033OS", ""},
      {"xterm F5", "\033[15~", ""},
      {"xterm F12", "\033[24~", ""},
      {"xterm Shift-F5", "\033[15;2~", ""},
      {"xterm Ctrl-F1", "\033[1;5P", ""},
      {"rxvt F1", "\033[11~", ""},
      {"rxvt Shift-F3", "\033[25$", ""},
      {"Linux console F1", "\033[[A", ""},
      {"Linux console F5", "\033[[E", ""},
      {"PuTTY SCO F1", "\033[M", ""},
      {"PuTTY SCO F5", "\033[Q", ""},
      {"PuTTY SCO F12", "\033[X", ""},
      {"PuTTY VT100+ F5", "\033OT", ""},
      {"cursor Up (normal)", "\033[A", ""},
      {"cursor Left (application)", "\033OD", ""},
      {"Ctrl-Right", "\033[1;5C", ""},
      {"xterm Home", "\033[H", ""},
      {"xterm End (application)", "\033OF", ""},
      {"vt220 Home", "\033[1~", ""},
      {"rxvt Home", "\033[7~", ""},
      {"Insert", "\033[2~", ""},
      {"Delete", "\033[3~", ""},
      {"Page Up", "\033[5~", ""},
      {"SCO Page Down", "\033[G", ""},
      {"Shift-Tab", "\033[Z", ""},
      {"Esc, then q (no Alt keys on the caller's line)", "\033q", "\033q"},
      {"Esc, then 1", "\0331", "\0331"},
      {"a cursor report", "\033[24;80R", ""},
  };
  for (const auto& c : cases) {
    const std::string bytes = "a" + c.Bytes + "b", typed = "a" + c.Typed + "b";
    for (size_t cut = 0; cut <= bytes.size(); ++cut)
      EXPECT_EQ(CallerTyped({bytes.substr(0, cut), bytes.substr(cut)}), typed)
          << c.Key << " cut after " << cut << " bytes";
    std::vector<std::string> byteByByte;
    for (char b : bytes) byteByByte.push_back(std::string(1, b));
    EXPECT_EQ(CallerTyped(byteByByte), typed) << c.Key << " a byte at a time";
  }
}

// Outside sequences the caller's bytes stay as they came, for the field to read; a lone Esc is
// the Esc key once nothing follows it, and the start of a sequence that never ends is nothing.
TEST(CallerLineKeys, OtherBytesAsTheyCame) {
  EXPECT_EQ(CallerTyped({std::string("a\r\n\r\0\x7f\b\x82*", 10)}),
            std::string("a\r\n\r\0\x7f\b\x82*", 10));
  EXPECT_EQ(CallerTyped({"\033"}), "\033");
  EXPECT_EQ(CallerTyped({"\033\033Oq"}), "\0331") << "Esc, then keypad 1";
  EXPECT_EQ(CallerTyped({"\033[1"}), "") << "cut off and timed out";
  EXPECT_EQ(CallerTyped({"\033[12;\r7"}), "\r7") << "a sequence cut by Enter";
}

// A TERM of another terminal than the one the sysop runs: xterm's keys still work, and a
// sequence no one knows types nothing.
TEST(Console, KeysOfAnotherTerminalThanTerm) {
  for (const char* term : {"vt100", "screen", "linux", "xterm-256color"}) {
    PtyPair pty;
    setenv("TERM", term, 1);
    ASSERT_TRUE(ConsoleStart(pty.Slave, pty.Slave)) << term;
    pty.ReadNow();
    pty.Send("\033[15~\033[1;5Bz\033[[E\033OR");
    std::vector<int16_t> codes;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (codes.size() < 4 && std::chrono::steady_clock::now() < end) {
      std::string key = ConsoleReadKey();
      if (key.empty())
        WaitForInput(50);
      else
        codes.push_back(KeyCode(key));
    }
    EXPECT_EQ(codes, (std::vector<int16_t>{F5, 'z', F5, F3})) << term;
    ConsoleStop();
  }
  setenv("TERM", "xterm", 1);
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
