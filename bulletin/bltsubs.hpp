// The score list (tarnlx.BUL) and the two top-ten bulletins made from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The bulletin path of line 1 and the ten entries, best first.
struct ScoreList {
  std::string BulletinPath;
  std::array<int32_t, 10> Scores{};
  std::array<std::string, 10> Names;
};

// ProgramName with blanks removed and ".BUL" appended.
std::string ScoreListName();
// Reads the score list, creating it first when it is missing or damaged (under 10 bytes). A list
// that cannot be read raises DoorError and is left as it is.
ScoreList LoadScoreList();
// Enters the caller's score (FullName) when it ranks, then rewrites the list and the bulletins
// where they do not hold those bytes already. Several nodes may start or finish at once: an
// update looks under a lock beside the list that every node may share, and one that must write
// works it out again and writes under the same lock held alone.
void UpdateTopTen(int32_t score);
// Writes the plain bulletin, the score list and the ANSI bulletin from the entries, all three, or
// none when they hold those bytes already (same entries, same date and time); then tarnlx.json.
void WriteBulletin(const std::string& listName, const ScoreList& list);
// The ANSI bulletin's path: tarnlx.BLT -> tarnlxG.BLT, TOPSCORE.BLT -> TOPSCORG.BLT.
std::string AnsiBulletinPath(const std::string& plainPath);
// The three files' texts, for WriteBulletin and its tests, and the same top ten as data for
// other programs (tarnlx.json).
struct BulletinTexts {
  std::string Plain, List, Ansi, Json;
};
// The top ten as data: ProgramName with ".json" appended, beside the list.
std::string ScoreDataName();
BulletinTexts MakeBulletins(const ScoreList& list, const std::string& date,
                            const std::string& time);
// Offers the top-ten list ("Y": ask first, with the line `above` over the question and the lines
// `notes` under it) and shows the plain bulletin, with the line `below` under it and the line
// `league` under that.
void AskTopTen(std::string_view ask, std::string_view above = "", std::string_view below = "",
               const std::vector<std::string>& notes = {}, std::string_view league = "");
// The reset: the empty list (line 1 naming the bulletin a fresh list names, ten entries
// " 0, NO NAME") under the name the list has, and both bulletins of it, written as an update
// writes them, so the BBS is never without a bulletin; then every other file of the extension
// BUL or BLT in the directory, and the temporaries that dead writers left of such files, go.
void ResetScoreList();
// Removes the temporaries that writers of the list and its bulletins left when they died
// mid-write. It needs no lock, so it runs before the lock is taken: by an update that must write,
// and by the end of a visit, which holds the lock for its lookup and its update together.
void RemoveStaleListTemporaries();
// Holds the score list's lock alone for the life of the object (every writer of the list and its
// bulletins takes it, RESET too); a lock this process holds already is not taken again. A lock
// that cannot be had raises DoorError.
struct ScoreListLock {
  ScoreListLock();
  ~ScoreListLock();
  ScoreListLock(const ScoreListLock&) = delete;
  ScoreListLock& operator=(const ScoreListLock&) = delete;
  int Fd;
};
