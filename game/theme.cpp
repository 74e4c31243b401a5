#include "game/theme.hpp"

#include <cctype>

#include "bulletin/bltsubs.hpp"
#include "bulletin/daily.hpp"
#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "game/puzzle.hpp"
#include "game/screenplaces.hpp"
#include "league/scoredata.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

// The two locations go into the error log line and tell a names-file error from a word-file error.
constexpr int16_t NamesLocation = 120;
constexpr int16_t WordsLocation = 125;
constexpr size_t PaddedNameLength = 10;
constexpr int WarningColumn = 24;

// A skipped word-file line, on the sysop's screen only.
void WarnSysop(const std::string& reason) {
  const TextScreen& s = ConsoleScreen();
  if (s.Col + 1 > WarningColumn) LocalPrint("", 7, 0, 0, 0, true);
  LocalPrint(std::string(1, char(30)) + reason, 7, 0, 0, WarningColumn, true);
}

// Today's puzzle on the menu, drawn over whatever menu file the sysop uses: its two keys, and
// yesterday's winner where there is one.
void DrawDailyKeys() {
  const ScreenPlace& k = ThemeDailyKeys;
  DoorPrint("D", {.Fore = 11, .Row = k.Row, .Column = k.Column});
  DoorPrint(" = Today's puzzle   ", {.Fore = 7});
  DoorPrint("T", {.Fore = 11});
  DoorPrint(" = Today's best", {.Fore = 7});
  RefreshDailyBulletins();
  std::string winner = YesterdaysWinnerText().substr(0, size_t(ThemeWinner.Width));
  if (!winner.empty())
    DoorPrint(winner, {.Fore = 14,
                       .Row = ThemeWinner.Row,
                       .Column = int16_t(ThemeWinner.Column +
                                         (ThemeWinner.Width - int(winner.size())) / 2)});
}

void DrawThemeScreen() {
  DoorCls(0);
  ShowFile("LXTHEME.ANS", 0, 0);
  Game.ThemeNames = ReadThemeNames();
  for (int i = 0; i < ThemeCount; ++i) {
    ScreenPlace place = ThemeNamePlace(i + 1);
    // A long name is cut to its place: the next column's number stands right after it.
    DoorPrint(Game.ThemeNames[size_t(i)].substr(0, size_t(place.Width)),
              {.Fore = 15, .Back = 1, .Row = place.Row, .Column = place.Column, .NewLine = 1});
  }
  DrawDailyKeys();
  if (!LeagueBulletinToShow().empty()) {
    DoorPrint("L", {.Fore = 11, .Row = ThemeLeague.Row, .Column = ThemeLeague.Column});
    DoorPrint(" = League", {.Fore = 7});
  }
}

// The error trap's line for the theme's error, followed by the word file and what is wrong
// with it, so the sysop knows which file to mend.
void LogBrokenTheme(const DoorError& e) {
  AppendErrorLog(ErrorLogLine(ErrorLogForm::Trap, e.Code, e.Location, DateText(), TimeText()) +
                 " " + e.what());
}

// The game's theme and its words: false, logged, when its word file cannot be played.
bool TakeTheme(int theme) {
  try {
    Game.PuzzleWords = ReadThemeWords(theme);
  } catch (const DoorError& e) {
    LogBrokenTheme(e);
    return false;
  }
  Game.ThemeNumber = int16_t(theme);
  Game.ThemeDisplayName = UpperCase(Game.ThemeNames[size_t(theme - 1)]);
  return true;
}

// The league's bulletin, paged as the top ten is; false where no league or bulletin is there.
bool ShowLeagueStandings() {
  const std::string bulletin = LeagueBulletinToShow();
  if (bulletin.empty()) return false;
  ShowFile(bulletin, 1, 1);
  return true;
}

// Takes the caller's number (1 is the random pick): false, logged, when it cannot be played.
bool AcceptTheme(int theme) {
  SeedGameFromTimeOfDay();
  Game.DailyGame = false;
  if (theme == 1 && (theme = RandomTheme()) == 0) return false;
  return TakeTheme(theme);
}

// Today's theme, words and (through the generator's state, which BuildPuzzle goes on with) grid,
// drawn from the date and the board's name; false when none of the themes can be played.
bool DrawTodaysPuzzle() {
  SeedGame(DailySeed(DailyDate(), DailySeedName()));
  int theme = RandomTheme();
  return theme != 0 && TakeTheme(theme);
}

// The hours and minutes to midnight, when the next puzzle comes: "5 h 12 min".
std::string TimeToMidnight() {
  int32_t left = 86400 - SecondOfDay();
  int32_t minutes = (left + 59) / 60;
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

// D: today's puzzle, once a day; a second try, or a puzzle that cannot be had, is told at the
// menu. The puzzle is drawn before the game is entered, so no entry stands for a puzzle that
// cannot be played.
bool AcceptDaily() {
  std::string refusal;
  if (!DrawTodaysPuzzle()) {
    refusal = "Sorry, today's puzzle is not available.";
  } else {
    DailyStart start = BeginDailyGame();
    if (start == DailyStart::Begun) {
      Game.DailyGame = true;
      return true;
    }
    refusal =
        start == DailyStart::PlayedToday
            ? "Today's puzzle is played: the next comes at midnight, in " + TimeToMidnight() + "."
            : "Sorry, today's puzzle is not available.";
  }
  DrawThemeScreen();
  DoorPrint(refusal.substr(0, size_t(ThemeDailyMessage.Width)),
            {.Fore = 14, .Row = ThemeDailyMessage.Row, .Centre = 1});
  return false;
}

// Back at the menu after a theme that cannot be played.
void RefuseTheme() {
  // Drawn before the message, because it clears the screen.
  DrawThemeScreen();
  DoorPrint("Sorry, that theme is not available.",
            {.Fore = 14, .Row = ThemeMessage.Row, .Column = ThemeMessage.Column});
}

}  // namespace

std::string LibraryBaseName() {
  return Caller.LibraryName.empty() ? DefaultLibraryName : Caller.LibraryName;
}

std::string ThemeNamesFileName() {
  return LibraryBaseName() + ".dat";
}

std::string ThemeWordFileName(int theme) {
  // Theme 7 ends in .007 and theme 12 in .012.
  return LibraryBaseName() + (theme < 10 ? ".00" : ".0") + std::to_string(theme);
}

std::array<std::string, ThemeCount> ReadThemeNames() {
  std::string file = ThemeNamesFileName();
  std::vector<std::string> lines =
      ReadTextLines(file, NamesLocation, ThemeCount, false, FileKind::Theme);
  if (lines.size() < size_t(ThemeCount))
    throw DoorError(ErrorCode::InputPastEnd, NamesLocation, file, "fewer than 24 theme names");
  std::array<std::string, ThemeCount> names;
  for (int i = 0; i < ThemeCount; ++i) {
    names[size_t(i)] = lines[size_t(i)];
    if (names[size_t(i)].size() < PaddedNameLength) names[size_t(i)].resize(PaddedNameLength, ' ');
  }
  return names;
}

// An empty result means the line is usable. Lower-case letters, blanks and digits are refused,
// even at the end of a line.
std::string UnusableReason(const std::string& line) {
  if (line.size() < 3) return "* TOO SHORT *";
  if (line.size() > 8) return "* TOO LONG *";
  for (char c : line)
    if (c < 'A' || c > 'Z') return "* BAD WORD *";
  return "";
}

// Keeps the longest words first, and words of equal length in file order. The puzzle lays them in
// this order, so the hardest to fit go in while the grid is emptiest.
void InsertByLength(std::vector<std::string>& words, const std::string& word) {
  auto at = words.begin();
  while (at != words.end() && at->size() >= word.size()) ++at;
  words.insert(at, word);
}

std::array<std::string, WordsPerPuzzle> ReadThemeWords(int theme, bool warn) {
  std::string file = ThemeWordFileName(theme);
  std::vector<std::string> lines = ReadTextLines(file, WordsLocation, 0, false, FileKind::Theme);
  std::vector<std::string> words;
  for (size_t i = 0; i < lines.size() && words.size() < size_t(WordsPerPuzzle); ++i) {
    std::string reason = UnusableReason(lines[i]);
    if (reason.empty())
      InsertByLength(words, lines[i]);
    else if (warn)
      WarnSysop(reason);
  }
  if (words.size() < size_t(WordsPerPuzzle))
    throw DoorError(ErrorCode::InputPastEnd, WordsLocation, file, "fewer than ten usable words");
  std::array<std::string, WordsPerPuzzle> result;
  std::copy(words.begin(), words.end(), result.begin());
  return result;
}

std::vector<int> PlayableThemes() {
  std::vector<int> themes;
  // Starts at 2 because 1 stands for the random pick itself.
  for (int theme = 2; theme <= ThemeCount; ++theme) {
    try {
      // The words are discarded; only whether the read throws matters.
      ReadThemeWords(theme, false);
      themes.push_back(theme);
    } catch (const DoorError& e) {
      LogBrokenTheme(e);
    }
  }
  return themes;
}

int RandomTheme() {
  std::vector<int> themes = PlayableThemes();
  if (themes.empty()) return 0;
  // Relies on a draw from 0 to below 1: with 5 themes, 0.5 gives index 2.
  return themes[size_t(GameDraw() * double(themes.size()))];
}

bool ChooseTheme() {
  DrawThemeScreen();
  const InputField question = {.MaxLength = 2,
                               .Timeout = 30,
                               .FieldFore = 15,
                               .EndWhenFull = 1,
                               .Prompt = " Select Theme 1-24 > ",
                               .PromptFore = 15,
                               .Row = ThemePrompt.Row,
                               .Column = ThemePrompt.Column,
                               .Echo = 1};
  for (;;) {
    std::string answer = UpperCase(DoorInput(question));
    if (answer == "H") {
      ShowFile("lxinst.txt", 1, 1);
      DrawThemeScreen();
    } else if (answer == "S") {
      AskTopTen("N");
      DrawThemeScreen();
    } else if (answer == "D") {
      if (AcceptDaily()) return true;
    } else if (answer == "T") {
      ShowDailyBoards();
      DrawThemeScreen();
    } else if (answer == "L" && ShowLeagueStandings()) {
      DrawThemeScreen();
    } else if (answer == "E") {
      Game.LeftFromThemeMenu = true;
      return false;
    } else {
      int32_t theme = RoundHalfEven(NumericValue(answer));
      if (theme >= 1 && theme <= ThemeCount) {
        if (AcceptTheme(theme)) return true;
        RefuseTheme();
        continue;
      }
      BlankAnswer(question);  // asked again over itself
    }
  }
}
