// lxleague: the board's part in a league of BBSes. Run in the door directory by the sysop or
// the BBS's event scheduler; the mailer (binkd or the BBS's own) carries the packets.
#include <iostream>
#include <string>
#include <vector>

#include "league/leaguerun.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return LeagueMain(args, std::cout, std::cerr);
}
