/*
 * Turns a league packet into text and back, and signs and verifies it with Ed25519. Outgoing data
 * runs from PacketBody through SignPacket, which appends the signature line. Incoming bytes go
 * through ParsePacket, which splits off that last line, keeps the exact signed bytes and feeds the
 * rest line by line to BodyReader. Parsing proves nothing about the sender: a caller needs an
 * empty Fault and then a true SignatureValid. Writer and reader share one line grammar, so a
 * change to either must be matched in the other.
 */
#include "league/packet.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "support/text.hpp"

namespace {

const char* const Magic = "LXLEAGUE";
const char* const SignatureTag = "SIG ";

// Called first by the functions that sign, verify or handle keys. Repeating it is harmless, as
// sodium_init returns 1 when the library is already running and a negative value only on failure.
void Sodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

// The name goes last because it may contain blanks. With the board a row reads "OWN 12 <address>
// 500 ANN LEE", without it "ENTRY 500 ANN LEE"; BodyReader::Entry takes the words off in the same
// order.
std::string EntryLine(const char* tag, const LeagueEntry& e, bool withBoard) {
  std::string line = std::string(tag) + " ";
  if (withBoard) line += std::to_string(e.Place) + " " + AddressText(e.Board) + " ";
  return line + std::to_string(e.Points) + " " + e.Caller + "\n";
}

// Accepts the text only if the number fills it: "12x" stops at the x and fails, as do a leading
// blank, a plus sign and a value too large for T. A minus sign passes for signed types only.
template <typename T>
bool Number(std::string_view text, T& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Splits off the first word of `rest` (single blanks separate words).
std::string_view Word(std::string_view& rest) {
  // Two blanks in a row give an empty word, which Number then refuses. Without a blank the whole
  // text is the word and `rest` becomes empty.
  size_t blank = rest.find(' ');
  std::string_view word = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  return word;
}

std::string NameFault(std::string_view name) {
  if (name.empty()) return "an entry without a name";
  if (name.size() > MaxCallerName) return "a name longer than 40 characters";
  if (!PrintableCp437(name)) return "a name with a byte that is not a printable character";
  return "";
}

// Reads the body's lines into the packet; returns the fault, or "".
struct BodyReader {
  LeaguePacket& P;
  // These flags record which headers were seen, because the packet's defaults (sequence 0, kind
  // Scores) look the same as values that were read.
  bool HaveLeague = false, HaveFrom = false, HaveTo = false, HaveSeq = false, HaveDate = false,
       HaveKind = false, HaveCallers = false;

  // Each Word call shortens `rest`, so the order of these tests is the order of the fields. What
  // remains after the points is the name, with its inner blanks: "500 ANN LEE" leaves "ANN LEE".
  std::string Entry(std::string_view rest, bool withBoard, LeagueEntry& e) {
    if (withBoard) {
      if (!Number(Word(rest), e.Place) || e.Place < 1) return "an entry without a place";
      if (!ParseAddress(Word(rest), e.Board)) return "an entry without a board's address";
    }
    if (!Number(Word(rest), e.Points)) return "an entry without points";
    e.Caller = std::string(rest);
    return NameFault(e.Caller);
  }

  // Handles one line without its line end. Header lines may come in any order, except that KIND
  // must precede the rows whose layout depends on it. An unknown tag is refused, not skipped, so a
  // new kind of line needs a new packet version.
  std::string Line(std::string_view line) {
    std::string_view rest = line;
    std::string_view tag = Word(rest);
    if (tag == "LEAGUE") {
      if (rest.empty() || rest.size() > 16 ||
          !std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isalnum(c); }))
        return "a LEAGUE that is not letters and digits, up to 16";
      P.League = std::string(rest);
      HaveLeague = true;
    } else if (tag == "KIND") {
      if (rest == "SCORES")
        P.Kind = PacketKind::Scores;
      else if (rest == "STANDINGS")
        P.Kind = PacketKind::Standings;
      else
        return "an unknown KIND";
      HaveKind = true;
    } else if (tag == "FROM") {
      // The flag takes the parser's own result, so it is set only when the address was read.
      if (!(HaveFrom = ParseAddress(rest, P.From))) return "a FROM that is no address";
    } else if (tag == "TO") {
      if (!(HaveTo = ParseAddress(rest, P.To))) return "a TO that is no address";
    } else if (tag == "SEQ") {
      if (!(HaveSeq = Number(rest, P.Sequence))) return "a SEQ that is no number";
    } else if (tag == "DATE") {
      if (rest.size() != 19 || !std::all_of(rest.begin(), rest.end(), [](unsigned char c) {
            return std::isdigit(c) || c == '-' || c == ':' || c == ' ';
          }))
        return "a DATE that is not YYYY-MM-DD HH:MM:SS";
      P.Date = std::string(rest);
      HaveDate = true;
    } else if (tag == "CALLERS") {
      size_t blank = rest.find(' ');
      if (blank == std::string_view::npos || !Number(rest.substr(0, blank), P.Callers) ||
          !Number(rest.substr(blank + 1), P.Boards) || P.Callers < 0 || P.Boards < 0)
        return "a CALLERS line that is not two numbers";
      HaveCallers = true;
    } else if (tag == "ENTRY" || tag == "OWN") {
      bool withBoard = P.Kind == PacketKind::Standings;
      std::vector<LeagueEntry>& to = tag == "OWN" ? P.Own : P.Entries;
      // A SCORES packet carries at most 10 ENTRY rows and a STANDINGS packet 100, while OWN stops
      // at 10 and exists in STANDINGS only.
      size_t most = tag == "OWN" || !withBoard ? MaxScoreEntries : MaxTopEntries;
      if (!HaveKind || (tag == "OWN" && !withBoard))
        return "an entry before KIND or of the wrong kind";
      // Tested before the row is added: with a limit of 10, the tenth row finds 9 and passes, the
      // eleventh finds 10 and is refused.
      if (to.size() == most) return "too many entries";
      LeagueEntry e;
      if (std::string fault = Entry(rest, withBoard, e); !fault.empty()) return fault;
      to.push_back(e);
    } else if (tag == "BOARD") {
      if (!HaveKind || P.Kind != PacketKind::Standings) return "a BOARD line in a SCORES packet";
      // One more than MaxTopEntries is allowed, since StandingsFor adds the receiver's own board
      // after the best 100 when it ranks lower. The 101st row finds 100 and passes; the 102nd is
      // refused.
      if (P.BoardPlaces.size() > MaxTopEntries) return "too many boards";
      BoardPlace b;
      if (!Number(Word(rest), b.Place) || b.Place < 1 || !ParseAddress(Word(rest), b.Board) ||
          !Number(Word(rest), b.Points))
        return "a BOARD line that is not place, address, points, name";
      b.Name = std::string(rest);
      if (b.Name.empty() || b.Name.size() > 40 || !PrintableCp437(b.Name))
        return "a board's name that is empty, too long or not printable";
      P.BoardPlaces.push_back(b);
    } else {
      // The tag comes from the file and may be long, so only its first 16 bytes go into the
      // message.
      return "an unknown line " + std::string(tag.substr(0, 16));
    }
    return "";
  }

  // Run after the last line, when an absent header can be told from a late one. CALLERS is
  // required for STANDINGS alone.
  std::string Missing() const {
    if (!HaveLeague || !HaveKind || !HaveFrom || !HaveTo || !HaveSeq || !HaveDate)
      return "a header line is missing";
    if (P.Kind == PacketKind::Standings && !HaveCallers) return "no CALLERS line";
    return "";
  }
};

}  // namespace

// KIND is written before the rows because the reader needs it to know their layout. Nothing is
// escaped, so names must hold no line end; CleanCallerName sees to that for callers.
std::string PacketBody(const LeaguePacket& p) {
  bool standings = p.Kind == PacketKind::Standings;
  std::string text = std::string(Magic) + " " + std::to_string(PacketVersion) + "\n";
  text += "LEAGUE " + p.League + "\n";
  text += std::string("KIND ") + (standings ? "STANDINGS" : "SCORES") + "\n";
  text += "FROM " + AddressText(p.From) + "\nTO " + AddressText(p.To) + "\n";
  text += "SEQ " + std::to_string(p.Sequence) + "\nDATE " + p.Date + "\n";
  if (standings)
    text += "CALLERS " + std::to_string(p.Callers) + " " + std::to_string(p.Boards) + "\n";
  for (const BoardPlace& b : p.BoardPlaces)
    text += "BOARD " + std::to_string(b.Place) + " " + AddressText(b.Board) + " " +
            std::to_string(b.Points) + " " + b.Name + "\n";
  for (const LeagueEntry& e : p.Entries) text += EntryLine("ENTRY", e, standings);
  for (const LeagueEntry& e : p.Own) text += EntryLine("OWN", e, true);
  return text;
}

// Signs the body byte for byte, so it must not be altered afterwards. It must end with a line end,
// as PacketBody's text does, for the signature to start a line of its own. The key's length is
// tested first because libsodium takes a bare pointer and reads 64 bytes.
std::string SignPacket(const std::string& body, const std::string& secretKey) {
  Sodium();
  if (secretKey.size() != crypto_sign_SECRETKEYBYTES) throw std::runtime_error("bad secret key");
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(body.data()),
                       body.size(), reinterpret_cast<const unsigned char*>(secretKey.data()));
  return body + SignatureTag + ToHex(std::string_view(reinterpret_cast<char*>(sig), sizeof sig)) +
         "\n";
}

// Works from the end: the signature line is cut off before the body is looked at. On a fault the
// packet may be partly filled, so its fields count only when Fault is empty.
ReadPacket ParsePacket(std::string_view bytes) {
  ReadPacket read;
  if (bytes.size() > MaxPacketSize) return read.Fault = "over 64 KB", read;
  // The signature line is the last, whole, with its line end: anything short of it is cut.
  if (bytes.empty() || bytes.back() != '\n') return read.Fault = "truncated (no line end)", read;
  // The search starts before the closing line end, to find the one that ends the body. If there is
  // none, the signature line starts at 0 and the body is empty.
  size_t last = bytes.rfind('\n', bytes.size() - 2);
  size_t sigAt = last == std::string_view::npos ? 0 : last + 1;
  std::string_view sigLine = bytes.substr(sigAt, bytes.size() - 1 - sigAt);
  if (sigLine.substr(0, 4) != SignatureTag) return read.Fault = "truncated or unsigned", read;
  read.Signature = FromHex(sigLine.substr(4));
  if (read.Signature.size() != crypto_sign_BYTES) return read.Fault = "a malformed signature", read;
  // The signature covers these bytes as received, so they are copied before any parsing and never
  // rebuilt from the fields.
  read.Signed = std::string(bytes.substr(0, sigAt));
  std::string_view body = read.Signed;
  std::string first = std::string(Magic) + " ";
  if (body.substr(0, first.size()) != first) return read.Fault = "not a league packet", read;
  size_t end = body.find('\n');
  uint32_t version = 0;
  if (!Number(body.substr(first.size(), end - first.size()), version))
    return read.Fault = "not a league packet", read;
  // The version is settled before any other line is read, so a packet of another version is
  // reported as such and not as one with an unknown line.
  if (version != PacketVersion)
    return read.Fault = "packet version " + std::to_string(version) + " is not known here", read;
  BodyReader reader{read.Packet};
  for (size_t at = end + 1; at < body.size();) {
    // Always finds a line end, because the signed part stops just after one.
    size_t next = body.find('\n', at);
    std::string_view line = body.substr(at, next - at);
    // The carriage return is dropped from this view only; Signed keeps it, as the signature covers
    // it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::string fault = reader.Line(line); !fault.empty()) return read.Fault = fault, read;
    at = next + 1;
  }
  read.Fault = reader.Missing();
  return read;
}

// Also false for a key that is not 64 hex digits, and for a packet whose reading stopped before
// its signature was decoded. Both lengths must be tested here, since the library call is given
// neither.
bool SignatureValid(const ReadPacket& read, const std::string& publicKeyText) {
  Sodium();
  std::string key = FromHex(publicKeyText);
  if (key.size() != crypto_sign_PUBLICKEYBYTES || read.Signature.size() != crypto_sign_BYTES)
    return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(read.Signature.data()),
                                     reinterpret_cast<const unsigned char*>(read.Signed.data()),
                                     read.Signed.size(),
                                     reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

KeyPair MakeKeyPair() {
  Sodium();
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  KeyPair pair{std::string(reinterpret_cast<char*>(sk), sizeof sk),
               ToHex(std::string_view(reinterpret_cast<char*>(pk), sizeof pk))};
  // The secret now lives in `pair`, so the stack copy is wiped. A plain memset just before the
  // return could be optimised away; sodium_memzero is not.
  sodium_memzero(sk, sizeof sk);
  return pair;
}

// A key of the wrong length gives "" here, where SignPacket throws.
std::string PublicKeyOf(const std::string& secretKey) {
  Sodium();
  if (secretKey.size() != crypto_sign_SECRETKEYBYTES) return "";
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_ed25519_sk_to_pk(pk, reinterpret_cast<const unsigned char*>(secretKey.data()));
  return ToHex(std::string_view(reinterpret_cast<char*>(pk), sizeof pk));
}

std::string ToHex(std::string_view bytes) {
  // sodium_bin2hex also writes a closing zero byte, so 64 bytes need room for 129 characters;
  // pop_back then removes the zero.
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  hex.pop_back();
  return hex;
}

std::string FromHex(std::string_view hex) {
  std::string bin(hex.size() / 2, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // With an end pointer given, the decoder stops at the first character that is not hex and still
  // reports success, so the end must be compared too. An odd number of digits fails by itself.
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), hex.data(),
                     hex.size(), nullptr, &length, &end) != 0 ||
      end != hex.data() + hex.size())
    return "";
  bin.resize(length);
  return bin;
}

void ForgetSecret(std::string& secret) {
  // Wiped before clear(), which only sets the length to 0 and leaves the bytes in memory.
  sodium_memzero(secret.data(), secret.size());
  secret.clear();
}

std::string CleanCallerName(std::string_view name) {
  std::string clean = Trim(BlankControlCharacters(name));
  // Trimmed again because the cut can fall just after a blank: 39 letters, a blank and another
  // word are cut to 40 bytes and end as 39.
  if (clean.size() > MaxCallerName) clean = Trim(clean.substr(0, MaxCallerName));
  return clean;
}

// League WORDWAR, zone 1, net 2, node 3, point 0 to node 4 of the same net, sequence 7, gives
// "wordwar-1-2-3-0-to-1-2-4-0-7.lxl".
std::string PacketFileName(const LeaguePacket& p) {
  std::string league;
  for (char c : p.League) league += char(std::tolower(static_cast<unsigned char>(c)));
  auto part = [](const FtnAddress& a) {
    return std::to_string(a.Zone) + "-" + std::to_string(a.Net) + "-" + std::to_string(a.Node) +
           "-" + std::to_string(a.Point);
  };
  return league + "-" + part(p.From) + "-to-" + part(p.To) + "-" + std::to_string(p.Sequence) +
         ".lxl";
}
