// LEAGUE.CFG as the sysop wrote it: any bytes, read or refused with the line at fault.
// Seeds: tests/fixtures/league/*.cfg
#include <string>

#include "league/leaguecfg.hpp"
#include "tests/fuzz/fuzz_target.hpp"

TARNLX_FUZZ_TARGET(leaguecfg) {
  try {
    LeagueConfig c = ParseLeagueConfig(input);
    FuzzCheck(!c.League.empty() && c.League.size() <= 16, "a league read has a name");
    FuzzCheck(c.IsHub() || c.Members.empty(), "only a hub has members");
  } catch (const LeagueConfigError& e) {
    FuzzCheck(std::string(e.what()).rfind("LEAGUE.CFG", 0) == 0, "a fault names the file");
  }
}
