#include "support/files.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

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

class TextFile : public ::testing::Test {
 protected:
  std::filesystem::path Dir;
  void SetUp() override {
    char tmpl[] = "/tmp/tarnlx-files-XXXXXX";
    Dir = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  std::string Write(const std::string& bytes) {
    std::filesystem::path path = Dir / "LIB1.002";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path.string();
  }
};

// The door and the tools read every text file by this one reader: the same lines whatever ends
// them, and each line's own end kept, so that the tools write back what they do not change.
TEST_F(TextFile, EveryLineEndReadsAsTheSameLines) {
  for (const auto& c : LineEndCases) {
    std::string path = Write(c.Bytes);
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

}  // namespace
