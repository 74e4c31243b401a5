// League packets: a small signed text format. A member sends its top ten to the hub (SCORES);
// the hub sends each member the standings (STANDINGS). Every packet ends with the Ed25519
// signature of all that comes before it, made with the sender's secret key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "league/leaguecfg.hpp"
#include "league/standings.hpp"

inline constexpr int PacketVersion = 1;
inline constexpr size_t MaxPacketSize = 64 * 1024;
inline constexpr size_t MaxCallerName = 40;
inline constexpr size_t MaxTopEntries = 100;
inline constexpr size_t MaxScoreEntries = 10;

enum class PacketKind { Scores, Standings };

struct LeaguePacket {
  PacketKind Kind = PacketKind::Scores;
  std::string League;
  FtnAddress From, To;
  uint64_t Sequence = 0;
  std::string Date;                  // YYYY-MM-DD HH:MM:SS, the sender's local time
  std::vector<LeagueEntry> Entries;  // SCORES: the top ten; STANDINGS: the league's best
  // STANDINGS only: the callers and boards in the league, the boards' places (the best, and
  // the receiver's own) and the places of the receiver's own callers.
  int64_t Callers = 0;
  int64_t Boards = 0;
  std::vector<BoardPlace> BoardPlaces;
  std::vector<LeagueEntry> Own;
  bool operator==(const LeaguePacket&) const = default;
};

// The packet's text without its signature line.
std::string PacketBody(const LeaguePacket& packet);
// The body followed by its signature line; the secret key is the 64 bytes of crypto_sign.
std::string SignPacket(const std::string& body, const std::string& secretKey);

// A packet read from a file, not yet checked against any key: Signed holds the bytes that the
// signature covers. An empty Fault means it was read; else it says why it is refused.
struct ReadPacket {
  LeaguePacket Packet;
  std::string Signed;
  std::string Signature;  // 64 bytes
  std::string Fault;
};
ReadPacket ParsePacket(std::string_view bytes);
// True when the signature of a read packet was made with the secret key of this public key
// (64 hex digits).
bool SignatureValid(const ReadPacket& read, const std::string& publicKeyText);

// A new key pair: the secret key (64 bytes) and the public key as 64 hex digits.
struct KeyPair {
  std::string Secret;
  std::string Public;
};
KeyPair MakeKeyPair();
// The public key of a secret key, as 64 hex digits.
std::string PublicKeyOf(const std::string& secretKey);
// Hex digits and back; FromHex gives "" for text that is not hex.
std::string ToHex(std::string_view bytes);
std::string FromHex(std::string_view hex);
// Overwrites a secret held in memory.
void ForgetSecret(std::string& secret);

// A caller's name as the sender puts it in a packet: bytes that are not printable code page
// 437 characters made blanks, blanks trimmed, cut to 40 characters.
std::string CleanCallerName(std::string_view name);
// The packet's file name: league, sender, receiver and sequence number, so no two packets share
// a name (binkd takes a file of a name, size and time it holds already as received).
std::string PacketFileName(const LeaguePacket& packet);
