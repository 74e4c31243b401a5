#include "bulletin/bltsubs.hpp"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "door/atrium.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/namecas2.hpp"
#include "door/run.hpp"
#include "league/scoredata.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/port.hpp"
#include "support/text.hpp"

namespace {

constexpr int16_t LoadLocation = 100;
constexpr int16_t WriteLocation = 105;
constexpr int16_t ShowLocation = 110;
constexpr int16_t LockLocation = 115;
constexpr int16_t ResetLocation = 130;
constexpr off_t DamagedBelow = 10;
constexpr int16_t NotesRow = 13, LastNotesRow = 21;  // under the top-ten question
const std::string Rule(79, '=');

// The bulletin path of the last load, for showing the list when the score list has gone.
std::string LastBulletinPath;
// How many ScoreListLocks this process holds: only the first takes the lock.
int HeldLocks = 0;

// A regular file of under 10 bytes: a list the door makes afresh. A device or a FIFO in the
// list's place is none: reading it raises its error, and it stays.
bool Damaged(const std::string& name) {
  struct stat st;
  return stat(ResolveDosName(name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_size < DamagedBelow;
}

// Entry lines read as score, comma, name; the name is kept exactly, leading blanks and all.
void ParseEntry(const std::string& line, int32_t& score, std::string& name) {
  size_t comma = line.find(',');
  if (comma == std::string::npos) {
    score = 0, name.clear();
    return;
  }
  score = RoundHalfEven(NumericValue(line.substr(0, comma)));
  // A list written before names were cleaned may hold escapes: they never reach a bulletin.
  name = BlankControlCharacters(line.substr(comma + 1));
}

// Blanks (or columns to move) before a text to centre it on the 80-column line.
long CentringOffset(const std::string& text) {
  return long(text.size() < 80 ? (80 - text.size()) / 2 : 0);
}

std::string Centred(const std::string& text) {
  return std::string(size_t(CentringOffset(text)), ' ') + text;
}

std::string ScoreField(int32_t score) {
  std::string s = std::to_string(score);
  return s.size() < 10 ? std::string(10 - s.size(), ' ') + s : s;
}

std::string EntryText(int rank, const std::string& name) {
  return " " + std::to_string(rank) + ". " + name;
}

// A plain bulletin line: the entry text from column `at`, the score from column 57, on a line of
// its own when the text reaches past column 56.
std::string PlainEntryLine(int at, const std::string& text, int32_t score) {
  std::string line = std::string(size_t(at - 1), ' ') + text;
  if (line.size() > 56)
    line += "\r\n", line += std::string(56, ' ');
  else
    line += std::string(56 - line.size(), ' ');
  return line + ScoreField(score);
}

std::string Forward(long columns) {
  return "\x1b[" + std::to_string(std::max(columns, 1L)) + "C";
}

std::string AnsiEntryLine(int rank, const std::string& text, int32_t score) {
  std::string colour = rank == 1 ? "\x1b[1;31;40m" : "\x1b[1;36;40m";
  int at = rank == 10 ? 10 : 11, scoreAt = rank == 10 ? 50 : 49;
  return colour + Forward(at) + text + colour + Forward(scoreAt - long(text.size())) +
         ScoreField(score);
}

std::string ListLine(int32_t score, const std::string& name) {
  return (score >= 0 ? " " : "") + std::to_string(score) + " ," + name;
}

bool NameMatches(const std::string& a, const std::string& b) {
  return UpperCase(a) == UpperCase(b);
}

std::string LockName() {
  return Trim(Caller.ProgramName) + ".LCK";
}

// The bulletin path a list made afresh names.
std::string FreshBulletinPath() {
  return Caller.ProgramName + ".BLT";
}

// The plain bulletin, the score list and the ANSI bulletin, in the order they are written.
std::vector<std::string> WrittenFiles(const std::string& listName, const std::string& bulletin) {
  std::string plain = DosPath(bulletin);
  return {plain, listName, AnsiBulletinPath(plain)};
}

// True when LoadScoreList would make the list afresh: it is missing, or damaged (a file of
// under 10 bytes that can be read).
bool ListNeedsMaking(const std::string& name) {
  return FileMissing(name) || (FileExists(name) == -1 && Damaged(name));
}

// The list that is there; one that cannot be read, or has fewer than 11 lines, raises DoorError.
ScoreList ReadScoreList(const std::string& name) {
  std::vector<std::string> lines =
      ReadTextLines(name, LoadLocation, 11, false, FileKind::ScoreList);
  if (lines.size() < 11)
    throw DoorError(ErrorCode::InputPastEnd, LoadLocation, name, "fewer than 11 lines");
  ScoreList list;
  list.BulletinPath = lines[0];
  for (int i = 0; i < 10; ++i) ParseEntry(lines[size_t(i) + 1], list.Scores[i], list.Names[i]);
  LastBulletinPath = list.BulletinPath;
  return list;
}

// Enters the caller's score (FullName) when it ranks: a listed caller only moves up, and is
// never listed twice; an equal score goes below the one listed.
void EnterScore(ScoreList& list, int32_t score) {
  int drop = 9;  // 0-based: entry 10
  for (int i = 0; i < 10; ++i) {
    if (!NameMatches(list.Names[i], Caller.FullName)) continue;
    if (list.Scores[i] >= score) return;
    drop = i;
    break;
  }
  int at = 0;
  while (at < 10 && list.Scores[at] >= score) ++at;
  if (at == 10) return;
  for (int j = drop; j > at; --j) {
    list.Scores[j] = list.Scores[j - 1];
    list.Names[j] = list.Names[j - 1];
  }
  list.Scores[at] = score;
  list.Names[at] = Caller.FullName;
  ProperCaseName(list.Names[at]);
}

// True when the file holds exactly these bytes; a file that cannot be read does not.
bool Holds(const std::string& path, const std::string& bytes) {
  try {
    return ReadFileBytes(path, 0, bytes.size() + 1, WriteLocation) == bytes;
  } catch (const DoorError&) {
    return false;
  }
}

// True when the three files hold what WriteBulletin would write now.
bool HoldTexts(const std::string& listName, const ScoreList& list, const BulletinTexts& t) {
  std::vector<std::string> files = WrittenFiles(listName, list.BulletinPath);
  return Holds(files[0], t.Plain) && Holds(files[1], t.List) && Holds(files[2], t.Ansi) &&
         Holds(ScoreDataName(), t.Json);
}

BulletinTexts TextsNow(const ScoreList& list) {
  return MakeBulletins(list, DateText(), TimeText().substr(0, 5));
}

// Whether the update would write: looked at under the lock shared with the other nodes that
// look, so that a start which finds the files as it would write them keeps nobody waiting.
bool UpdateWouldWrite(int32_t score) {
  ConsoleRefresh();  // a writing node may hold the list a while
  // Shared with the other nodes that only look at the three files: nobody writes them meanwhile.
  HeldFileLock look(LockName(), LockLocation, true);
  std::string name = ScoreListName();
  if (ListNeedsMaking(name)) return true;
  ScoreList list = ReadScoreList(name);
  EnterScore(list, score);
  return !HoldTexts(name, list, TextsNow(list));
}

bool HasExtension(const std::string& name, const char* extension) {
  size_t e = std::strlen(extension);
  return name.size() > e && name[name.size() - e - 1] == '.' &&
         strcasecmp(name.c_str() + name.size() - e, extension) == 0;
}

bool ListOrBulletin(const std::string& name) {
  return HasExtension(name, "bul") || HasExtension(name, "blt");
}

// What "erase *.bul" and "erase *.blt" took away, but for the files kept: ordinary files only,
// any letter case; and the temporary files of dead writers of such files.
void DeleteListsAndBulletins(const std::vector<std::string>& kept) {
  std::string file;
  for (const std::string& name : DirectoryFiles("")) {
    bool isKept = std::any_of(kept.begin(), kept.end(),
                              [&](const std::string& k) { return SameFile(name, k); });
    if ((ListOrBulletin(name) && !isKept) || (IsStaleTemporary(name, file) && ListOrBulletin(file)))
      RemoveFile(name);
  }
}

// Another node may hold the list a while: both screens are shown before the wait. A lock taken
// at once sends nothing, so a screen goes on being built in one write.
void ShowScreensBeforeWait() {
  PortFlushOutput();
  ConsoleRefresh();
}

}  // namespace

ScoreListLock::ScoreListLock() : Fd(-1) {
  if (HeldLocks++ > 0) return;  // this process holds it already
  try {
    Fd = TakeFileLock(LockName(), LockLocation, ShowScreensBeforeWait);
  } catch (const DoorError&) {
    --HeldLocks;
    throw;
  }
}

ScoreListLock::~ScoreListLock() {
  --HeldLocks;
  ReleaseFileLock(Fd);
}

std::string ScoreDataName() {
  return Trim(Caller.ProgramName) + ".json";
}

std::string ScoreListName() {
  return Trim(Caller.ProgramName) + ".BUL";
}

ScoreList LoadScoreList() {
  std::string name = ScoreListName();
  if (FileExists(name) == -1 && Damaged(name)) RemoveFile(name);
  // A list that is there but cannot be read is never replaced: reading it raises the error.
  if (FileMissing(name)) {
    std::string fresh = FreshBulletinPath() + "\r\n";
    for (int i = 0; i < 10; ++i) fresh += "0,NO NAME\r\n";
    WriteWholeFile(name, fresh, LoadLocation);
  }
  return ReadScoreList(name);
}

void UpdateTopTen(int32_t score) {
  // flock cannot make the shared lock exclusive without letting it go, so an update that must
  // write lets go and, under the exclusive lock, reads and works everything out again: nothing
  // seen under the shared lock is written, and nobody waits for the exclusive lock holding the
  // shared one. The end of a visit holds the exclusive lock already, for its lookup and this,
  // and has swept before it took it.
  if (HeldLocks == 0) {
    if (!UpdateWouldWrite(score)) return;
    RemoveStaleListTemporaries();
  }
  ScoreListLock lock;
  ScoreList list = LoadScoreList();
  EnterScore(list, score);
  WriteBulletin(ScoreListName(), list);
}

void ResetScoreList() {
  RemoveStaleListTemporaries();
  ScoreListLock lock;
  ScoreList list;
  list.BulletinPath = FreshBulletinPath();
  list.Names.fill(" NO NAME");  // its leading blank kept: it never matches a caller
  BulletinTexts t = TextsNow(list);
  t.List = list.BulletinPath + "\r\n";
  for (int i = 0; i < 10; ++i) t.List += " 0, NO NAME\r\n";
  // Each over the file of its name in any letter case, so the BBS's names stay; and each
  // replaced whole, so the BBS reads the old bulletin or the new one.
  std::vector<std::string> files = WrittenFiles(ResolveDosName(ScoreListName()), list.BulletinPath);
  for (std::string& file : files) file = ResolveDosName(file);
  WriteWholeFile(files[0], t.Plain, ResetLocation);
  WriteWholeFile(files[1], t.List, ResetLocation);
  WriteWholeFile(files[2], t.Ansi, ResetLocation);
  WriteWholeFile(ScoreDataName(), t.Json, ResetLocation);  // the data says what the list says
  DeleteListsAndBulletins(files);
}

void RemoveStaleListTemporaries() {
  std::string bulletin = LastBulletinPath.empty() ? FreshBulletinPath() : LastBulletinPath;
  std::vector<std::string> files = WrittenFiles(ScoreListName(), bulletin);
  files.push_back(ScoreDataName());
  RemoveStaleTemporaries(files);
}

std::string AnsiBulletinPath(const std::string& plainPath) {
  size_t sep = LastSeparator(plainPath);
  std::string dir = sep == std::string::npos ? "" : plainPath.substr(0, sep + 1);
  std::string name = sep == std::string::npos ? plainPath : plainPath.substr(sep + 1);
  size_t dot = name.find('.');
  if (dot == std::string::npos) return dir + (name.size() < 8 ? name : name.substr(0, 7)) + "G";
  size_t keep = dot + 1 == 9 ? 7 : dot;
  return dir + name.substr(0, keep) + "G" + name.substr(dot);
}

BulletinTexts MakeBulletins(const ScoreList& list, const std::string& date,
                            const std::string& time) {
  std::string title = Caller.ProgramTitle + " Top Ten Scores";
  std::string dated = "Last updated on " + date + " at " + time;
  std::string ansiRule = std::string(79, char(205));
  BulletinTexts t;
  t.Plain = Centred(title) + "\r\n" + Centred(dated) + "\r\n" + Rule + "\r\n";
  t.Ansi = "\x1b[1;37;40m" + Forward(CentringOffset(title)) + title + "\r\n" + "\x1b[1;32;40m" +
           Forward(CentringOffset(dated)) + dated + "\r\n" + "\x1b[1;33;40m" + ansiRule + "\r\n";
  t.List = list.BulletinPath + "\r\n";
  for (int i = 0; i < 10; ++i) {
    std::string text = EntryText(i + 1, list.Names[i]);
    t.List += ListLine(list.Scores[i], list.Names[i]) + "\r\n";
    t.Plain += PlainEntryLine(i == 9 ? 10 : 11, text, list.Scores[i]) + "\r\n";
    t.Ansi += AnsiEntryLine(i + 1, text, list.Scores[i]) + "\r\n";
  }
  t.Plain += Rule + "\r\n";
  t.Ansi += "\x1b[1;33;40m" + ansiRule + "\r\n";
  std::vector<std::pair<std::string, int32_t>> entries;
  for (int i = 0; i < 10; ++i) entries.emplace_back(list.Names[i], list.Scores[i]);
  t.Json = TopTenJson(title, date, time, entries);
  return t;
}

void WriteBulletin(const std::string& listName, const ScoreList& list) {
  BulletinTexts t = TextsNow(list);
  if (HoldTexts(listName, list, t)) return;
  // All three together, as the one update they are, even where only the date line is new.
  std::vector<std::string> files = WrittenFiles(listName, list.BulletinPath);
  WriteWholeFile(files[0], t.Plain, WriteLocation);
  WriteWholeFile(files[1], t.List, WriteLocation);
  WriteWholeFile(files[2], t.Ansi, WriteLocation);
  WriteWholeFile(ScoreDataName(), t.Json, WriteLocation);
}

void AskTopTen(std::string_view ask, std::string_view above, std::string_view below,
               const std::vector<std::string>& notes, std::string_view league) {
  DoorCls(0);
  if (UpperCase(ask) == "Y") {
    if (!above.empty()) DoorPrint(above, {.Fore = 11, .Row = 9, .Centre = 1});
    int16_t row = NotesRow;
    for (const std::string& note : notes)
      if (row <= LastNotesRow) DoorPrint(note, {.Fore = 11, .Row = row++, .Centre = 1});
    DoorPrint("                Would you like to see the Top Ten List? [Y/n] > ",
              {.Fore = 14, .Row = 11, .Column = 1});
    DoorInput({.MaxLength = 1, .FieldFore = 10, .EndWhenFull = 1, .PromptFore = 11, .Echo = 1});
    if (UpperCase(Door.InputText) == "N") return;
  }
  std::string name = ScoreListName(), path = LastBulletinPath;
  if (FileExists(name) == -1) {
    if (Damaged(name)) {
      RemoveFile(name);
      DoorNewLines(2);
      DoorPrint("Sorry, couldn't find the Top Ten List!",
                {.Fore = 12, .Bell = 1, .NewLine = 1, .Centre = 1});
      PressEnter();
      return;
    }
    path = ReadTextLines(name, ShowLocation, 1, false, FileKind::ScoreList).at(0);
  }
  DoorCls(0);
  std::vector<std::string> lines =
      ReadTextLines(path, ShowLocation, 14, false, FileKind::ScoreList);
  if (lines.size() < 14)
    throw DoorError(ErrorCode::InputPastEnd, ShowLocation, path, "fewer than 14 lines");
  for (size_t i = 0; i < lines.size(); ++i) {
    int16_t colour = i == 0 ? 15 : i == 1 ? 10 : i == 2 || i == 13 ? 14 : i == 3 ? 12 : 11;
    DoorPrint(lines[i], {.Fore = colour, .NewLine = 1});
  }
  if (!below.empty()) DoorPrint(below, {.Fore = 14, .Row = 17, .Centre = 1});
  if (!league.empty()) DoorPrint(league, {.Fore = 11, .Row = 18, .Centre = 1});
  PressEnter();
}
