// LEAGUE.CFG: the league this board plays in, its address and keys, and (on the hub) the members.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// An FTN address, zone:net/node or zone:net/node.point.
struct FtnAddress {
  int Zone = 0, Net = 0, Node = 0, Point = 0;
  bool operator==(const FtnAddress&) const = default;
  auto operator<=>(const FtnAddress&) const = default;
};
// Reads "21:1/101" or "21:1/101.3" (an "@domain" after it is accepted and dropped); false for
// anything else.
bool ParseAddress(std::string_view text, FtnAddress& address);
// "21:1/101", with ".3" for a point.
std::string AddressText(const FtnAddress& address);

// One MEMBER line of the hub: the board's address, its public key (64 hex digits) and name.
struct LeagueMember {
  FtnAddress Address;
  std::string PublicKey;
  std::string Name;
};

struct LeagueConfig {
  std::string League;
  FtnAddress Address;
  std::string Name;
  FtnAddress Hub;
  std::string Outbound, Inbound, Secret, HubKey;
  std::vector<LeagueMember> Members;
  bool IsHub() const { return Address == Hub; }
};

// A fault in LEAGUE.CFG, its text as the sysop reads it: "LEAGUE.CFG:3: LEAGUE must be ...".
struct LeagueConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The configuration file's name in the door directory.
inline constexpr const char* LeagueConfigFile = "LEAGUE.CFG";

// Reads a configuration's text; `file` names it in the faults.
LeagueConfig ParseLeagueConfig(std::string_view text, const std::string& file = LeagueConfigFile);
// Reads LEAGUE.CFG (its name matched without regard to case) from the current directory.
LeagueConfig ReadLeagueConfig();
// True when the current directory holds a LEAGUE.CFG.
bool LeagueConfigured();
// The league's name from LEAGUE.CFG; empty when there is none or it cannot be read.
std::string LeagueName();

// True for a valid public key text: 64 hex digits.
bool IsKeyText(std::string_view text);
// True when every byte is a printable code page 437 character (32 to 126 and 128 to 255).
bool PrintableCp437(std::string_view text);
