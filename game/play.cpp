#include "game/play.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bulletin/daily.hpp"
#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "game/puzzle.hpp"
#include "game/screenplaces.hpp"
#include "support/clock.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

namespace {

constexpr int PauseMs = 400;  // the short pause after each answer
// How long a wrong answer's word shows where it was, unless a key comes first; the next word's
// clock starts after it.
constexpr int16_t WrongPlaceSeconds = 2;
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

// The clock of the word asked now, when the caller's terminal takes cursor moves: what the
// answer fields' wait runs once a second.
void TickClock();
bool ClockShown() {
  return Caller.AnsiTerminal == -1;
}

// One answer field: ends after one character; Backspace on it gives "\b" (the last digit taken
// back), and the clock ticks while it waits.
std::string Ask(int16_t row, int16_t column) {
  return DoorInput({.MaxLength = 1,
                    .FieldFore = 15,
                    .FieldBack = 1,
                    .EndWhenFull = 1,
                    .PromptFore = 15,
                    .Row = row,
                    .Column = column,
                    .Echo = 1,
                    .EachSecond = ClockShown() ? TickClock : nullptr,
                    .BackspaceEnds = 1});
}

bool IsDigit(const std::string& s) {
  return s.size() == 1 && s[0] >= '0' && s[0] <= '9';
}

bool IsBackspace(const std::string& s) {
  return s == "\b";
}

// What may stand between the row and the column: passed over.
bool IsSeparator(const std::string& s) {
  return s == "," || s == " ";
}

struct Answer {
  Command Cmd = Command::None;
  int Row = 0, Column = 0, Direction = 0;
};

void ClearAnswerFields() {
  Show("   ", 15, 1, PlayAnswerRow.Row, PlayAnswerRow.Column);
  Show("  ", 15, 1, PlayAnswerDirection.Row, PlayAnswerDirection.Column);
}

void ClearColumnField() {
  Show(" ", 15, 1, PlayAnswerColumn.Row, PlayAnswerColumn.Column);
}

// The row: a digit, a command, or nothing yet (empty, Backspace, anything else typed).
enum class Step { Next, Again, Back, Done };

Step AskRow(Answer& a) {
  std::string row = Ask(PlayAnswerRow.Row, PlayAnswerRow.Column);
  if ((a.Cmd = CommandOf(row)) == Command::Wipe) {
    ClearAnswerFields();
    return Step::Again;
  }
  if (a.Cmd != Command::None) return Step::Done;
  if (row.empty() || IsBackspace(row)) {
    Show(" ", 15, 1, PlayAnswerRow.Row, PlayAnswerRow.Column);
    return Step::Again;
  }
  Show(row + ",", 15, 1, PlayAnswerRow.Row, PlayAnswerRow.Column);
  if (!IsDigit(row)) return Step::Again;
  a.Row = row[0] - '0';
  return Step::Next;
}

// The column: Backspace takes the row back; a comma or a blank is passed over.
Step AskColumn(Answer& a) {
  std::string column;
  do {
    column = Ask(PlayAnswerColumn.Row, PlayAnswerColumn.Column);
    if (IsSeparator(column)) ClearColumnField();  // its echo goes
  } while (column.empty() || IsSeparator(column));
  if (IsBackspace(column)) {
    ClearAnswerFields();
    return Step::Back;
  }
  if ((a.Cmd = CommandOf(column)) == Command::Wipe) {
    ClearAnswerFields();
    return Step::Back;
  }
  if (a.Cmd != Command::None) return Step::Done;
  Show(column, 15, 1, PlayAnswerColumn.Row, PlayAnswerColumn.Column);
  if (!IsDigit(column)) return Step::Back;
  a.Column = column[0] - '0';
  return Step::Next;
}

// The direction: Backspace takes the column back.
Step AskDirection(Answer& a) {
  for (;;) {
    std::string key = Ask(PlayAnswerDirection.Row, int16_t(PlayAnswerDirection.Column + 1));
    if (IsBackspace(key)) {
      ClearColumnField();
      return Step::Back;
    }
    a.Cmd = CommandOf(key);
    if (a.Cmd == Command::Wipe) {
      ClearAnswerFields();
      return Step::Again;
    }
    if (a.Cmd != Command::None) return Step::Done;
    if (IsDigit(key) && (a.Direction = KeypadDirection(key[0] - '0')) != 0) return Step::Done;
  }
}

// Row, column and direction, with the refusals and commands of each prompt.
Answer AskAnswer() {
  Answer a;
  int at = 0;  // 0 the row, 1 the column, 2 the direction
  for (;;) {
    Step step = at == 0 ? AskRow(a) : at == 1 ? AskColumn(a) : AskDirection(a);
    if (step == Step::Done) return a;
    if (step == Step::Next) ++at;
    if (step == Step::Back) at = at == 2 ? 1 : 0;
    if (step == Step::Again) at = 0;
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

// How a word of the list stands.
enum class WordMark { Waiting, Asked, Found, Missed };

struct GameScores {
  int16_t Score = 0, WordPoints = 0, SpeedBonus = 0;
};

// What the play screen shows besides its file and the grid, kept so that R draws it again.
struct PlayState {
  GameScores Scores;
  bool Judged = false;  // the score boxes show figures
  std::array<std::vector<std::pair<int, int>>, WordsPerPuzzle> Found;  // where each was found
  int FoundCount = 0;
  std::array<WordMark, WordsPerPuzzle> Marks{};
};

// The list of the game's words: the word asked now marked, the found ones dimmed, the missed
// ones red.
void DrawListWord(const PlayState& state, int index) {
  static constexpr Colours MarkColours[] = {{7, 0}, {14, 1}, {8, 0}, {12, 0}};
  WordMark mark = state.Marks[size_t(index)];
  ScreenPlace place = PlayWordPlace(index);
  std::string text = (mark == WordMark::Asked ? ">" : " ") + Game.PuzzleWords[size_t(index)];
  text.resize(size_t(place.Width), ' ');
  Colours c = MarkColours[int(mark)];
  Show(text, c.Fore, c.Back, place.Row, place.Column);
}

void MarkListWord(PlayState& state, int index, WordMark mark) {
  state.Marks[size_t(index)] = mark;
  DrawListWord(state, index);
}

void DrawWordList(const PlayState& state) {
  for (int index = 0; index < WordsPerPuzzle; ++index) DrawListWord(state, index);
}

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
  DelaySecondsOrKey(WrongPlaceSeconds);  // a key ends it, and is the next word's first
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
  DrawWordList(state);
}

// The end of a game: the words not found shown apart (the found ones keep their mark), and the
// count beside the play-again question, below the frame.
void RevealGame(PlayState& state) {
  for (int index = 0; index < WordsPerPuzzle; ++index)
    if (state.Found[size_t(index)].empty()) {
      DrawLetters(HiddenCells(index), MissedLetter);
      MarkListWord(state, index, WordMark::Missed);
    }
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

// The points a right answer would get after t seconds, the game's figures left as they are.
int16_t WorthNow(int32_t t) {
  int16_t carry = Game.BonusCarry, bonus = 0;
  int16_t points = ScoreRightAnswer(t, bonus);
  Game.BonusCarry = carry;
  return points;
}

// The clock's text: the seconds on the word and what a right answer gets now.
std::string ClockText(int32_t t) {
  std::string seconds = std::to_string(std::min(t, 9999)) + "s";
  std::string text =
      std::string(5 - seconds.size(), ' ') + seconds + " worth " + std::to_string(WorthNow(t));
  text.resize(size_t(PlayClock.Width), ' ');
  return text;
}

// The word the clock runs for (none between words), and the text it shows now.
const WordShown* ClockWord = nullptr;
std::string ClockShownText;

// Writes only the cells of the clock that change, and puts the cursor back in the answer field.
void ShowClock(const std::string& text) {
  size_t first = 0, last = text.size();
  if (ClockShownText.size() == text.size()) {
    while (first < last && text[first] == ClockShownText[first]) ++first;
    while (last > first && text[last - 1] == ClockShownText[last - 1]) --last;
  }
  ClockShownText = text;
  if (first == last) return;
  int16_t row = Caller.CursorRow, column = Caller.CursorCol;
  Show(text.substr(first, last - first), 11, 0, PlayClock.Row, int16_t(PlayClock.Column + first));
  Show("", 15, 1, row, column);
}

void TickClock() {
  if (ClockWord != nullptr) ShowClock(ClockText(AnswerTime(*ClockWord)));
}

// The clock from 0 for a word just shown, drawn whole.
void StartClock(const WordShown& shown) {
  ClockWord = &shown;
  ClockShownText.clear();
  if (ClockShown()) TickClock();
}

void StopClock() {
  ClockWord = nullptr;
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
    MarkListWord(state, index, WordMark::Found);
    DrawLetters(state.Found[size_t(index)], FoundLetter);
    s.Score = int16_t(s.Score + s.WordPoints);
    ShowResult(s);
    SleepMilliseconds(PauseMs);
  } else {
    ShowMessage(WrongMessages[int(GameDraw() * 3)], 10, 4);
    s.WordPoints = 0;
    ShowResult(s);
    MarkListWord(state, index, WordMark::Missed);
    ShowWhereItWas(index, state);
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
  DrawWordList(state);
  const WordShown begun = ShownNow();
  for (int index = 0; index < WordsPerPuzzle; ++index) {
    MarkListWord(state, index, WordMark::Asked);
    ShowWord(index);
    WordShown shown = ShownNow();
    ClearAnswerFields();
    StartClock(shown);
    Answer a = AskAnswer();
    StopClock();
    if (a.Cmd == Command::Quit) break;
    if (a.Cmd != Command::None) state.Marks[size_t(index)] = WordMark::Missed;
    if (a.Cmd == Command::Redraw) RedrawPlayScreen(state);
    if (a.Cmd == Command::Pass) DrawListWord(state, index);
    if (a.Cmd == Command::None) Judge(index, a, shown, state);
  }
  if (Game.DailyGame) FinishDailyGame(state.Scores.Score, state.FoundCount, AnswerTime(begun));
  RevealGame(state);
}
