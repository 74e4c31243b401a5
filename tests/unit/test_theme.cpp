/*
 * Tests the reading of theme names and word lists, the random pick of a playable theme, and small
 * helpers for sorting, numbers and names. The file tests write library files into a scratch
 * directory, call the readers, and check the returned words, the warnings on the console screen,
 * the error codes or the ATRIUM.ERR log. The random pick draws from the game's seeded generator,
 * so a test calls SeedGame before each draw it wants to repeat.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include "remote_caller.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "door/caller.hpp"
#include "door/namecas2.hpp"
#include "game/gamerun.hpp"
#include "game/theme.hpp"
#include "support/console.hpp"
#include "support/error.hpp"
#include "support/text.hpp"

namespace fs = std::filesystem;

namespace {

// Library files live in the current directory: each test runs in a fresh one.
class Library : public ScratchDirectory {
 protected:
  // Replaces a file of the same name. Binary mode keeps the line ends exactly as written here, and
  // the last line gets one too.
  static void Put(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream out(name, std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
  }
  // The newline after each row keeps a search from matching text that runs from one row into the
  // next.
  static std::string Screen() {
    std::string all;
    for (int r = 0; r < 25; ++r) all += ScreenRowText(ConsoleScreen(), r) + "\n";
    return all;
  }
};

TEST_F(Library, FileNames) {
  // The extension is the theme number padded to three digits, so 9 and 10 become 009 and 010.
  EXPECT_EQ(ThemeNamesFileName(), "lib1.dat");
  EXPECT_EQ(ThemeWordFileName(9), "lib1.009");
  EXPECT_EQ(ThemeWordFileName(10), "lib1.010");
  Caller.LibraryName = "LIB3";
  EXPECT_EQ(ThemeWordFileName(24), "LIB3.024");
}

TEST_F(Library, NamesArePaddedAndRequired) {
  std::vector<std::string> names(24, "Fruit");
  names[0] = "Surprise, \"Me\"";
  names[1] = "Cat";
  Put("LIB1.DAT", names);
  auto got = ReadThemeNames();  // lib1.dat finds LIB1.DAT
  EXPECT_EQ(got[0], "Surprise, \"Me\"") << "a longer name stays whole, commas and quotes too";
  // Short names are filled with blanks to ten characters; the 14 characters of the first name are
  // not cut.
  EXPECT_EQ(got[1], "Cat       ");
  names.pop_back();
  Put("LIB1.DAT", names);
  try {
    ReadThemeNames();
    ADD_FAILURE() << "23 names read";
  } catch (const DoorError& e) {
    EXPECT_EQ(CodeNumber(e.Code), 62);
  }
}

TEST_F(Library, WordsLongestFirstWithWarningsForTheRest) {
  // Ten of these lines are usable, and APE is the tenth. The lower-case cat and the blank in CAT
  // DOG make the two bad words, and ELEPHANTS is too long. NEVERREAD has nine letters as well, so
  // reading it would raise that count to 2.
  Put("lib1.002", {"DOG", "cat", "CAT DOG", "ELEPHANTS", "HORSE", "", "CAT", "MOUSE", "GIRAFFE",
                   "AB", "EMU", "OWL", "ZEBRA", "LLAMA", "APE", "NEVERREAD"});
  auto words = ReadThemeWords(2);
  std::array<std::string, 10> want = {"GIRAFFE", "HORSE", "MOUSE", "ZEBRA", "LLAMA",
                                      "DOG",     "CAT",   "EMU",   "OWL",   "APE"};
  EXPECT_EQ(words, want);
  std::string s = Screen();
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\x1e* BAD WORD *"), 2u);
  EXPECT_EQ(count("\x1e* TOO LONG *"), 1u) << "lines after the tenth word are never read";
  EXPECT_EQ(count("\x1e* TOO SHORT *"), 2u) << "the empty line and AB";
  EXPECT_EQ(ScreenRowText(ConsoleScreen(), 0).find('\x1e'), 23u) << "at column 24";
}

TEST_F(Library, AShortWordFileIsAnError) {
  Put("lib1.005", {"CAT", "DOG"});
  try {
    ReadThemeWords(5);
    ADD_FAILURE() << "two words made a puzzle";
  } catch (const DoorError& e) {
    // A file with too few words gives 62, the same code as a short names file, while a missing
    // file gives 53.
    EXPECT_EQ(CodeNumber(e.Code), 62);
  }
  try {
    ReadThemeWords(6);
    ADD_FAILURE() << "a missing file read";
  } catch (const DoorError& e) {
    EXPECT_EQ(CodeNumber(e.Code), 53);
  }
}

const std::vector<std::string> TenWords = {"APPLE", "PEAR", "PLUM",  "FIG",   "LIME",
                                           "KIWI",  "DATE", "LEMON", "MANGO", "GUAVA"};

// Theme 1 draws among the themes that make a puzzle; each broken one is logged by its file.
TEST_F(Library, RandomPickSkipsBrokenThemesAndLogsThem) {
  Put("lib1.007", TenWords);
  Put("lib1.019", TenWords);
  std::vector<std::string> nine(TenWords.begin(), TenWords.end() - 1);
  // Twelve lines but nine usable words, so counting lines would wrongly accept this file.
  nine.insert(nine.begin(), {"pear", "AB", "TOOLONGWORD"});
  Put("lib1.006", nine);  // nine usable words among lines that are not
  EXPECT_EQ(PlayableThemes(), (std::vector<int>{7, 19}));
  std::set<int> drawn;
  // The seeds are fixed, so the run is repeatable, and 64 draws between two themes are enough to
  // bring up both.
  for (uint64_t seed = 0; seed < 64; ++seed) {
    SeedGame(seed);
    drawn.insert(RandomTheme());
  }
  EXPECT_EQ(drawn, (std::set<int>{7, 19}));

  std::ifstream log("ATRIUM.ERR", std::ios::binary);
  std::string all{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  for (const char* want :
       {"Atrium: ERROR #  62  in Line 125  ON ", " lib1.006: fewer than ten usable words\r\n",
        "Atrium: ERROR #  53  in Line 125  ON ", " lib1.005: ", " lib1.024: "})
    EXPECT_NE(all.find(want), std::string::npos) << want << " in\n" << all;
  EXPECT_EQ(all.find("lib1.007"), std::string::npos);
}

TEST_F(Library, RandomPickFindsNothingInAnEmptyLibrary) {
  // Zero means no playable theme; it cannot be mistaken for a pick, since word files are numbered
  // 2 to 24.
  EXPECT_EQ(RandomTheme(), 0);
  EXPECT_TRUE(fs::exists("ATRIUM.ERR"));
}

// With every theme playable the pick is 2 + the whole part of 23 times one draw.
TEST_F(Library, RandomPickOfAWholeLibraryIsOneDraw) {
  for (int theme = 2; theme <= 24; ++theme) Put(ThemeWordFileName(theme), TenWords);
  for (uint64_t seed = 0; seed < 64; ++seed) {
    SeedGame(seed);
    // A draw of 0.5 gives 2 + int(11.5) = 13. Seeding again before RandomTheme rewinds the
    // generator to the same draw.
    int want = 2 + int(GameDraw() * 23);
    SeedGame(seed);
    EXPECT_EQ(RandomTheme(), want) << "seed " << seed;
  }
  EXPECT_FALSE(fs::exists("ATRIUM.ERR"));
}

TEST(InsertByLength, LongestFirstInFileOrder) {
  std::vector<std::string> words;
  // A word goes behind those of its own length already in the list, so MOUSE stays after HORSE.
  for (const char* w : {"DOG", "HORSE", "CAT", "MOUSE", "GIRAFFE"}) InsertByLength(words, w);
  EXPECT_EQ(words, (std::vector<std::string>{"GIRAFFE", "HORSE", "MOUSE", "DOG", "CAT"}));
}

TEST(NumericValue, ReadsAsBasicDoesAndRoundsHalvesToEven) {
  const struct {
    const char* Text;
    // Reading stops at the first character that does not fit the number, so 7x is 7 and 1.2.3
    // rounds to 1. Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4, and a value too large
    // is held at 2147483647.
    int32_t Rounded;
  } cases[] = {{"7", 7},   {" 7", 7},  {"7x", 7},    {"-1", -1}, {"", 0},
               {"x", 0},   {"+4", 4},  {"2.5", 2},   {"3.5", 4}, {".5", 0},
               {"1.5", 2}, {"24", 24}, {"1.2.3", 1}, {"- 3", 0}, {"99999999999", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(NumericValue(c.Text)), c.Rounded) << c.Text;
}

TEST(ProperCaseName, WordsAndSuffixes) {
  const struct {
    // A numeral such as III keeps its capitals after two names, but after a single one it is cased
    // like a name: SMITH III becomes Smith Iii.
    const char *In, *Out;
  } cases[] = {{"JOHN O'BRIEN", "John O'Brien"},
               {"MARY-ANN SMITH", "Mary-Ann Smith"},
               {"JOHN SMITH III", "John Smith III"},
               {"SMITH III", "Smith Iii"},
               {"john doe iv", "John Doe IV"},
               {"ADA LOVELACE II", "Ada Lovelace II"},
               {"DR. WHO", "Dr. Who"},
               {"", ""}};
  for (const auto& c : cases) {
    // ProperCaseName changes its argument in place, so it works on a copy.
    std::string name = c.In;
    ProperCaseName(name);
    EXPECT_EQ(name, c.Out) << c.In;
  }
}

}  // namespace
