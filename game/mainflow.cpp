#include "game/mainflow.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bulletin/bltsubs.hpp"
#include "bulletin/callers.hpp"
#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/run.hpp"
#include "game/play.hpp"
#include "game/puzzle.hpp"
#include "game/screenplaces.hpp"
#include "game/theme.hpp"
#include "league/scoredata.hpp"
#include "support/clock.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

namespace {

constexpr int16_t RevealSeconds = 3;  // how long the last game's reveal stays

constexpr int16_t LookupLocation = 135;

void SetIdentity() {
  Caller.ProgramTitle = "Lexigrid ";
  Caller.ProgramName = "tarnlx";
  Caller.ProgramVersion = "1.92";
}

void ColourCheck() {
  if (Caller.AnsiGraphics != 0) return;
  DoorCls(0);
  DoorPrint("You will need to be in COLOR MODE to play Lexigrid.",
            {.Fore = 15, .Row = 12, .Centre = 1});
  DoorInput({.MaxLength = 1,
             .Timeout = 180,
             .FieldFore = 15,
             .EndWhenFull = 1,
             .Prompt = "Type Y to switch to COLOR or N to return to the BBS [Y/n] > ",
             .PromptFore = 15,
             .Row = 14,
             .Column = 1,
             .Echo = 1});
  if (UpperCase(Door.InputText) == "N") DoorExit("Y");
  Caller.AnsiGraphics = -1;
}

bool PlayAgain() {
  const InputField question = {.MaxLength = 1,
                               .Timeout = 30,
                               .FieldFore = 15,
                               .EndWhenFull = 1,
                               .Prompt = "Play Again (Y or N) ? ",
                               .PromptFore = 15,
                               .Row = PlayAgainPrompt.Row,
                               .Column = PlayAgainPrompt.Column,
                               .Echo = 1};
  if (Game.GameNumber == MaxGamesPerRun) {
    DelaySeconds(RevealSeconds);  // no question comes after the last game: the reveal stays a while
    return false;
  }
  for (;;) {
    std::string answer = UpperCase(DoorInput(question));
    if (answer == "Y") return true;
    if (answer == "N") return false;
    BlankAnswer(question);  // asked again over itself
  }
}

// The caller's place in the list as it now stands, or what the tenth place asks for.
std::string PlaceText(int64_t total) {
  ScoreList list;
  {
    ScoreListLock lock;
    list = LoadScoreList();
  }
  for (size_t i = 0; i < list.Names.size(); ++i)
    if (UpperCase(Trim(list.Names[i])) == UpperCase(Trim(Caller.FullName)))
      return "You are number " + std::to_string(i + 1) + " of 10";
  return "The top ten starts above " + PointsText(list.Scores.back()) + ": you have " +
         PointsText(total);
}

// The visit so far, for the caller's record: its best game, and the run total the game now
// played began at.
struct VisitTally {
  int32_t BestGame = 0;
  std::string BestTheme;
  int16_t GameStart = 0;
};
VisitTally Tally;
bool VisitSaved = false;
VisitOutcome Saved;

// The game being played (or the last one) as the visit's best when it beats it.
void NoteGameSoFar() {
  int32_t points = int32_t(Game.RunTotal) - Tally.GameStart;
  if (Game.GameNumber == 0 || points <= Tally.BestGame) return;
  Tally.BestGame = points;
  Tally.BestTheme = Game.ThemeDisplayName;
}

// The visit once, whichever way the run ends.
const VisitOutcome& SaveVisit() {
  if (VisitSaved) return Saved;
  VisitSaved = true;                       // never twice, even when what follows fails
  if (Game.GameNumber == 0) return Saved;  // nothing played: nothing to keep
  NoteGameSoFar();
  Saved = KeepVisitPoints(Tally.BestGame, Tally.BestTheme);
  return Saved;
}

// DoorExit's save: an ending the caller did not choose (a hang-up, a time-out, F8) still keeps
// the points. A file that fails here is logged, and the drop file still goes back.
void SaveVisitOnExit() {
  try {
    SaveVisit();
  } catch (const DoorError& e) {
    AppendErrorLog(ErrorLogLine(ErrorLogForm::Exit, e.Code, e.Location, DateText(), TimeText()));
    SayDoorError(e);
  }
}

// How the caller stands after the visit, a line each: the total, the place in the top ten and
// among all callers, a new best game, the days in a row.
std::vector<std::string> Standing(const VisitOutcome& o, const std::string& topTen) {
  std::vector<std::string> lines;
  if (o.Recorded || Game.RunTotal != 0) lines.push_back("Your total: " + PointsText(o.Total));
  lines.push_back(topTen);
  if (o.Recorded)
    lines.push_back("You are number " + WithThousands(o.Place) + " of " + WithThousands(o.Callers) +
                    (o.Callers == 1 ? " caller" : " callers"));
  if (o.NewBest)
    lines.push_back("A new best game: " + PointsText(o.BestGame) + " (" + Trim(o.BestTheme) + ")");
  if (o.StreakGrew && o.Streak >= 2) lines.push_back(std::to_string(o.Streak) + " days in a row");
  return lines;
}

// Lines centred, one a row from `row` down, in light cyan.
void ShowLines(const std::vector<std::string>& lines, int16_t row) {
  for (const std::string& line : lines) DoorPrint(line, {.Fore = 11, .Row = row++, .Centre = 1});
}

[[noreturn]] void EndSequence() {
  const VisitOutcome& outcome = SaveVisit();
  std::string visit = "You scored " + PointsText(Game.RunTotal) + " on this visit";
  bool played = Game.GameNumber > 0;
  std::string topTen = played || !Game.LeftFromThemeMenu ? PlaceText(outcome.Total) : "";
  std::vector<std::string> standing;
  if (played) standing = Standing(outcome, topTen);
  if (!Game.LeftFromThemeMenu) AskTopTen("Y", visit, topTen, standing, LeagueLine(Caller.FullName));
  DoorCls(0);
  // Left at the theme menu, the caller sees no question: the lines stand above the banner.
  if (Game.LeftFromThemeMenu && played) {
    standing.insert(standing.begin(), visit);
    ShowLines(standing, int16_t(std::max<size_t>(1, 9 - standing.size())));
  }
  DoorPrint("Thanks for playing " + Caller.ProgramTitle + "v" + Caller.ProgramVersion + " by Tarn",
            {.Fore = 15, .Back = 8, .Row = 10, .Centre = 1});
  DoorNewLines(1);
  DoorExit("Y");
}

}  // namespace

void ResetCommand() {
  SetIdentity();
  std::puts("Reset Tarn Lexigrid 1.92");
  std::fflush(stdout);
  ResetScoreList();
  // The callers' record goes with the list it holds the totals of: a fresh list starts everyone
  // from nothing.
  ScoreListLock lock;
  const std::string record = ResolveDosName(CallerRecordName());
  if (!FileMissing(record)) RemoveFile(record);
}

std::string UsageText() {
  return "usage: tarnlx CONFIG-FILE [options]   a door run for a BBS caller\n"
         "       tarnlx LOCAL                   a local game on this terminal\n"
         "       tarnlx RESET                   empties the top-ten list\n"
         "       tarnlx --help | --version\n"
         "options (whole words, in any letter case):\n"
         "  LOCAL     a local game: no configuration file, no drop file\n"
         "  /FD       the caller is on standard input and output\n"
         "  /<irq>    the UART's IRQ line, such as /5 (accepted and ignored on Linux)\n"
         "  %IRQ%     the IRQ line from the environment variable IRQ (ignored on Linux)\n"
         "  /TELNET   the caller's socket speaks telnet: the door handles it\n"
         "  /UTF8     the caller's terminal speaks UTF-8\n"
         "  /DETECT   the door asks the caller's terminal whether it speaks UTF-8\n";
}

std::string VersionText() {
  SetIdentity();
  return Caller.ProgramName + " " + Trim(Caller.ProgramTitle) + " v" + Caller.ProgramVersion;
}

VisitOutcome KeepVisitPoints(int32_t bestGame, const std::string& bestTheme) {
  int32_t score = Game.RunTotal;
  RemoveStaleListTemporaries();
  RemoveStaleRecordTemporaries();
  ScoreListLock lock;
  VisitOutcome out = AddVisitToRecord({.Points = score,
                                       .Games = Game.GameNumber,
                                       .Words = Game.WordsFound,
                                       .BestGame = bestGame,
                                       .BestTheme = bestTheme},
                                      TodayNumber());
  if (score == 0) return out;
  // A refused record leaves the score list's total: a hand-edited list may hold any number, so
  // the sum is held to what the list can take.
  if (!out.Recorded)
    out.Total =
        int32_t(std::clamp<int64_t>(int64_t(score) + PreviousScore(), INT32_MIN, INT32_MAX));
  UpdateTopTen(out.Total);
  return out;
}

int32_t PreviousScore() {
  std::string name = UpperCase(Caller.FullName);
  int32_t previous = 0;
  // A list gone since the start (another node's S, the sysop) holds no previous score; the
  // update creates it again.
  if (FileMissing(ScoreListName())) return 0;
  for (const std::string& line :
       ReadTextLines(ScoreListName(), LookupLocation, 0, false, FileKind::ScoreList))
    if (UpperCase(line).find(name) != std::string::npos)
      previous = RoundHalfEven(NumericValue(line.substr(0, line.find(','))));
  return previous;
}

void RunGame() {
  SetIdentity();
  DoorSetExitSave(SaveVisitOnExit);
  DoorStart();
  DetectTerminal();
  UpdateTopTen(0);
  ColourCheck();
  ShowFile("LXINT.ANS", 1, 1);
  for (;;) {
    if (!ChooseTheme()) break;
    BuildPuzzle();
    Tally.GameStart = Game.RunTotal;
    PlayGame();
    NoteGameSoFar();
    if (!PlayAgain()) break;
  }
  EndSequence();
}
