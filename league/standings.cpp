/*
 * Ranks the callers and boards of a league, cuts out the part one board gets to see, and prints
 * that as bulletins. RankLeague does the sorting once and builds indexes, so that StandingsFor can
 * be called for each board without sorting again. The caller fills in league, sequence and date
 * before MakeLeagueBulletins prints the result. The date helpers at the end cut fixed columns out
 * of YYYY-MM-DD HH:MM:SS text.
 */
#include "league/standings.hpp"

#include <algorithm>

#include "support/clock.hpp"
#include "support/text.hpp"

namespace {

constexpr size_t BoardTopTen = 10;
const std::string Rule(79, '=');

// Places as a race gives them: equal points share a place, the next one skips.
template <typename T>
void GivePlaces(std::vector<T>& ranked) {
  // The list must already be sorted by points. Going upwards lets a tie copy the place just given:
  // 500, 500, 400 gives 1, 1, 3.
  for (size_t i = 0; i < ranked.size(); ++i)
    ranked[i].Place =
        i > 0 && ranked[i].Points == ranked[i - 1].Points ? ranked[i - 1].Place : int(i) + 1;
}

// Centres on 80 columns, so 20 characters get 30 blanks before them; text of 80 or more gets none.
std::string Centred(const std::string& text) {
  return std::string(text.size() < 80 ? (80 - text.size()) / 2 : 0, ' ') + text;
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string PointsField(int64_t points) {
  std::string s = std::to_string(points);
  return s.size() < 10 ? std::string(10 - s.size(), ' ') + s : s;
}

// One line of the list: place, text, then the points from column 60, on a line of their own
// when the text reaches past column 59.
std::string ListLine(int place, const std::string& text, int64_t points) {
  // The place is right-aligned in five columns, so "7." gets three blanks and "100." one, and the
  // text starts in column 7.
  std::string placeText = std::to_string(place) + ".";
  std::string line =
      std::string(placeText.size() < 5 ? 5 - placeText.size() : 0, ' ') + placeText + " " + text;
  if (line.size() > 59) return line + "\r\n" + std::string(59, ' ') + PointsField(points);
  return Padded(line, 59) + PointsField(points);
}

// The board name the standings give an address (its address when it is not among them).
std::string BoardNameOf(const Standings& s, const FtnAddress& board) {
  // Callers in the top list can belong to a board that is not among the boards' places sent along;
  // such a board is shown by its address.
  for (const BoardPlace& b : s.BoardPlaces)
    if (b.Board == board) return b.Name;
  return AddressText(board);
}

// Builds both bulletins in step, so their visible text is the same; the ANSI one only has a colour
// code before each line.
struct Writer {
  std::string Plain, Ansi;
  void Line(const std::string& text, const char* colour) {
    Plain += text + "\r\n";
    Ansi += std::string(colour) + text + "\r\n";
  }
};

}  // namespace

LeagueRanking RankLeague(const std::vector<BoardScores>& boards) {
  LeagueRanking r;
  for (const BoardScores& b : boards) {
    std::vector<LeagueEntry> mine = b.Entries;
    std::sort(mine.begin(), mine.end(),
              [](const LeagueEntry& x, const LeagueEntry& y) { return x.Points > y.Points; });
    // 64 bits wide, because ten 32-bit scores can add up to more than 32 bits hold.
    int64_t sum = 0;
    for (size_t i = 0; i < mine.size() && i < BoardTopTen; ++i) sum += mine[i].Points;
    // Place 0 is filled in by GivePlaces once the boards are sorted.
    r.Boards.push_back({0, sum, b.Board, b.Name});
    for (LeagueEntry e : mine) e.Board = b.Board, r.Entries.push_back(e);
  }
  // Equal points are ordered by board address, so the listing does not depend on the order in
  // which the boards were passed in.
  std::stable_sort(r.Entries.begin(), r.Entries.end(), [](const auto& x, const auto& y) {
    return x.Points != y.Points ? x.Points > y.Points : x.Board < y.Board;
  });
  std::stable_sort(r.Boards.begin(), r.Boards.end(), [](const auto& x, const auto& y) {
    return x.Points != y.Points ? x.Points > y.Points : x.Board < y.Board;
  });
  GivePlaces(r.Entries);
  GivePlaces(r.Boards);
  // The indexes are built after the sort and hold only while the lists stay in this order. Each
  // board's indexes rise, so its best entry comes first.
  for (size_t i = 0; i < r.Entries.size(); ++i) r.EntriesOf[r.Entries[i].Board].push_back(i);
  for (size_t i = 0; i < r.Boards.size(); ++i) r.BoardAt[r.Boards[i].Board] = i;
  return r;
}

// A board without scores still gets the league's lists, with an empty name and no entries of its
// own.
Standings StandingsFor(const LeagueRanking& r, const FtnAddress& board) {
  Standings s;
  s.Board = board;
  s.Callers = int64_t(r.Entries.size());
  s.Boards = int64_t(r.Boards.size());
  s.Top.assign(r.Entries.begin(), r.Entries.begin() + std::min(r.Entries.size(), StandingsTop));
  s.BoardPlaces.assign(r.Boards.begin(),
                       r.Boards.begin() + std::min(r.Boards.size(), StandingsTop));
  if (auto at = r.BoardAt.find(board); at != r.BoardAt.end()) {
    s.BoardName = r.Boards[at->second].Name;
    // Index 100 is the 101st board, the first one missing from the list above, so it is added; a
    // board within the best 100 is not repeated.
    if (at->second >= StandingsTop) s.BoardPlaces.push_back(r.Boards[at->second]);
  }
  if (auto mine = r.EntriesOf.find(board); mine != r.EntriesOf.end())
    for (size_t i = 0; i < mine->second.size() && i < BoardTopTen; ++i)
      s.Own.push_back(r.Entries[mine->second[i]]);
  return s;
}

LeagueBulletinTexts MakeLeagueBulletins(const Standings& s) {
  Writer w;
  const char *white = "\x1b[1;37;40m", *green = "\x1b[1;32;40m", *yellow = "\x1b[1;33;40m",
             *cyan = "\x1b[1;36;40m", *red = "\x1b[1;31;40m";
  w.Line(Centred(s.League + " League Standings"), white);
  w.Line(Centred("Last updated on " + BulletinDate(s.Date) + " at " + BulletinTime(s.Date)), green);
  w.Line(Centred(WithThousands(s.Callers) + " callers on " + WithThousands(s.Boards) +
                 " boards; this board: " + s.BoardName),
         green);
  w.Line(Rule, yellow);
  for (const LeagueEntry& e : s.Top)
    w.Line(ListLine(e.Place, e.Caller + " at " + BoardNameOf(s, e.Board), e.Points),
           e.Place == 1 ? red : cyan);
  bool ownShown = true;
  // A single own place beyond the last one listed clears the flag for good: with a last place of
  // 100, own places 40 and 120 print the section, which then lists both.
  for (const LeagueEntry& e : s.Own)
    ownShown = ownShown && e.Place <= int(s.Top.empty() ? 0 : s.Top.back().Place);
  if (!ownShown) {
    w.Line(Rule, yellow);
    w.Line(" This board's callers", white);
    for (const LeagueEntry& e : s.Own) w.Line(ListLine(e.Place, e.Caller, e.Points), cyan);
  }
  w.Line(Rule, yellow);
  w.Line(" The boards (the sum of each board's top ten)", white);
  for (const BoardPlace& b : s.BoardPlaces)
    w.Line(ListLine(b.Place, b.Name + " (" + AddressText(b.Board) + ")", b.Points),
           b.Board == s.Board ? green : cyan);
  w.Line(Rule, yellow);
  return {w.Plain, w.Ansi};
}

// Takes month, day and the last two digits of the year by position. Text under ten characters is
// returned as it is, which keeps substr within range.
std::string ShortDate(const std::string& date) {
  if (date.size() < 10) return date;
  return date.substr(5, 2) + "-" + date.substr(8, 2) + "-" + date.substr(2, 2);
}

std::string BulletinDate(const std::string& date) {
  if (date.size() < 10) return date;
  return date.substr(5, 2) + "-" + date.substr(8, 2) + "-" + date.substr(0, 4);
}

std::string BulletinTime(const std::string& date) {
  // Sixteen characters are needed to reach the end of the minutes; the seconds are dropped.
  return date.size() < 16 ? "" : date.substr(11, 5);
}

std::string LeagueDateNow() {
  std::string d = DateText();  // MM-DD-YYYY
  return d.substr(6, 4) + "-" + d.substr(0, 2) + "-" + d.substr(3, 2) + " " + TimeText();
}
