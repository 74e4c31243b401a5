#include "game/play.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "door/atrium.hpp"
#include "door/display.hpp"
#include "game/puzzle.hpp"
#include "game/screenplaces.hpp"
#include "support/clock.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

namespace {

constexpr int PauseMs = 400;  // the short pause after each answer
const char* const WrongMessages[3] = {" WRONG ! ", " BAD   ! ", " NOPE !! "};
const char* const RightMessage = " * CORRECT * ";

// What an answer prompt may get besides an answer.
enum class Command { None, Quit, Wipe, Redraw, Pass };

Command CommandOf(const std::string& answer) {
  if (answer.size() != 1) return Command::None;
  switch (std::toupper(uint8_t(answer[0]))) {
    case 'Q':
      return Command::Quit;
    case 'W':
      return Command::Wipe;
    case 'R':
      return Command::Redraw;
    case 'P':
      return Command::Pass;
    default:
      return Command::None;
  }
}

// Numbers on the play screen: a leading blank when not negative.
std::string NumberText(long n) {
  return (n >= 0 ? " " : "") + std::to_string(n);
}

void Show(const std::string& text, int16_t fore, int16_t back, int16_t row, int16_t column) {
  DoorPrint(text, {.Fore = fore, .Back = back, .Row = row, .Column = column});
}

// One answer field: ends after one character.
std::string Ask(int16_t row, int16_t column) {
  return DoorInput({.MaxLength = 1,
                    .FieldFore = 15,
                    .FieldBack = 1,
                    .EndWhenFull = 1,
                    .PromptFore = 15,
                    .Row = row,
                    .Column = column,
                    .Echo = 1});
}

bool IsDigit(const std::string& s) {
  return s.size() == 1 && s[0] >= '0' && s[0] <= '9';
}

struct Answer {
  Command Cmd = Command::None;
  int Row = 0, Column = 0, Direction = 0;
};

void ClearAnswerFields() {
  Show("   ", 15, 1, PlayAnswerRow.Row, PlayAnswerRow.Column);
  Show("  ", 15, 1, PlayAnswerDirection.Row, PlayAnswerDirection.Column);
}

// Row, column and direction, with the refusals and commands of each prompt.
Answer AskAnswer() {
  Answer a;
  for (;;) {
    std::string row = Ask(PlayAnswerRow.Row, PlayAnswerRow.Column);
    if ((a.Cmd = CommandOf(row)) == Command::Wipe) {
      ClearAnswerFields();
      continue;
    }
    if (a.Cmd != Command::None) return a;
    if (row.empty()) continue;
    Show(row + ",", 15, 1, PlayAnswerRow.Row, PlayAnswerRow.Column);
    if (!IsDigit(row)) continue;
    a.Row = row[0] - '0';
    std::string column;
    do {
      column = Ask(PlayAnswerColumn.Row, PlayAnswerColumn.Column);
    } while (column.empty());
    if ((a.Cmd = CommandOf(column)) == Command::Wipe) {
      ClearAnswerFields();
      continue;
    }
    if (a.Cmd != Command::None) return a;
    Show(column, 15, 1, PlayAnswerColumn.Row, PlayAnswerColumn.Column);
    if (!IsDigit(column)) continue;
    a.Column = column[0] - '0';
    for (;;) {
      std::string key = Ask(PlayAnswerDirection.Row, int16_t(PlayAnswerDirection.Column + 1));
      a.Cmd = CommandOf(key);
      if (a.Cmd != Command::None) break;
      if (IsDigit(key) && (a.Direction = KeypadDirection(key[0] - '0')) != 0) return a;
    }
    if (a.Cmd == Command::Wipe) {
      ClearAnswerFields();
      continue;
    }
    return a;
  }
}

// The grid's letters: as the puzzle shows them, marked where the caller found a word, and
// marked apart where the game shows a word the caller did not find.
struct Colours {
  int16_t Fore, Back;
};
constexpr Colours PlainLetter{3, 0}, FoundLetter{15, 8}, MissedLetter{14, 4};

void DrawPlayScreen() {
  ShowFile("lxgscr.ANS", 0, 0);
  // A long name is cut to its place, which the frame closes right after.
  Show(Game.ThemeDisplayName.substr(0, size_t(PlayTheme.Width)), 7, 1, PlayTheme.Row,
       PlayTheme.Column);
  for (int r = 0; r < GridSize; ++r) {
    std::string text;
    for (int c = 0; c < GridSize; ++c)
      text += std::string(c ? " " : "") + char(Game.Grid[size_t(r)][size_t(c)]);
    Show(text, PlainLetter.Fore, PlainLetter.Back, int16_t(PlayGrid.Row + r), PlayGrid.Column);
  }
}

void ShowWord(int index) {
  const std::string& word = Game.PuzzleWords[size_t(index)];
  int length = int(word.size());
  Show(std::string(size_t(PlayFind.Width), ' '), 15, 4, PlayFind.Row, PlayFind.Column);
  Show(word, 15, 4, PlayFind.Row, int16_t(RoundHalfEven(41 - length / 2.0)));
  Show(NumberText(index + 1), 13, 1, PlayWordNumber.Row, PlayWordNumber.Column);
  Show(NumberText(Game.GameNumber), 13, 1, PlayGameNumber.Row, PlayGameNumber.Column);
}

// The cells of a word laid from a grid row and column (0-9) in a direction.
std::vector<std::pair<int, int>> WordCells(size_t length, int row, int column, int direction) {
  std::vector<std::pair<int, int>> cells;
  for (size_t i = 0; i < length; ++i) {
    cells.push_back({row, column});
    row += RowStep[direction];
    column += ColumnStep[direction];
  }
  return cells;
}

void DrawLetters(const std::vector<std::pair<int, int>>& cells, Colours colours) {
  for (auto [r, c] : cells)
    if (r >= 0 && r < GridSize && c >= 0 && c < GridSize)
      Show(std::string(1, char(Game.Grid[size_t(r)][size_t(c)])), colours.Fore, colours.Back,
           int16_t(PlayGrid.Row + r), int16_t(PlayGrid.Column + 2 * c));
}

struct GameScores {
  int16_t Score = 0, WordPoints = 0, SpeedBonus = 0;
};

// What the play screen shows besides its file and the grid, kept so that R draws it again.
struct PlayState {
  GameScores Scores;
  bool Judged = false;  // the score boxes show figures
  std::array<std::vector<std::pair<int, int>>, WordsPerPuzzle> Found;  // where each was found
  int FoundCount = 0;
};

bool FoundCell(const PlayState& state, int row, int column) {
  for (const auto& cells : state.Found)
    for (auto [r, c] : cells)
      if (r == row && c == column) return true;
  return false;
}

void MarkFoundWords(const PlayState& state) {
  for (const auto& cells : state.Found) DrawLetters(cells, FoundLetter);
}

// Where the game hid word index.
std::vector<std::pair<int, int>> HiddenCells(int index) {
  const Placement& p = Game.Placements[size_t(index)];
  return WordCells(Game.PuzzleWords[size_t(index)].size(), p.Row, p.Column, p.Direction);
}

// The hidden place of a word shown apart, and after the pause the grid as it was.
void ShowWhereItWas(int index, const PlayState& state) {
  std::vector<std::pair<int, int>> cells = HiddenCells(index);
  DrawLetters(cells, MissedLetter);
  SleepMilliseconds(PauseMs);
  for (auto cell : cells)
    DrawLetters({cell}, FoundCell(state, cell.first, cell.second) ? FoundLetter : PlainLetter);
}

// A score field, blanked to its width first so a shorter number leaves no digit behind.
void ShowNumber(long n, const ScreenPlace& place) {
  Show(std::string(size_t(place.Width), ' '), 15, 1, place.Row, place.Column);
  Show(NumberText(n), 15, 1, place.Row, place.Column);
}

void ShowScoreBoxes(const GameScores& s) {
  ShowNumber(s.SpeedBonus, PlayBonus);
  ShowNumber(s.WordPoints, PlayPoints);
  ShowNumber(s.Score, PlayScore);
  ShowNumber(Game.RunTotal, PlayTotal);
}

void ShowResult(const GameScores& s) {
  if (s.WordPoints > 0) Game.RunTotal = int16_t(Game.RunTotal + s.WordPoints);
  ShowScoreBoxes(s);
}

// R: the screen again, with every mark and figure it had.
void RedrawPlayScreen(const PlayState& state) {
  DrawPlayScreen();
  MarkFoundWords(state);
  if (state.Judged) ShowScoreBoxes(state.Scores);
}

// The end of a game: the words not found shown apart (the found ones keep their mark), and the
// count beside the play-again question, below the frame.
void RevealGame(const PlayState& state) {
  for (int index = 0; index < WordsPerPuzzle; ++index)
    if (state.Found[size_t(index)].empty()) DrawLetters(HiddenCells(index), MissedLetter);
  MarkFoundWords(state);
  Show("You found " + std::to_string(state.FoundCount) + " of " + std::to_string(WordsPerPuzzle) +
           " words - " + PointsText(state.Scores.Score),
       14, 0, PlayGameSummary.Row, PlayGameSummary.Column);
}

// The message box is black inside; a message shows in its own colours over the blanked field.
void ShowMessage(const char* message, int16_t fore, int16_t back) {
  Show(std::string(size_t(PlayMessage.Width), ' '), 15, 0, PlayMessage.Row, PlayMessage.Column);
  Show(message, fore, back, PlayMessage.Row, PlayMessage.Column);
}

// When a word was shown: the clock of the day, and how long the sysop had held the caller so far.
struct WordShown {
  double Clock, Held;
};

WordShown ShownNow() {
  return {SecondsSinceMidnight(), SysopHoldSeconds()};
}

// Seconds since the word was shown, less the time the sysop held the caller in a chat or a shell
// meanwhile; an answer past midnight counts from the day before.
int32_t AnswerTime(const WordShown& shown) {
  double t = SecondsSinceMidnight() - shown.Clock;
  if (t < 0) t += 86400;
  t -= SysopHoldSeconds() - shown.Held;
  return int32_t(std::floor(std::max(t, 0.0)));
}

void Judge(int index, const Answer& a, const WordShown& shown, PlayState& state) {
  GameScores& s = state.Scores;
  const std::string& word = Game.PuzzleWords[size_t(index)];
  state.Judged = true;
  if (CheckAnswer(index, a.Row, a.Column, a.Direction)) {
    s.WordPoints = ScoreRightAnswer(AnswerTime(shown), s.SpeedBonus);
    ShowMessage(RightMessage, 15, 1);
    state.Found[size_t(index)] = WordCells(word.size(), a.Row, a.Column, a.Direction);
    ++state.FoundCount;
    ++Game.WordsFound;
    DrawLetters(state.Found[size_t(index)], FoundLetter);
    s.Score = int16_t(s.Score + s.WordPoints);
    ShowResult(s);
    SleepMilliseconds(PauseMs);
  } else {
    ShowMessage(WrongMessages[int(GameDraw() * 3)], 10, 4);
    s.WordPoints = 0;
    ShowResult(s);
    ShowWhereItWas(index, state);  // in the same pause a right answer has
  }
}

}  // namespace

std::string PointsText(int64_t n) {
  return WithThousands(n) + (n == 1 || n == -1 ? " point" : " points");
}

int16_t KeypadDirection(int key) {
  static const int16_t Codes[10] = {0, 5, 4, 3, 6, 0, 2, 7, 8, 1};
  return key >= 0 && key <= 9 ? Codes[key] : 0;
}

bool CheckAnswer(int index, int row, int column, int direction) {
  const Placement& p = Game.Placements[size_t(index)];
  if (p.Column == column && p.Row == row && p.Direction == direction) return true;
  const std::string& word = Game.PuzzleWords[size_t(index)];
  if (direction < 1 || direction > 8) return false;
  int y = row + 1, x = column + 1;
  for (size_t i = 0; i < word.size(); ++i) {
    if (y < 1 || y > GridSize || x < 1 || x > GridSize) return false;
    if (Game.Grid[size_t(y - 1)][size_t(x - 1)] != word[i]) return false;
    StepCell(y, x, direction);
  }
  return true;
}

int16_t ScoreRightAnswer(int32_t t, int16_t& speedBonus) {
  if (t > TimeAllowance) return 10;
  int16_t m = int16_t(Game.GameNumber + 1);
  int16_t points = int16_t((TimeAllowance - t + 10) * m);
  speedBonus = 0;
  if (points > 100 * m) {
    Game.BonusCarry = int16_t(Game.BonusCarry + Game.GameNumber);
    speedBonus = int16_t(m * (points - 100 * m) + Game.BonusCarry);
    points = int16_t(points + speedBonus);
  }
  return points;
}

void PlayGame() {
  PlayState state;
  ++Game.GameNumber;
  DrawPlayScreen();
  for (int index = 0; index < WordsPerPuzzle; ++index) {
    ShowWord(index);
    WordShown shown = ShownNow();
    ClearAnswerFields();
    Answer a = AskAnswer();
    if (a.Cmd == Command::Quit) break;
    if (a.Cmd == Command::Redraw) RedrawPlayScreen(state);
    if (a.Cmd == Command::None) Judge(index, a, shown, state);
  }
  RevealGame(state);
}
