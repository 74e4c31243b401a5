/*
 * Checks the word libraries under the content directory: it collects the LIB*.DAT files, reads the
 * theme names in them, then reads the numbered word files that sit beside each library. CrlfLines
 * does the reading and reports bad line ends as test failures itself, so the test body is left to
 * judge counts, lengths and repeats. Theme names must be unique across the whole set of libraries,
 * while a word need only be unique within its own file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path Content = fs::path(TARNLX_FIXTURES "/../../content");

// The file's lines, each of which must end with CR LF; a bare CR or LF, or a missing last line
// end, fails the test.
std::vector<std::string> CrlfLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << path << ": last line does not end with CR LF";
      break;
    }
    std::string line = bytes.substr(start, end - start);
    // The search was for the pair, so a lone CR or LF is still inside the line here.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << path << ": stray line break";
    lines.push_back(std::move(line));
    // Steps over both bytes: "AB\r\nCD\r\n" gives AB from 0, CD from 4, and ends at 8. An empty
    // file gives no lines.
    start = end + 2;
  }
  return lines;
}

bool IsWord(const std::string& w) {
  if (w.size() < 3 || w.size() > 8) return false;
  for (char c : w)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

TEST(ContentThemes, EveryLibraryHasTwentyFourNamesAndTenWordsPerTheme) {
  std::vector<fs::path> libraries;
  for (const auto& entry : fs::directory_iterator(Content)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("LIB") && name.ends_with(".DAT")) libraries.push_back(entry.path());
  }
  // Without this floor, a directory with no libraries would pass with nothing checked.
  ASSERT_GE(libraries.size(), 3u) << Content;

  std::map<std::string, fs::path> owner;  // theme name -> library that has it
  for (const fs::path& library : libraries) {
    const std::vector<std::string> names = CrlfLines(library);
    ASSERT_EQ(names.size(), 24u) << library;
    for (const std::string& name : names) {
      EXPECT_GE(name.size(), 1u) << library;
      EXPECT_LE(name.size(), 16u) << library << ": " << name;
      const auto [it, fresh] = owner.emplace(name, library);
      EXPECT_TRUE(fresh) << name << " is in both " << it->second << " and " << library;
    }

    // The word files run from .002 to .024, so 24 names go with 23 files; .001 is not looked at.
    for (int theme = 2; theme <= 24; ++theme) {
      char extension[8];
      std::snprintf(extension, sizeof extension, ".%03d", theme);
      fs::path words_file = library;
      words_file.replace_extension(extension);
      ASSERT_TRUE(fs::exists(words_file)) << words_file;
      const std::vector<std::string> words = CrlfLines(words_file);
      EXPECT_EQ(words.size(), 10u) << words_file;
      EXPECT_EQ(std::set<std::string>(words.begin(), words.end()).size(), words.size())
          << words_file << " repeats a word";
      for (const std::string& w : words) EXPECT_TRUE(IsWord(w)) << words_file << ": " << w;
    }
  }
}

}  // namespace
