// The shipped screens, played the way the door sends them: a cursor-controlled file goes out as one
// block with its line ends removed, so it must place everything itself, stay off the sysop's
// status rows and leave blank the cells the door writes over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/screen.hpp"

namespace {

const std::string ContentDir = TARNLX_FIXTURES "/../../content/";
const std::string Clear = "\x1b[0m\x1b[2J";
constexpr uint8_t MarkChar = 0xB1, MarkAttribute = 0x4E;
constexpr uint16_t Marker = MarkAttribute << 8 | MarkChar;

std::string ReadContent(const std::string& name) {
  std::ifstream in(ContentDir + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lines ended by CR LF; a final CR LF ends the last line rather than starting another.
std::vector<std::string> CrLfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find("\r\n", pos);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

bool CursorControlled(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    for (const char* move : {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[S"})
      if (line.find(move) != std::string::npos) return true;
  return false;
}

// Every sequence is one the DOS ANSI driver knows, with colours from its set.
void ExpectDosSequences(const std::string& bytes) {
  for (size_t at = bytes.find('\x1b'); at != std::string::npos; at = bytes.find('\x1b', at + 1)) {
    ASSERT_EQ(bytes[at + 1], '[') << "at byte " << at;
    size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    ASSERT_NE(end, std::string::npos);
    std::string params = bytes.substr(at + 2, end - at - 2);
    char final = bytes[end];
    ASSERT_NE(std::string("HCJm").find(final), std::string::npos) << "at byte " << at;
    if (final != 'm') continue;
    size_t start = 0;
    while (start <= params.size()) {
      size_t stop = std::min(params.find(';', start), params.size());
      int v = std::stoi("0" + params.substr(start, stop - start));
      EXPECT_TRUE(v == 0 || v == 1 || v == 5 || v == 7 || (v >= 30 && v <= 37) ||
                  (v >= 40 && v <= 47))
          << "colour " << v << " at byte " << at;
      start = stop + 1;
    }
  }
}

// A rectangle of 1-based cells the door writes over.
struct Area {
  int top, bottom, left, right;
};

struct ScreenFile {
  const char* name;
  std::vector<Area> blank;
};

const Area Prompt = {23, 23, 1, 79};  // row 23 is the door's for prompts

const std::vector<ScreenFile> Screens = {
    {"LXINT.ANS", {Prompt}},
    {"LXTHEME.ANS",
     {{8, 13, 8, 23}, {8, 13, 25, 40}, {8, 13, 42, 57}, {8, 13, 59, 74}, {20, 20, 20, 45}, Prompt}},
    {"lxgscr.ANS",
     {{4, 4, 35, 48},
      {4, 4, 60, 77},
      {5, 14, 7, 25},
      {8, 8, 60, 63},
      {10, 10, 60, 63},
      {9, 9, 40, 43},
      {11, 11, 40, 42},
      {19, 19, 14, 26},
      {13, 16, 61, 67},
      Prompt}},
};

// Plays the file as the door sends it; the cells it must not touch hold the marker: the status
// rows 24-25 and column 80 of rows 1-23 (written there, the cursor wraps or the screen scrolls).
TextScreen Play(const std::string& name) {
  std::vector<std::string> lines = CrLfLines(ReadContent(name));
  EXPECT_TRUE(CursorControlled(lines)) << name << " would be sent line by line";
  std::string joined;
  for (const std::string& line : lines) joined += line;
  EXPECT_EQ(joined.find_first_of("\r\n"), std::string::npos) << name << ": a bare line end";
  EXPECT_EQ(joined.rfind(Clear, 0), 0u) << name << " does not start by clearing";
  ExpectDosSequences(joined);
  EXPECT_TRUE(joined.ends_with("\x1b[0m")) << name << " leaves its colour set";

  TextScreen s;
  AnsiWrite(s, Clear);
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < ScreenCols; ++c)
      if (r >= 23 || c == 79) ScreenPutCell(s, r, c, MarkChar, MarkAttribute);
  AnsiWrite(s, joined.substr(Clear.size()) + '\0');
  return s;
}

TEST(ContentScreens, ScreensStayInTheirRowsAndLeaveTheDoorsCellsBlank) {
  for (const ScreenFile& file : Screens) {
    SCOPED_TRACE(file.name);
    TextScreen s = Play(file.name);
    for (int r = 0; r < ScreenRows; ++r)
      for (int c = 0; c < ScreenCols; ++c)
        if (r >= 23 || c == 79) {
          ASSERT_EQ(ScreenCell(s, r, c), Marker) << "row " << r + 1 << " col " << c + 1;
        }
    EXPECT_LT(s.Row, 23);
    for (const Area& a : file.blank)
      for (int r = a.top; r <= a.bottom; ++r)
        for (int c = a.left; c <= a.right; ++c)
          EXPECT_EQ(ScreenCell(s, r - 1, c - 1) & 0xFF, ' ') << "row " << r << " col " << c;
    // Something was drawn: a frame starts in the top left corner.
    EXPECT_EQ(ScreenCell(s, 0, 0) & 0xFF, 0xC9);
  }
}

TEST(ContentScreens, PlayScreenNumbersLineUpWithTheGrid) {
  TextScreen s = Play("lxgscr.ANS");
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(ScreenRowText(s, 4 + i)[3], '0' + i) << "row number " << i;
    EXPECT_EQ(ScreenRowText(s, 3)[6 + 2 * i], '0' + i) << "column number " << i << " on top";
    EXPECT_EQ(ScreenRowText(s, 14)[6 + 2 * i], '0' + i) << "column number " << i << " below";
  }
}

TEST(ContentScreens, FilesHoldNoBytesTheLineOrTheReaderMisreads) {
  for (const char* name : {"LXINT.ANS", "LXTHEME.ANS", "lxgscr.ANS", "lxinst.txt"}) {
    std::string bytes = ReadContent(name);
    EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(bytes.find('\xff'), std::string::npos) << name << ": telnet's escape byte";
    EXPECT_EQ(bytes.find('\x1a'), std::string::npos) << name << ": Ctrl-Z ends the file early";
  }
}

TEST(ContentScreens, HelpIsOnePagePlainText) {
  std::vector<std::string> lines = CrLfLines(ReadContent("lxinst.txt"));
  EXPECT_GT(lines.size(), 10u);
  EXPECT_LE(lines.size(), 21u);  // the door pauses after 21 lines
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 78u) << line;
    for (char ch : line) EXPECT_TRUE(ch >= 32 && ch < 127) << "byte " << int(uint8_t(ch));
  }
}

}  // namespace
