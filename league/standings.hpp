// The league's standings: every board's callers ranked by points, the boards by the sum of their
// ten best, and the bulletins (LEAGUE.TXT, LEAGUE.ANS) made from them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "league/leaguecfg.hpp"

// A caller's entry: on a board's own list only the name and points; in the standings also the
// board and the place in the league.
struct LeagueEntry {
  int Place = 0;
  int32_t Points = 0;
  FtnAddress Board;
  std::string Caller;
  bool operator==(const LeagueEntry&) const = default;
};

// A board's place: the sum of its ten best entries.
struct BoardPlace {
  int Place = 0;
  int64_t Points = 0;
  FtnAddress Board;
  std::string Name;
  bool operator==(const BoardPlace&) const = default;
};

// The standings as one board sees them: the league's best, the boards' places (the best and
// this board's own), and the places of this board's callers.
struct Standings {
  std::string League;
  FtnAddress Board;
  std::string BoardName;
  uint64_t Sequence = 0;  // the hub's packet they came in (0 on the hub)
  std::string Date;       // YYYY-MM-DD HH:MM:SS
  int64_t Callers = 0, Boards = 0;
  std::vector<LeagueEntry> Top;
  std::vector<BoardPlace> BoardPlaces;
  std::vector<LeagueEntry> Own;
};

// A board's latest top ten, as the hub holds it.
struct BoardScores {
  FtnAddress Board;
  std::string Name;
  std::vector<LeagueEntry> Entries;
};

// Every entry of the league ranked (equal points share a place), every board ranked, and each
// board's entries and place found without a search.
struct LeagueRanking {
  std::vector<LeagueEntry> Entries;
  std::vector<BoardPlace> Boards;
  std::map<FtnAddress, std::vector<size_t>> EntriesOf;
  std::map<FtnAddress, size_t> BoardAt;
};
LeagueRanking RankLeague(const std::vector<BoardScores>& boards);

inline constexpr size_t StandingsTop = 100;
// The standings a board is sent: the best 100 callers and boards, its own board's place and
// its callers' places. League, Sequence and Date are the caller's to fill in.
Standings StandingsFor(const LeagueRanking& ranking, const FtnAddress& board);

struct LeagueBulletinTexts {
  std::string Plain, Ansi;
};
LeagueBulletinTexts MakeLeagueBulletins(const Standings& standings);

// "01-03-27" from "2027-01-03 ...": the date the door's league line gives.
std::string ShortDate(const std::string& date);
// "01-03-2027" and "10:03" from "2027-01-03 10:03:46", as the top-ten bulletins date themselves.
std::string BulletinDate(const std::string& date);
std::string BulletinTime(const std::string& date);
// The local date and time now as YYYY-MM-DD HH:MM:SS.
std::string LeagueDateNow();
