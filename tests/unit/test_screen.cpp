/*
 * Drives the text screen and its ANSI interpreter from byte strings and direct calls, then
 * compares the cells, attributes, cursor and scroll region that result. Most of the byte-stream
 * checks are rows in a table of cases: Check writes a case's input to a screen whole, compares the
 * outcome, then repeats it cut in two at every position. Separate tests cover colour sequences,
 * the direct cell and cursor calls, and an overlong sequence. A last test feeds random bytes to a
 * screen that carries its state from round to round. Rows and columns count from 0 in the
 * expectations, but from 1 inside the escape sequences.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/screen.hpp"

using namespace std::string_literals;

namespace {

// A row of 80 characters with each piece of text placed at its column.
std::string Line(std::initializer_list<std::pair<int, std::string>> pieces) {
  // The column must not exceed 80, or replace throws. Text that runs past the right edge makes the
  // row longer than 80 instead of being cut.
  std::string row(ScreenCols, ' ');
  for (const auto& [col, text] : pieces) row.replace(col, text.size(), text);
  return row;
}

std::string Pad(std::string text) {
  // Row text is compared over its full width, so expectations are filled up with blanks to 80. The
  // resize also cuts: anything after the 80th character of an expected row is silently not
  // checked.
  text.resize(ScreenCols, ' ');
  return text;
}

uint8_t AttrAt(const TextScreen& s, int row, int col) {
  // A cell holds the attribute in its high byte and the character in its low byte: 0x1E51 gives
  // 0x1E here.
  return ScreenCell(s, row, col) >> 8;
}

// The colour expected in one cell. Cells that a case does not list have only their character
// checked, not their colour.
struct CellAttr {
  int row, col;
  uint8_t attr;
};

// The table fills this by position, so the order of the fields matters. The last two have defaults
// and may be left out, but a case with a setup and no colours still needs an empty {} for attrs.
struct Case {
  const char* name;
  std::string in;
  std::vector<std::pair<int, std::string>> rows;  // every row not listed must be blank
  std::pair<int, int> cursor;                     // afterwards
  std::vector<CellAttr> attrs = {};
  // Runs before the input is written; null leaves the default blank screen. A lambda fits here
  // only if it captures nothing.
  void (*setup)(TextScreen&) = nullptr;
};

// Marks one cell on each of the two rows below the default scroll region, which ends at row 22.
// Scrolling must leave both marks and their colours alone, while ESC[2J must wipe them.
void PutStatusLines(TextScreen& s) {
  ScreenPutCell(s, 23, 0, 'S', 0x70);
  ScreenPutCell(s, 24, 79, 'T', 0x1F);
}

void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  TextScreen whole;
  if (c.setup) c.setup(whole);
  // Copied after the setup and before the input, so that each split run below starts from exactly
  // the state the whole run had.
  const TextScreen start = whole;
  AnsiWrite(whole, c.in);

  for (int r = 0; r < ScreenRows; ++r) {
    std::string expected;
    // Should a case list the same row twice, the last entry wins. A row with no entry leaves
    // expected empty, which Pad turns into 80 blanks.
    for (const auto& [row, text] : c.rows)
      if (row == r) expected = text;
    EXPECT_EQ(ScreenRowText(whole, r), Pad(expected)) << "row " << r;
  }
  EXPECT_EQ(std::pair(whole.Row, whole.Col), c.cursor);
  // Holds for each case, including the one that sends ESC[?25l: private sequences must not hide
  // the cursor.
  EXPECT_TRUE(whole.CursorVisible);
  for (const CellAttr& a : c.attrs)
    EXPECT_EQ(AttrAt(whole, a.row, a.col), a.attr) << "cell " << a.row << "," << a.col;

  // Output reaches the driver in arbitrary chunks; no cut may change the outcome.
  for (size_t cut = 0; cut <= c.in.size(); ++cut) {
    // Both ends are included, so an empty first or second chunk is tried too. For "ab\r\ncd" that
    // makes 7 runs, one of them cutting between the CR and the LF.
    TextScreen split = start;
    AnsiWrite(split, std::string_view(c.in).substr(0, cut));
    AnsiWrite(split, std::string_view(c.in).substr(cut));
    EXPECT_TRUE(split == whole) << "split at byte " << cut;
  }
}

// 0x0720 is a space (0x20) in attribute 0x07. The bottom of the region is 22, not 24, so two rows
// stay out of normal scrolling.
TEST(Screen, StartsBlankWithDefaultState) {
  const TextScreen s;
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < ScreenCols; ++c) ASSERT_EQ(ScreenCell(s, r, c), 0x0720);
  EXPECT_EQ(s.Row, 0);
  EXPECT_EQ(s.Col, 0);
  EXPECT_EQ(ScreenAttribute(s), 0x07);
  EXPECT_EQ(s.ScrollTop, 0);
  EXPECT_EQ(s.ScrollBottom, 22);
}

TEST(Screen, AnsiBytes) {
  const std::string x80(80, 'x');
  // Filling column 79 moves the cursor to the next row at once, not when the next character comes.
  // That is why 80 characters and a CR LF put the Z on row 2: the wrap reaches row 1 and the LF
  // goes one further. An input with a NUL inside needs the s suffix, or the string would end at
  // the NUL.
  const Case cases[] = {
      {"plain text", "Hello", {{0, "Hello"}}, {0, 5}, {{0, 0, 0x07}, {0, 5, 0x07}}},
      {"CR LF", "ab\r\ncd", {{0, "ab"}, {1, "cd"}}, {1, 2}},
      {"LF keeps the column", "ab\ncd", {{0, "ab"}, {1, "  cd"}}, {1, 4}},
      {"wrap at column 80",
       std::string(80, 'A') + "B",
       {{0, std::string(80, 'A')}, {1, "B"}},
       {1, 1}},
      {"80 characters then CR LF leaves an empty row", x80 + "\r\nZ", {{0, x80}, {2, "Z"}}, {2, 1}},
      {"TAB goes to the next multiple of 8",
       "abc\tX\tY",
       {{0, Line({{0, "abc"}, {8, "X"}, {16, "Y"}})}},
       {0, 17}},
      {"TAB from a stop and at the right edge",
       "12345678\tZ\033[1;78H\t\tE",
       {{0, Line({{0, "12345678"}, {16, "Z"}, {79, "E"}})}},
       {1, 0}},
      {"TAB erases nothing", "abcdefghij\r\tZ", {{0, "abcdefghZj"}}, {0, 9}},
      {"BS moves left without erasing", "abc\b\bX", {{0, "aXc"}}, {0, 2}},
      {"BS stops at column 0 and never moves up", "ab\r\n\b\bX", {{0, "ab"}, {1, "X"}}, {1, 1}},
      {"BEL and NUL leave no trace", "a\a\0b"s, {{0, "ab"}}, {0, 2}},
      {"other control codes are glyphs",
       "\x01\x0b\x0c\x0e\x1a\x1c\x1f\x7f\x80\xff",
       {{0, "\x01\x0b\x0c\x0e\x1a\x1c\x1f\x7f\x80\xff"}},
       {0, 10}},
      {"ESC[H without numbers homes", "abc\r\n\r\nxy\033[HZ", {{0, "Zbc"}, {2, "xy"}}, {0, 1}},
      {"ESC[row;colH and f are 1-based",
       "\033[5;10HX\033[3;4fY",
       {{2, Line({{3, "Y"}})}, {4, Line({{9, "X"}})}},
       {2, 4}},
      {"missing and zero positions mean 1",
       "\033[;5HA\033[3HB\033[0;0HC",
       {{0, "C   A"}, {2, "B"}},
       {0, 1}},
      {"ESC[99;99H clamps; the last cell's wrap stays on row 25",
       "\033[99;99HB",
       {{24, Line({{79, "B"}})}},
       {24, 0}},
      {"moves without counts or with 0",
       "\033[5;5H\033[A\033[C\033[B\033[D\033[0DX",
       {{4, Line({{3, "X"}})}},
       {4, 4}},
      {"moves with counts",
       "\033[3B\033[10CX\033[2A\033[4DY",
       {{1, Line({{7, "Y"}})}, {3, Line({{10, "X"}})}},
       {1, 8}},
      {"huge counts clamp at the screen edge",
       "\033[999BA\033[999C\033[2DB\033[999A\033[999DC",
       {{0, "C"}, {24, Line({{0, "A"}, {77, "B"}})}},
       {0, 1}},
      {"counts too big for 32 bits clamp instead of wrapping",
       "\033[4294967297BX",
       {{24, "X"}},
       {24, 1}},
      {"moves clamp at the screen, not the scroll region",
       "\033[20;1H\033[4BX",
       {{23, "X"}},
       {23, 1}},
      {"save and restore the cursor",
       "\033[3;7H\033[s\033[10;10Hab\033[uX",
       {{2, Line({{6, "X"}})}, {9, Line({{9, "ab"}})}},
       {2, 7}},
      {"ESC[2J clears every row in the current colour and homes",
       "abc\r\ndef\033[44m\033[2J",
       {},
       {0, 0},
       {{0, 0, 0x17}, {12, 40, 0x17}, {23, 0, 0x17}, {24, 79, 0x17}},
       PutStatusLines},
      {"ESC[J other than 2 does nothing",
       "abc\r\ndef\033[J\033[0J\033[1J\033[3J",
       {{0, "abc"}, {1, "def"}},
       {1, 3}},
      {"ESC[K erases to the end of the row in the current colour",
       "abcdef\r\nghijkl\033[1;3H\033[41m\033[K",
       {{0, "ab"}, {1, "ghijkl"}},
       {0, 2},
       {{0, 1, 0x07}, {0, 2, 0x47}, {0, 79, 0x47}, {1, 2, 0x07}}},
      {"ESC[1K and ESC[2K do nothing, ESC[0K erases",
       "abcdef\033[1;3H\033[1K\033[2K\r\nabcdef\033[2;5H\033[0K",
       {{0, "abcdef"}, {1, "abcd"}},
       {1, 4}},
      {"colour changes mid-line",
       "a\033[1;37;44mb\033[0mc\033[31md\033[mE",
       {{0, "abcdE"}},
       {0, 5},
       {{0, 0, 0x07}, {0, 1, 0x1F}, {0, 2, 0x07}, {0, 3, 0x04}, {0, 4, 0x07}}},
      {"text past row 23 scrolls rows 1-23 and spares the status lines",
       "Top\r\nSecond\033[23;1HLast\r\nNext",
       {{0, "Second"}, {21, "Last"}, {22, "Next"}, {23, "S"}, {24, Line({{79, "T"}})}},
       {22, 4},
       {{23, 0, 0x70}, {24, 79, 0x1F}},
       PutStatusLines},
      {"the scrolled-in row takes the current colour",
       "\033[23;1Hx\033[44m\n",
       {{21, "x"}},
       {22, 1},
       {{21, 0, 0x07}, {21, 1, 0x07}, {22, 0, 0x17}, {22, 79, 0x17}, {23, 0, 0x07}}},
      {"wrapping on the region's last row scrolls", "\033[23;1H" + x80, {{21, x80}}, {22, 0}},
      {"LF below the region moves down but not past row 25",
       "Top\033[24;1HA\nB\n\nC",
       {{0, "Top"}, {23, "A"}, {24, " BC"}},
       {24, 3}},
      {"the whole-screen region scrolls every row",
       "Top\033[25;1HEnd\r\nX",
       {{23, "End"}, {24, "X"}},
       {24, 1},
       {},
       [](TextScreen& s) { ScreenSetScrollRegion(s, true); }},
      {"private sequences have no effect",
       "ab\033[?25l\033[=7h\033[5;?5Hcd",
       {{0, "abcd"}},
       {0, 4}},
      {"key reassignment prints nothing", "ab\033[0;68;\"dir\";13pcd", {{0, "abcd"}}, {0, 4}},
      {"a quoted string hides controls and final bytes",
       "ab\033[\"q\nH\033\"pZ",
       {{0, "abZ"}},
       {0, 3}},
      {"ESC and a non-'[' byte are both dropped", "a\033Xb\033cd", {{0, "abd"}}, {0, 3}},
      {"ESC ESC: the second starts the sequence",
       "a\033\033[5CX",
       {{0, Line({{0, "a"}, {6, "X"}})}},
       {0, 7}},
      {"a control byte aborts a sequence and still acts",
       "ab\033[3\ncd",
       {{0, "ab"}, {1, "  cd"}},
       {1, 4}},
      {"ESC inside a sequence starts a new one", "\033[5\033[3CX", {{0, "   X"}}, {0, 4}},
      {"a byte above 0x7E aborts and is printed", "a\033[2\377b", {{0, "a\377b"}}, {0, 3}},
      {"intermediate bytes are skipped", "\033[2 ;1!HX", {{1, "X"}}, {1, 1}},
      {"unknown final bytes are ignored",
       "ab\033[2L\033[@\033[5~\033[1S\033[3Xcd",
       {{0, "abcd"}},
       {0, 4}},
      {"a long sequence within the limit still acts",
       "\033[" + std::string(200, '0') + "5CX",
       {{0, "     X"}},
       {0, 6}},
  };
  // Check uses only EXPECT, so a failing case does not keep the later ones from running; its trace
  // names the case.
  for (const Case& c : cases) Check(c);
}

TEST(Screen, OverlongSequenceIsAbandonedAndTheRestPrinted) {
  TextScreen s;
  AnsiWrite(s, "\033[" + std::string(300, '1') + "CZ");
  // Where exactly the cut falls is the driver's business; what follows it must be plain text.
  const std::string row = ScreenRowText(s, 0);
  // The digits left on the row are those that came after the cut: 30 to 50 of them means that 250
  // to 270 of the 300 were swallowed. The C must show up as a letter, since after the cut it no
  // longer ends a sequence. With at most 50 digits and two letters the text stays on row 0, so the
  // column check can count them.
  const size_t ones = row.find_first_not_of('1');
  EXPECT_GE(ones, 30u);
  EXPECT_LE(ones, 50u);
  EXPECT_EQ(row, Pad(std::string(ones, '1') + "CZ"));
  EXPECT_EQ(s.Row, 0);
  EXPECT_EQ(s.Col, int(ones) + 2);
}

TEST(Screen, GraphicRendition) {
  struct AttrCase {
    std::string in;
    uint8_t attr;
  };
  // Bits 0-2 are the foreground, bit 3 bold, bits 4-6 the background and bit 7 blink. Reverse
  // swaps the two colours but leaves bold in place: 1;31;42;7 has foreground 4 and background 2,
  // which become 2 and 4, and bold makes it 0x4A. Codes 22, 39 and 90 change nothing, so bold
  // outlives the 22 in the list.
  const AttrCase cases[] = {
      {"\033[1;37;44m", 0x1F},
      {"\033[0;5;31m", 0x84},
      {"\033[7m", 0x70},
      {"\033[1;33;41m", 0x4E},
      {"\033[5m", 0x87},
      {"\033[7;7m", 0x70},        // reverse is a state, not a swap per mention
      {"\033[7m\033[32m", 0x20},  // colours set while reversed land swapped
      {"\033[7m\033[0m", 0x07},
      {"\033[1;31;42;7m", 0x4A},
      {"\033[34;8m", 0x00},
      {"\033[8;44m", 0x11},
      {"\033[1;34;43;8m", 0x6E},  // conceal hides the glyph but keeps bold
      {"\033[31;42;7;8m", 0x44},  // concealed after the swap
      {"\033[1;4;22;39;90;31m", 0x0C},
      {"\033[1;5;44m\033[m", 0x07},
      {"\033[;1m", 0x0F},
      {"\033[1;0;32m", 0x02},
      {"\033[4294967327m", 0x07},                          // 2^32 + 31 must not wrap to 31
      {"\033[" + std::string(30, '0') + "31m", 0x04},      // leading zeros
      {"\033[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;31m", 0x04},    // the 16th parameter counts
      {"\033[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;31m", 0x07},  // the 17th does not
  };
  for (const AttrCase& c : cases) {
    TextScreen s;
    AnsiWrite(s, c.in);
    // The message leaves out the leading ESC, so a terminal showing a failure prints the sequence
    // instead of obeying it.
    EXPECT_EQ(ScreenAttribute(s), c.attr) << c.in.substr(1);
  }

  // ANSI and the PC attribute number the colours with red and blue exchanged, that is, with bits 0
  // and 2 swapped: ANSI 1 is PC 4, and 3 is 6.
  const uint8_t pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 8; ++i) {
    TextScreen s;
    // The 0 before the background code resets the foreground set for the f. Without it the b would
    // keep that colour and not the 0x07 expected below.
    AnsiWrite(s, "\033[3" + std::to_string(i) + "mf\033[0;4" + std::to_string(i) + "mb");
    EXPECT_EQ(AttrAt(s, 0, 0), pc[i]) << "foreground " << i;
    EXPECT_EQ(AttrAt(s, 0, 1), 0x07 | pc[i] << 4) << "background " << i;
  }
}

TEST(Screen, SetAttributeRoundTripsAndMixesWithAnsi) {
  TextScreen s;
  for (int a = 0; a < 256; ++a) {
    ScreenSetAttribute(s, uint8_t(a));
    ASSERT_EQ(ScreenAttribute(s), a);
  }
  AnsiWrite(s, "\033[7;8m");
  ScreenSetAttribute(s, 0x1E);
  EXPECT_EQ(ScreenAttribute(s), 0x1E);  // reverse and conceal switched off
  AnsiWrite(s, "\033[7m");
  // Reversing 0x1E swaps foreground 6 with background 1 and keeps bold: 0x60 + 0x08 + 0x01.
  EXPECT_EQ(ScreenAttribute(s), 0x69);
  ScreenSetAttribute(s, 0x9C);
  AnsiWrite(s, "\033[32m");
  // Only the three foreground bits change, from 4 to 2; the blink, background and bold of 0x9C
  // stay.
  EXPECT_EQ(ScreenAttribute(s), 0x9A);
}

TEST(Screen, CellOperations) {
  TextScreen s;
  // Each pair lies one step outside a different edge. These writes must be ignored, not clamped as
  // cursor positions are, so the screen still equals a new one.
  for (auto [r, c] : {std::pair{-1, 0}, {25, 0}, {0, -1}, {0, 80}})
    ScreenPutCell(s, r, c, 'x', 0x1F);
  EXPECT_TRUE(s == TextScreen());

  ScreenPutCell(s, 3, 4, 'Q', 0x1E);
  EXPECT_EQ(ScreenCell(s, 3, 4), 0x1E51);
  EXPECT_EQ(ScreenRowText(s, 3), Pad("    Q"));

  ScreenSetCursor(s, -5, 100);
  EXPECT_EQ(std::pair(s.Row, s.Col), std::pair(0, 79));
  ScreenSetCursor(s, 30, -2);
  EXPECT_EQ(std::pair(s.Row, s.Col), std::pair(24, 0));

  // Filled with x so that cleared cells stand out from untouched ones.
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < ScreenCols; ++c) ScreenPutCell(s, r, c, 'x', 0x07);
  // Both corners belong to the region, and what lies outside the screen is clipped: rows -3 to 2
  // and columns 70 to 200 become rows 0 to 2 and columns 70 to 79. The checks take the first and
  // last cleared cells, and a neighbour just outside on the left and below.
  ScreenClearRegion(s, -3, 70, 2, 200, 0x1F);
  EXPECT_EQ(ScreenCell(s, 0, 69), 0x0778);
  EXPECT_EQ(ScreenCell(s, 0, 70), 0x1F20);
  EXPECT_EQ(ScreenCell(s, 2, 79), 0x1F20);
  EXPECT_EQ(ScreenCell(s, 3, 79), 0x0778);

  ScreenSetScrollRegion(s, true);
  EXPECT_EQ(std::pair(s.ScrollTop, s.ScrollBottom), std::pair(0, 24));
  ScreenSetScrollRegion(s, false);
  EXPECT_EQ(std::pair(s.ScrollTop, s.ScrollBottom), std::pair(0, 22));
}

TEST(Screen, LineFeedAndPutChar) {
  TextScreen s;
  ScreenPutCell(s, 0, 0, 'a', 0x07);
  ScreenPutCell(s, 1, 0, 'b', 0x07);
  ScreenSetCursor(s, 22, 5);
  ScreenLineFeed(s);  // bottom of the region: scroll, stay
  EXPECT_EQ(std::pair(s.Row, s.Col), std::pair(22, 5));
  EXPECT_EQ(ScreenRowText(s, 0), Pad("b"));
  ScreenSetCursor(s, 23, 5);
  ScreenLineFeed(s);
  EXPECT_EQ(std::pair(s.Row, s.Col), std::pair(24, 5));
  // On the last row, below the region, a line feed neither moves nor scrolls; row 0 still reads b.
  ScreenLineFeed(s);
  EXPECT_EQ(std::pair(s.Row, s.Col), std::pair(24, 5));
  EXPECT_EQ(ScreenRowText(s, 0), Pad("b"));

  ScreenSetCursor(s, 5, 78);
  ScreenSetAttribute(s, 0x4E);
  ScreenPutChar(s, '\n');  // a glyph here, not a line feed
  EXPECT_EQ(ScreenCell(s, 5, 78), 0x4E0A);
  EXPECT_EQ(std::pair(s.Row, s.Col), std::pair(5, 79));
  // ScreenPutChar bypasses the parser: an ESC is drawn as a glyph and must not leave a sequence
  // open, which the Parser.State check confirms. Drawn in column 79, it also wraps the cursor to
  // row 6.
  ScreenPutChar(s, 27);
  EXPECT_EQ(ScreenCell(s, 5, 79), 0x4E1B);
  EXPECT_EQ(std::pair(s.Row, s.Col), std::pair(6, 0));
  EXPECT_EQ(s.Parser.State, AnsiParser::Text);
}

// Random byte soup rich in sequence material: the cursor must stay on the screen, the scroll
// region must stay as set, and no cut through the input may change the result.
TEST(Screen, RandomBytesKeepInvariantsAndSplitFreely) {
  // The seed is fixed and the C++ standard defines this generator's output, so a failing round
  // number comes up again on the next run.
  std::mt19937 rng(20240611);
  // Gives 0 to n-1; n must be above 0, as the remainder by 0 is undefined.
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  // Sequence material is repeated to weigh it; one byte in five is anything at all.
  const std::string common =
      "\033\033\033\033[[[[0123456789;;;;HfABCDJKmsuLp@~?=> !\"\a\b\t\n\r\0"s;

  // Carried over between rounds, so a sequence left unfinished by one round goes on in the next,
  // and a region change can fall in the middle of it.
  TextScreen live;
  bool whole = false;
  for (int round = 0; round < 2000; ++round) {
    if (pick(10) == 0) {
      whole = !whole;
      ScreenSetScrollRegion(live, whole);
    }
    std::string bytes;
    for (int n = pick(201); n > 0; --n)
      bytes += pick(5) ? common[pick(int(common.size()))] : char(pick(256));
    // The added 1 allows a cut after the last byte, and keeps pick from getting 0 when the round
    // drew no bytes.
    const size_t cut = pick(int(bytes.size()) + 1);

    TextScreen one = live, two = live;
    AnsiWrite(one, bytes);
    AnsiWrite(two, std::string_view(bytes).substr(0, cut));
    AnsiWrite(two, std::string_view(bytes).substr(cut));
    // An ASSERT, as later rounds build on this state and would only repeat the failure.
    ASSERT_TRUE(one == two) << "round " << round << ", split at " << cut;
    ASSERT_TRUE(one.Row >= 0 && one.Row < ScreenRows && one.Col >= 0 && one.Col < ScreenCols)
        << "round " << round << ": cursor " << one.Row << "," << one.Col;
    ASSERT_EQ(one.ScrollTop, 0) << "round " << round;
    // The flag mirrors the last region set by call, so this fails if any byte sequence altered the
    // region.
    ASSERT_EQ(one.ScrollBottom, whole ? 24 : 22) << "round " << round;
    live = one;
  }
}

}  // namespace
