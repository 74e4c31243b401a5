/*
 * Pins down the bytes that carry a terminal from one picture of the door's screen to the next. The
 * tests build a TextScreen from a few cells, pass it through Layout for a terminal's size, and
 * give the old and new Shown to Changes with a set of capabilities. Fixed cases compare the bytes
 * exactly. The random rounds replay them through AnsiWrite on a screen preloaded with the old
 * picture and compare cells and cursor, so there any sequence with the right effect passes.
 */
#include "support/draw.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/screen.hpp"
#include "support/utf8.hpp"

namespace {

// An ANSI terminal's strings, as terminfo gives them: sixteen colours set as bold and the eight
// (so that the door's own ANSI driver reads them back), a cursor move, a clear.
const char* const Foreground16 = "%?%p1%{8}%<%t\x1b[3%p1%d%e\x1b[1;3%p1%{8}%-%d%;m";
// The number lands straight after the 3, so 7 gives \x1b[37m. There is no form for 8 and up, which
// is why bright colours need Bold with this string.
const char* const Foreground8 = "\x1b[3%p1%dm";
const char* const Background = "\x1b[4%p1%dm";

// Palette::None leaves both colour strings at their defaults, so attributes have to show through
// Reverse, Bold and Blink.
Capabilities Terminal(Palette colours, bool lastCellScrolls = false) {
  Capabilities c;
  // %i adds one to both parameters: row 2, column 5 becomes \x1b[3;6H.
  c.Cup = "\x1b[%i%p1%d;%p2%dH";
  c.Clear = "\x1b[H\x1b[2J";
  c.Sgr0 = "\x1b[0m";
  c.Bold = "\x1b[1m";
  c.Blink = "\x1b[5m";
  c.Reverse = "\x1b[7m";
  c.Civis = "\x1b[?25l";
  c.Cnorm = "\x1b[?25h";
  c.Colours = colours;
  if (colours != Palette::None) {
    c.SetForeground = colours == Palette::Sixteen ? Foreground16 : Foreground8;
    c.SetBackground = Background;
  }
  c.LastCellScrolls = lastCellScrolls;
  return c;
}

// Row and Col count from 0. Attribute holds the foreground in its low four bits (8 is bright), the
// background in the next three and blink in the top bit.
struct Put {
  int Row, Col;
  char Ch;
  uint8_t Attribute;
};

// The door's screen with the given cells, the cursor at (row, col) or hidden (row -1).
TextScreen Screen(const std::vector<Put>& cells, int row = -1, int col = 0) {
  TextScreen s;
  for (const Put& p : cells) ScreenPutCell(s, p.Row, p.Col, uint8_t(p.Ch), p.Attribute);
  s.CursorVisible = row >= 0;
  if (row >= 0) s.Row = row, s.Col = col;
  return s;
}

struct DrawCase {
  const char* What;
  int Rows, Cols;
  Palette Colours;
  bool LastCellScrolls;
  TextScreen From, To;
  bool All;
  std::string Bytes;
};

// Attributes number the colours with red and blue swapped against ANSI: 0x1E has foreground 14,
// bright 6, which is sent as 1;33, and background 1, sent as 44.
TEST(Draw, ChangedCellsBecomeTheirBytes) {
  const std::string home = "\x1b[1;1H", sgr0 = "\x1b[0m";
  const DrawCase cases[] = {
      {"one cell, bright on blue in sixteen colours", 25, 80, Palette::Sixteen, false, Screen({}),
       Screen({{2, 5, 'A', 0x1E}}), false, "\x1b[3;6H" + sgr0 + "\x1b[1;33m\x1b[44mA"},
      {"bright in eight colours is bold", 25, 80, Palette::Eight, false, Screen({}),
       Screen({{0, 0, 'X', 0x0F}}), false, home + sgr0 + "\x1b[1m\x1b[37m\x1b[40mX"},
      {"no colours: a background is reverse, bright is bold, blink is blink", 25, 80, Palette::None,
       false, Screen({}), Screen({{0, 0, 'a', 0x70}, {0, 1, 'b', 0x8F}}), false,
       home + sgr0 + "\x1b[7ma" + sgr0 + "\x1b[5m\x1b[1mb"},
      {"a short gap is written over, a long one moved across", 25, 80, Palette::Eight, false,
       Screen({}), Screen({{0, 0, 'a', 7}, {0, 3, 'b', 7}, {0, 20, 'c', 7}}), false,
       home + sgr0 + "\x1b[37m\x1b[40ma  b\x1b[1;21Hc"},
      {"an unchanged screen sends nothing", 25, 80, Palette::Eight, false,
       Screen({{5, 5, 'q', 0x1F}}), Screen({{5, 5, 'q', 0x1F}}), false, ""},
      {"the cursor shown is put back in its place", 25, 80, Palette::Eight, false,
       Screen({{5, 5, 'q', 0x1F}}, 3, 3), Screen({{5, 5, 'q', 0x1F}}, 3, 3), false, "\x1b[4;4H"},
      {"the cursor shown comes with its place", 25, 80, Palette::Eight, false, Screen({}),
       Screen({}, 4, 2), false, "\x1b[5;3H\x1b[?25h"},
      {"the cursor moved is only moved", 25, 80, Palette::Eight, false, Screen({}, 1, 1),
       Screen({}, 4, 2), false, "\x1b[5;3H"},
      {"the cursor hidden", 25, 80, Palette::Eight, false, Screen({}, 1, 1), Screen({}), false,
       "\x1b[?25l"},
      {"everything anew: cleared, the cells not blank, the cursor hidden", 25, 80, Palette::Eight,
       false, Screen({{9, 9, 'z', 7}}), Screen({{0, 1, 'k', 7}}), true,
       sgr0 + "\x1b[H\x1b[2J\x1b[1;2Hk\x1b[?25l"},
      {"the bottom right cell is left where writing it scrolls", 25, 80, Palette::Eight, true,
       Screen({}), Screen({{24, 79, 'e', 7}, {24, 78, 'd', 7}}), false,
       "\x1b[25;79H" + sgr0 + "\x1b[37m\x1b[40md"},
      {"a 24-row terminal shows the status rows on its last two", 24, 80, Palette::Eight, false,
       Screen({}), Screen({{23, 0, 'S', 0x1F}, {24, 79, 'T', 0x1F}}), false,
       "\x1b[23;1H" + sgr0 + "\x1b[1m\x1b[37m\x1b[44mS\x1b[24;80HT"},
  };
  for (const DrawCase& c : cases) {
    // Both sides are laid out for the same size, so a cell's index means the same place in each.
    Shown from = Layout(c.From, c.Rows, c.Cols), to = Layout(c.To, c.Rows, c.Cols);
    EXPECT_EQ(Changes(Terminal(c.Colours, c.LastCellScrolls), from, to, c.All), c.Bytes) << c.What;
  }
}

// Of ten rows the first holds the note and the last two the status rows, which leaves seven for
// the door. Row 20 is the lowest in use, so rows 14 to 20 are shown, 15-21 counted from 1, and row
// 20 lands on terminal row 7.
TEST(Draw, ASmallTerminalSaysSoAndKeepsTheCursorInSight) {
  TextScreen s = Screen({{0, 0, 'a', 7}, {20, 0, 'b', 7}, {24, 79, 'c', 7}}, 20, 1);
  Shown v = Layout(s, 10, 50);
  auto text = [&](int row) {
    std::string line;
    // Narrowing to char drops the attribute in the high byte.
    for (int col = 0; col < v.Cols; ++col) line += char(v.Cells[size_t(row * v.Cols + col)]);
    return line;
  };
  EXPECT_EQ(text(0).substr(0, 40), " 50x10 is smaller than 80x25: rows 15-21");
  EXPECT_EQ(v.Cells[0] >> 8, 0x1F) << "the note is white on blue";
  EXPECT_EQ(text(7)[0], 'b') << "the lowest row in use is the last door row shown";
  // The last fifty columns of a status row are 30 to 79, so column 79 lands at 49.
  EXPECT_EQ(text(9)[49], 'c') << "the status rows keep their last columns";
  EXPECT_EQ(v.CursorRow, 7);
  EXPECT_EQ(v.CursorCol, 1);
}

// A random screen of the cells the door's ANSI driver can be given back: no control codes.
TextScreen RandomScreen(std::mt19937& random) {
  TextScreen s;
  std::uniform_int_distribution<int> ch(32, 254), attribute(0, 255), coin(0, 3);
  for (uint16_t& cell : s.Cells)
    if (coin(random) == 0) {
      int c = ch(random);
      cell = uint16_t(attribute(random) << 8 | (c == 127 ? 'x' : c));
    }
  return s;
}

// Some of the cells of a screen changed, the cursor moved or hidden.
TextScreen Changed(TextScreen s, std::mt19937& random) {
  // A whole second screen supplies the new cells. A place may be drawn twice, so count is an upper
  // limit on the cells changed.
  TextScreen other = RandomScreen(random);
  std::uniform_int_distribution<int> cell(0, ScreenCells - 1), count(0, 60), coin(0, 3),
      row(0, ScreenRows - 1), col(0, ScreenCols - 1);
  for (int i = count(random); i > 0; --i) {
    size_t at = size_t(cell(random));
    s.Cells[at] = other.Cells[at];
  }
  s.CursorVisible = coin(random) != 0;
  s.Row = row(random), s.Col = col(random);
  return s;
}

// The bytes drawn, fed to the door's own ANSI driver holding the screen as drawn before, give the
// screen now: every cell, and the cursor where it is shown. The bottom right cell stays blank,
// since writing it scrolls this terminal.
TEST(Draw, TheBytesBringTheScreenDrawnToTheScreenNow) {
  std::mt19937 random(25);
  // Palette::None is left out because reverse and bold cannot carry the colours back.
  for (Palette colours : {Palette::Eight, Palette::Sixteen})
    for (int round = 0; round < 150; ++round) {
      bool all = round % 5 == 0;
      TextScreen before = RandomScreen(random), now = Changed(before, random);
      // A space in attribute 7 on both sides: the corner is not written on this terminal, so any
      // difference there would remain.
      before.Cells.back() = now.Cells.back() = 0x0720;
      Shown from = Layout(before, ScreenRows, ScreenCols), to = Layout(now, ScreenRows, ScreenCols);
      std::string bytes = Changes(Terminal(colours, true), from, to, all), cp437;
      Utf8Decoder decoder;
      Cp437FromUtf8(decoder, bytes, cp437);

      TextScreen terminal;
      ScreenSetScrollRegion(terminal, true);
      // The terminal must start with the old picture, since the bytes skip cells that did not
      // change.
      std::copy(from.Cells.begin(), from.Cells.end(), terminal.Cells.begin());
      terminal.Row = from.CursorRow >= 0 ? from.CursorRow : 0;
      terminal.Col = from.CursorRow >= 0 ? from.CursorCol : 0;
      AnsiWrite(terminal, cp437);

      size_t differ = 0;
      while (differ < to.Cells.size() && to.Cells[differ] == terminal.Cells[differ]) ++differ;
      // The streamed message is evaluated on failure alone, when differ is a valid index.
      ASSERT_EQ(differ, to.Cells.size())
          << "round " << round << (all ? ", drawn anew" : "") << ": row " << differ / ScreenCols
          << " column " << differ % ScreenCols << " is " << std::hex << terminal.Cells[differ]
          << ", not " << to.Cells[differ];
      if (to.CursorRow >= 0) {
        EXPECT_EQ(terminal.Row, to.CursorRow) << "round " << round;
        EXPECT_EQ(terminal.Col, to.CursorCol) << "round " << round;
      }
    }
}

}  // namespace
