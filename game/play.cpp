#include "game/play.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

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

void DrawPlayScreen() {
  ShowFile("lxgscr.ANS", 0, 0);
  Show(Game.ThemeDisplayName, 7, 1, PlayTheme.Row, PlayTheme.Column);
  for (int r = 0; r < GridSize; ++r) {
    std::string text;
    for (int c = 0; c < GridSize; ++c)
      text += std::string(c ? " " : "") + char(Game.Grid[size_t(r)][size_t(c)]);
    Show(text, 3, 0, int16_t(PlayGrid.Row + r), PlayGrid.Column);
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

void MarkWord(const std::string& word, const Answer& a) {
  int row = PlayGrid.Row + a.Row, column = PlayGrid.Column + 2 * a.Column;
  for (char letter : word) {
    Show(std::string(1, letter), 15, 8, int16_t(row), int16_t(column));
    row += RowStep[a.Direction];
    column += 2 * ColumnStep[a.Direction];
  }
}

struct GameScores {
  int16_t Score = 0, WordPoints = 0, SpeedBonus = 0;
};

// A score field, blanked to its width first so a shorter number leaves no digit behind.
void ShowNumber(long n, const ScreenPlace& place) {
  Show(std::string(size_t(place.Width), ' '), 15, 1, place.Row, place.Column);
  Show(NumberText(n), 15, 1, place.Row, place.Column);
}

void ShowResult(const GameScores& s) {
  ShowNumber(s.SpeedBonus, PlayBonus);
  ShowNumber(s.WordPoints, PlayPoints);
  ShowNumber(s.Score, PlayScore);
  if (s.WordPoints > 0) Game.RunTotal = int16_t(Game.RunTotal + s.WordPoints);
  ShowNumber(Game.RunTotal, PlayTotal);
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

void Judge(int index, const Answer& a, const WordShown& shown, GameScores& s) {
  const std::string& word = Game.PuzzleWords[size_t(index)];
  if (CheckAnswer(index, a.Row, a.Column, a.Direction)) {
    s.WordPoints = ScoreRightAnswer(AnswerTime(shown), s.SpeedBonus);
    ShowMessage(RightMessage, 15, 1);
    MarkWord(word, a);
    s.Score = int16_t(s.Score + s.WordPoints);
  } else {
    ShowMessage(WrongMessages[int(GameDraw() * 3)], 10, 4);
    s.WordPoints = 0;
  }
  ShowResult(s);
  SleepMilliseconds(PauseMs);
}

}  // namespace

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
  GameScores s;
  ++Game.GameNumber;
  DrawPlayScreen();
  for (int index = 0; index < WordsPerPuzzle; ++index) {
    ShowWord(index);
    WordShown shown = ShownNow();
    ClearAnswerFields();
    Answer a = AskAnswer();
    if (a.Cmd == Command::Quit) return;
    if (a.Cmd == Command::Redraw) DrawPlayScreen();
    if (a.Cmd == Command::None) Judge(index, a, shown, s);
  }
}
