// The mailer's Binkley-style outbound: a file is sent to a node by a line in that node's flow
// file, written while the node's busy flag is held, as mailers and tossers do.
#pragma once

#include <string>

#include "league/leaguecfg.hpp"

// A node's flow file and busy flag in the outbound: 00010064.flo and .bsy in the outbound of
// its zone (the outbound itself for this board's zone, else "<outbound>.015" for zone 21), a
// point's under 00010064.pnt/ as 0000pppp.*.
struct FlowPaths {
  std::string Dir, Flow, Busy;
};
FlowPaths FlowPathsFor(const std::string& outbound, int ownZone, const FtnAddress& to);

// A busy flag older than this is taken as left by a process that died.
inline constexpr int StaleBusySeconds = 2 * 3600;

// Adds "^<file>" (delete once sent) to the node's flow file under its busy flag, waiting up to
// waitSeconds for a flag another process holds. Throws std::runtime_error when it cannot.
void AttachFile(const std::string& outbound, int ownZone, const FtnAddress& to,
                const std::string& file, int waitSeconds = 60);
