// The scores as data: tarnlx.json (this board's top ten) and LEAGUE.JSON (the league's
// standings), in the one versioned format that docs/scores.schema.json describes. Names are code
// page 437 in the door's files and UTF-8 in the JSON.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "league/standings.hpp"

inline constexpr int ScoresJsonVersion = 1;
inline constexpr const char* LeagueJsonFile = "LEAGUE.JSON";
inline constexpr const char* LeaguePlainFile = "LEAGUE.TXT";
inline constexpr const char* LeagueAnsiFile = "LEAGUE.ANS";

// The top ten as JSON: title, date (MM-DD-YYYY) and time (HH:MM) as the bulletins have them,
// and the entries best first as (name, points); unused places ("NO NAME") are left out.
std::string TopTenJson(const std::string& title, const std::string& date, const std::string& time,
                       const std::vector<std::pair<std::string, int32_t>>& entries);
std::string LeagueJson(const Standings& standings);
// Names between the door's code page 437 and JSON's UTF-8.
std::string Cp437ToUtf8(const std::string& cp437);
std::string Utf8ToCp437(const std::string& utf8);
// The standings back from LEAGUE.JSON's text; false when it is not such a file.
bool ReadLeagueJson(const std::string& text, Standings& standings);

// The league bulletin the door shows on the theme menu's L key (LEAGUE.ANS, else LEAGUE.TXT);
// empty when no league is configured or its bulletin is not there.
std::string LeagueBulletinToShow();

// What the door tells a caller at the end of a visit: "In the WORDWAR league you are number 12
// of 340, as of 01-03-27". Empty when no league is configured or its bulletin is not there.
std::string LeagueLine(const std::string& callerName);
