// The shipped screens, played the way the door sends them: a cursor-controlled file goes out as one
// block with its line ends removed, so it must place everything itself, stay off the sysop's
// status rows and leave blank the cells the door writes over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/gamerun.hpp"
#include "game/screenplaces.hpp"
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

struct ScreenFile {
  const char* name;
  std::vector<ScreenPlace> blank;  // where the door writes over the file
};

constexpr ScreenPlace Prompt = {23, 1, 79};  // row 23 is the door's for prompts

// The game's own places on a screen, and the prompt row.
template <size_t N>
std::vector<ScreenPlace> DoorPlaces(const ScreenPlace (&places)[N]) {
  std::vector<ScreenPlace> all(places, places + N);
  all.push_back(Prompt);
  return all;
}

const std::vector<ScreenFile> Screens = {
    {"LXINT.ANS", {Prompt}},
    {"LXTHEME.ANS", DoorPlaces(ThemeScreenPlaces)},
    {"lxgscr.ANS", DoorPlaces(PlayScreenPlaces)},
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
    for (const ScreenPlace& p : file.blank)
      for (int r = p.Row; r < p.Row + p.Lines; ++r)
        for (int c = p.Column; c < p.Column + p.Width; ++c)
          EXPECT_EQ(ScreenCell(s, r - 1, c - 1) & 0xFF, ' ') << "row " << r << " col " << c;
    // Something was drawn: a frame starts in the top left corner.
    EXPECT_EQ(ScreenCell(s, 0, 0) & 0xFF, 0xC9);
  }
}

TEST(ContentScreens, PlayScreenNumbersLineUpWithTheGrid) {
  TextScreen s = Play("lxgscr.ANS");
  const int top = PlayGrid.Row - 1, left = PlayGrid.Column - 1;  // 0-based
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(ScreenRowText(s, top + i)[size_t(left - 3)], '0' + i) << "row number " << i;
    EXPECT_EQ(ScreenRowText(s, top - 1)[size_t(left + 2 * i)], '0' + i)
        << "column number " << i << " on top";
    EXPECT_EQ(ScreenRowText(s, top + PlayGrid.Lines)[size_t(left + 2 * i)], '0' + i)
        << "column number " << i << " below";
  }
}

// Each name's number ends one blank before the place the door writes the name at.
TEST(ContentScreens, ThemeMenuNumbersEveryNamePlace) {
  TextScreen s = Play("LXTHEME.ANS");
  for (int theme = 1; theme <= ThemeCount; ++theme) {
    ScreenPlace place = ThemeNamePlace(theme);
    std::string number = std::to_string(theme);
    std::string row = ScreenRowText(s, place.Row - 1);
    size_t end = size_t(place.Column - 2);  // 0-based index of the blank before the name
    ASSERT_GT(end, number.size());
    EXPECT_EQ(row.substr(end - number.size(), number.size() + 1), number + " ")
        << "theme " << theme << ": " << row;
    EXPECT_FALSE(std::isdigit(uint8_t(row[end - number.size() - 1]))) << "theme " << theme;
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
