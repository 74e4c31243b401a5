#include "game/mainflow.hpp"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bulletin/bltsubs.hpp"
#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "game/play.hpp"
#include "game/puzzle.hpp"
#include "game/screenplaces.hpp"
#include "game/theme.hpp"
#include "league/scoredata.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

namespace {

constexpr int16_t RevealSeconds = 3;  // how long the last game's reveal stays

constexpr int16_t ResetLocation = 130;
constexpr int16_t LookupLocation = 135;

void SetIdentity() {
  Caller.ProgramTitle = "Lexigrid ";
  Caller.ProgramName = "tarnlx";
  Caller.ProgramVersion = "1.92";
}

bool HasExtension(const char* name, const char* extension) {
  size_t n = strlen(name), e = strlen(extension);
  return n > e && name[n - e - 1] == '.' && strcasecmp(name + n - e, extension) == 0;
}

bool ListOrBulletin(const char* name) {
  return HasExtension(name, "bul") || HasExtension(name, "blt");
}

// What "erase *.bul" and "erase *.blt" took away: ordinary files only, any letter case; and the
// temporary files of dead writers of such files.
void DeleteListsAndBulletins() {
  std::string file;
  for (const std::string& name : DirectoryFiles(""))
    if (ListOrBulletin(name.c_str()) ||
        (IsStaleTemporary(name, file) && ListOrBulletin(file.c_str())))
      RemoveFile(name);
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
  if (UpperCase(InputText) == "N") DoorExit("Y");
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

[[noreturn]] void EndSequence() {
  int32_t score = Game.RunTotal;
  int64_t total = score;
  // A hand-edited list may hold any number: the sum is held to what the list can take. The
  // lookup and the update share one lock, so a caller on two nodes keeps both visits' points.
  if (score != 0) {
    RemoveStaleListTemporaries();
    ScoreListLock lock;
    total = std::clamp<int64_t>(int64_t(score) + PreviousScore(), INT32_MIN, INT32_MAX);
    UpdateTopTen(int32_t(total));
  }
  if (!Game.LeftFromThemeMenu)
    AskTopTen("Y", "You scored " + PointsText(score) + " on this visit", PlaceText(total),
              LeagueLine(Caller.FullName));
  DoorCls(0);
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
  ScoreListLock lock;
  struct stat old;
  bool hadOld = stat(ResolveDosName("tarnlx.bul").c_str(), &old) == 0 && S_ISREG(old.st_mode);
  DeleteListsAndBulletins();
  // Line 1 names the bulletin as a fresh list does, the name the BBS was set up to show.
  std::string fresh = Caller.ProgramName + ".BLT\r\n";
  for (int i = 0; i < 10; ++i) fresh += " 0, NO NAME\r\n";
  WriteWholeFile("tarnlx.bul", fresh, ResetLocation);
  // The fresh list stays the nodes' file when root runs the reset.
  if (hadOld) KeepIdentityOf("tarnlx.bul", old);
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

int32_t PreviousScore() {
  std::string name = UpperCase(Caller.FullName);
  int32_t previous = 0;
  // A list gone since the start (another node's S, the sysop) holds no previous score; the
  // update creates it again.
  if (FileMissing(ScoreListName())) return 0;
  for (const std::string& line : ReadTextLines(ScoreListName(), LookupLocation))
    if (UpperCase(line).find(name) != std::string::npos)
      previous = RoundHalfEven(NumericValue(line.substr(0, line.find(','))));
  return previous;
}

void RunGame() {
  SetIdentity();
  DoorStart();
  DetectTerminal();
  UpdateTopTen(0);
  ColourCheck();
  ShowFile("LXINT.ANS", 1, 1);
  for (;;) {
    if (!ChooseTheme()) break;
    BuildPuzzle();
    PlayGame();
    if (!PlayAgain()) break;
  }
  EndSequence();
}
