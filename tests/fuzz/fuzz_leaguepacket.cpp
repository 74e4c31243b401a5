// A league packet as the mailer left it in the inbound: any bytes, read and checked against a key.
// Seeds: tests/fixtures/league/*.lxl
#include "league/packet.hpp"
#include "tests/fuzz/fuzz_target.hpp"

TARNLX_FUZZ_TARGET(leaguepacket) {
  ReadPacket read = ParsePacket(input);
  if (!read.Fault.empty()) return;
  FuzzCheck(input.size() <= MaxPacketSize, "a packet over 64 KB is refused");
  FuzzCheck(read.Packet.Entries.size() <= MaxTopEntries, "the entries are bounded");
  for (const LeagueEntry& e : read.Packet.Entries)
    FuzzCheck(PrintableCp437(e.Caller) && e.Caller.size() <= MaxCallerName,
              "a name taken is printable and short");
  FuzzCheck(!SignatureValid(read, std::string(64, '0')), "no key of zeros signs anything");
}
