/*
 * Converts scores between the program's structures and JSON, and answers what a caller is shown of
 * the league. LeagueJson and ReadLeagueJson are a pair that must agree on keys, version and date
 * form. Names pass through the code page conversions at this border, so structures hold code page
 * 437 and JSON holds UTF-8. LeagueLine ties the parts together: it checks that there is a
 * bulletin, reads the JSON file back and looks for the caller among the board's own entries.
 */
#include "league/scoredata.hpp"

#include <nlohmann/json.hpp>

#include "support/cp437.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "support/utf8.hpp"

namespace {

using nlohmann::json;

// 8 MiB, the size limit LeagueLine passes when it reads the JSON file.
constexpr size_t MaxJsonSize = 8 << 20;

// "2027-01-03T10:03:46" from "2027-01-03 10:03:46".
std::string IsoDate(std::string date) {
  // Index 10 is the separator after the ten characters of the date. Shorter text, such as an empty
  // date, is returned unchanged.
  if (date.size() > 10) date[10] = 'T';
  return date;
}

std::string FromIsoDate(std::string date) {
  if (date.size() > 10) date[10] = ' ';
  return date;
}

json EntryJson(const LeagueEntry& e) {
  return {{"place", e.Place},
          {"caller", Cp437ToUtf8(e.Caller)},
          {"points", e.Points},
          {"board", AddressText(e.Board)}};
}

// A missing key or a value of the wrong type throws json::exception, which ReadLeagueJson catches;
// false covers an entry that is no object or has a bad address.
bool EntryFrom(const json& j, LeagueEntry& e) {
  if (!j.is_object()) return false;
  e.Place = j.at("place").get<int>();
  e.Caller = Utf8ToCp437(j.at("caller").get<std::string>());
  e.Points = j.at("points").get<int32_t>();
  return ParseAddress(j.at("board").get<std::string>(), e.Board);
}

}  // namespace

// Expects the entries best first, as places are simply counted. A date of "01-03-2027" and a time
// of "10:03" become "2027-01-03T10:03:00"; if either has another length, "updated" is an empty
// string.
std::string TopTenJson(const std::string& title, const std::string& date, const std::string& time,
                       const std::vector<std::pair<std::string, int32_t>>& entries) {
  json list = json::array();
  int place = 0;
  for (const auto& [name, points] : entries) {
    // Counted before the skip, so an unused slot still takes up its place: ANN, NO NAME, BOB gives
    // places 1 and 3.
    ++place;
    if (UpperCase(Trim(name)) == "NO NAME") continue;
    list.push_back({{"place", place}, {"caller", Cp437ToUtf8(Trim(name))}, {"points", points}});
  }
  // MM-DD-YYYY and HH:MM as ISO 8601.
  std::string updated = date.size() == 10 && time.size() == 5
                            ? date.substr(6, 4) + "-" + date.substr(0, 2) + "-" +
                                  date.substr(3, 2) + "T" + time + ":00"
                            : "";
  json j = {{"format", "lexigrid-scores"},       {"version", ScoresJsonVersion}, {"kind", "topten"},
            {"title", Cp437ToUtf8(Trim(title))}, {"updated", updated},           {"entries", list}};
  // dump throws on strings that are not valid UTF-8, which is why titles and names are converted
  // first.
  return j.dump(2) + "\n";
}

std::string LeagueJson(const Standings& s) {
  json top = json::array(), own = json::array(), boards = json::array();
  for (const LeagueEntry& e : s.Top) top.push_back(EntryJson(e));
  for (const LeagueEntry& e : s.Own) own.push_back(EntryJson(e));
  for (const BoardPlace& b : s.BoardPlaces)
    boards.push_back({{"place", b.Place},
                      {"address", AddressText(b.Board)},
                      {"name", Cp437ToUtf8(b.Name)},
                      {"points", b.Points}});
  json j = {{"format", "lexigrid-scores"},
            {"version", ScoresJsonVersion},
            {"kind", "league"},
            {"league", s.League},
            {"board", {{"address", AddressText(s.Board)}, {"name", Cp437ToUtf8(s.BoardName)}}},
            {"updated", IsoDate(s.Date)},
            {"sequence", s.Sequence},
            {"callers", s.Callers},
            {"boards", s.Boards},
            {"top", top},
            {"boardPlaces", boards},
            {"own", own}};
  return j.dump(2) + "\n";
}

// Fills a local copy and assigns it at the very end, so `s` is untouched whenever the result is
// false.
bool ReadLeagueJson(const std::string& text, Standings& s) {
  try {
    json j = json::parse(text);
    // The top-ten file carries the same format name, so the kind is what tells the two apart.
    // Another version is refused outright.
    if (j.at("format") != "lexigrid-scores" || j.at("kind") != "league" ||
        j.at("version").get<int>() != ScoresJsonVersion)
      return false;
    Standings r;
    r.League = j.at("league").get<std::string>();
    if (!ParseAddress(j.at("board").at("address").get<std::string>(), r.Board)) return false;
    r.BoardName = Utf8ToCp437(j.at("board").at("name").get<std::string>());
    r.Date = FromIsoDate(j.at("updated").get<std::string>());
    r.Sequence = j.at("sequence").get<uint64_t>();
    r.Callers = j.at("callers").get<int64_t>();
    r.Boards = j.at("boards").get<int64_t>();
    for (const json& e : j.at("top"))
      if (!EntryFrom(e, r.Top.emplace_back())) return false;
    for (const json& e : j.at("own"))
      if (!EntryFrom(e, r.Own.emplace_back())) return false;
    for (const json& b : j.at("boardPlaces")) {
      // The element is added first and filled in place; if a field fails, the whole of `r` is
      // dropped with it.
      BoardPlace& p = r.BoardPlaces.emplace_back();
      p.Place = b.at("place").get<int>();
      p.Name = Utf8ToCp437(b.at("name").get<std::string>());
      p.Points = b.at("points").get<int64_t>();
      if (!ParseAddress(b.at("address").get<std::string>(), p.Board)) return false;
    }
    s = r;
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

std::string LeagueBulletinToShow() {
  // FileExists answers -1 for a file that is there. The plain bulletin must exist even when the
  // ANSI one is then preferred.
  if (FileExists(LeaguePlainFile) != -1 || LeagueName().empty()) return "";
  return FileExists(LeagueAnsiFile) == -1 ? LeagueAnsiFile : LeaguePlainFile;
}

// Any obstacle, be it no bulletin, a file that cannot be read or JSON that does not fit, yields an
// empty line and no error.
std::string LeagueLine(const std::string& callerName) {
  if (LeagueBulletinToShow().empty()) return "";
  std::string league = LeagueName();
  Standings s;
  try {
    if (!ReadLeagueJson(ReadFileBytes(ResolveDosName(LeagueJsonFile), 0, MaxJsonSize, 0), s))
      return "";
  } catch (const DoorError&) {
    return "";
  }
  std::string asOf = ", as of " + ShortDate(s.Date);
  // Names are compared trimmed and in upper case, and the first match is used. The place is the
  // one in the whole league, so it is set against the number of all callers.
  for (const LeagueEntry& e : s.Own)
    if (UpperCase(Trim(e.Caller)) == UpperCase(Trim(callerName)))
      return "In the " + league + " league you are number " + std::to_string(e.Place) + " of " +
             std::to_string(s.Callers) + asOf;
  return "In the " + league + " league you have no place yet" + asOf;
}

std::string Cp437ToUtf8(const std::string& cp437) {
  std::string out;
  // The byte must be unsigned, or codes from 128 up would become negative table indexes. Lower
  // codes are the same in both sets and skip the table.
  for (unsigned char c : cp437) AppendUtf8(out, c < 128 ? char32_t(c) : Cp437ToUnicode[c]);
  return out;
}

std::string Utf8ToCp437(const std::string& utf8) {
  // A new decoder for each call, so an unfinished sequence at the end of one string cannot affect
  // the next.
  Utf8Decoder d;
  std::string out;
  Cp437FromUtf8(d, utf8, out);
  return out;
}
