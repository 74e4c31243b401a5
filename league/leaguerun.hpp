// lxleague's commands, run in the door directory: keygen, send, toss and status. Each returns
// the exit status: 0 all went well, 1 a packet was refused or a step failed, 2 LEAGUE.CFG is wrong.
#pragma once

#include <ostream>
#include <string>
#include <vector>

inline constexpr int LeagueOk = 0;
inline constexpr int LeagueRefused = 1;
inline constexpr int LeagueBadConfig = 2;

// The league's own files in the door directory, beside LEAGUE.CFG.
inline constexpr const char* LeagueStateFile = "LEAGUE.DAT";
inline constexpr const char* LeagueLogFile = "LEAGUE.LOG";
inline constexpr const char* LeagueLockFile = "LEAGUE.LCK";
inline constexpr const char* LeagueOutDir = "leagueout";
inline constexpr const char* LeagueBadDir = "bad";
// The door's score list, whose top ten a board sends.
inline constexpr const char* TopTenFile = "tarnlx.BUL";

int LeagueKeygen(const std::string& file, std::ostream& out, std::ostream& err);
int LeagueSend(std::ostream& out, std::ostream& err);
int LeagueToss(std::ostream& out, std::ostream& err);
int LeagueStatus(std::ostream& out, std::ostream& err);
// The command line: lxleague keygen FILE | send | toss | status.
int LeagueMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
