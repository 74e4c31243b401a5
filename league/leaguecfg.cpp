/*
 * Turns the text of the league's settings file into a LeagueConfig, or throws a LeagueConfigError
 * at the first fault, so no half-read settings come out. The text is cut into KEY = value lines,
 * which a Reader takes one by one, judging each alone; once the last is in, it checks what depends
 * on several keys together. The address and key-text checks are shared by single settings and
 * member lines. The league's name alone can also be asked for without an exception: a missing or
 * faulty file then gives an empty name, and the daily puzzle is seeded from the BBS name instead.
 */
#include "league/leaguecfg.hpp"

#include <cctype>
#include <charconv>
#include <set>

#include "support/error.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

constexpr size_t MaxLeagueName = 16;
constexpr size_t MaxBoardName = 40;
constexpr size_t MaxFileSize = 1 << 20;  // a hub with thousands of members stays well under

// A number of 0 to 65535 that fills the whole text.
bool ParsePart(std::string_view text, int& value) {
  // Five characters at most keep the number far inside an int; 70000 still gets this far and is
  // refused by the range test below, after value has been written.
  if (text.empty() || text.size() > 5) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 0 && value <= 65535;
}

[[noreturn]] void Fault(const std::string& file, int line, const std::string& what) {
  throw LeagueConfigError(file + (line > 0 ? ":" + std::to_string(line) : "") + ": " + what);
}

bool LettersAndDigits(std::string_view text) {
  for (unsigned char c : text)
    if (!std::isalnum(c)) return false;
  return !text.empty();
}

std::string BoardNameFault(const std::string& name) {
  if (name.empty()) return "the board's name is empty";
  if (name.size() > MaxBoardName) return "the board's name is longer than 40 characters";
  if (!PrintableCp437(name)) return "the board's name holds a control character";
  return "";
}

// The pieces of a MEMBER line: address, key, name.
LeagueMember ParseMember(const std::string& value, const std::string& file, int line) {
  // Each search starts from the last result and passes npos on, so the one test of c catches a
  // missing key or name. The value comes in trimmed with tabs made blanks, so something other than
  // a blank follows c, and the name keeps its inner blanks.
  size_t a = value.find(' ');
  size_t b = a == std::string::npos ? a : value.find_first_not_of(' ', a);
  size_t c = b == std::string::npos ? b : value.find(' ', b);
  if (c == std::string::npos) Fault(file, line, "MEMBER wants an address, a public key and a name");
  LeagueMember m;
  if (!ParseAddress(value.substr(0, a), m.Address))
    Fault(file, line, "MEMBER's address \"" + value.substr(0, a) + "\" is not zone:net/node");
  m.PublicKey = value.substr(b, c - b);
  if (!IsKeyText(m.PublicKey)) Fault(file, line, "MEMBER's public key is not 64 hex digits");
  m.Name = Trim(value.substr(c));
  if (std::string fault = BoardNameFault(m.Name); !fault.empty()) Fault(file, line, fault);
  return m;
}

struct Reader {
  LeagueConfig Config;
  // Keys met so far: Take refuses repeats by it, and Finish finds missing or misplaced keys in it.
  std::set<std::string> Seen;
  std::string File;

  void Address(const std::string& key, const std::string& value, int line, FtnAddress& to) {
    if (!ParseAddress(value, to))
      Fault(File, line, key + " \"" + value + "\" is not zone:net/node or zone:net/node.point");
  }

  void Take(const std::string& key, const std::string& value, int line) {
    // MEMBER may repeat, so it skips the insert here and is entered in Seen by its own branch
    // below, where Finish needs it.
    if (key != "MEMBER" && !Seen.insert(key).second) Fault(File, line, key + " is given twice");
    if (value.empty()) Fault(File, line, key + " has no value");
    if (key == "LEAGUE") {
      if (!LettersAndDigits(value) || value.size() > MaxLeagueName)
        Fault(File, line, "LEAGUE must be letters and digits, up to 16");
      Config.League = value;
    } else if (key == "ADDRESS") {
      Address(key, value, line, Config.Address);
    } else if (key == "HUB") {
      Address(key, value, line, Config.Hub);
    } else if (key == "NAME") {
      if (std::string fault = BoardNameFault(value); !fault.empty()) Fault(File, line, fault);
      Config.Name = value;
    } else if (key == "OUTBOUND") {
      Config.Outbound = value;
    } else if (key == "INBOUND") {
      Config.Inbound = value;
    } else if (key == "SECRET") {
      Config.Secret = value;
    } else if (key == "HUBKEY") {
      if (!IsKeyText(value)) Fault(File, line, "HUBKEY is not 64 hex digits");
      Config.HubKey = value;
    } else if (key == "MEMBER") {
      LeagueMember m = ParseMember(value, File, line);
      // Parsed addresses are compared, not their text: 1:2/3 and 1:2/3@net are the same member.
      for (const LeagueMember& other : Config.Members)
        if (other.Address == m.Address)
          Fault(File, line, "member " + AddressText(m.Address) + " is listed twice");
      Config.Members.push_back(m);
      Seen.insert(key);
    } else {
      Fault(File, line, "unknown key " + key);
    }
  }

  // The faults only the whole file shows.
  void Finish() {
    // These wait for the end because the keys may come in any order, and whether this board is the
    // hub is not settled before both addresses are read.
    for (const char* key : {"LEAGUE", "ADDRESS", "NAME", "HUB", "OUTBOUND", "INBOUND", "SECRET"})
      if (!Seen.count(key)) Fault(File, 0, std::string("no ") + key + " line");
    if (Config.IsHub()) {
      if (Seen.count("HUBKEY")) Fault(File, 0, "HUBKEY is for a member: this board is the hub");
      for (const LeagueMember& m : Config.Members)
        if (m.Address == Config.Address) Fault(File, 0, "the hub lists itself as a MEMBER");
    } else {
      if (!Seen.count("HUBKEY")) Fault(File, 0, "no HUBKEY line (the hub's public key)");
      if (Seen.count("MEMBER"))
        Fault(File, 0, "MEMBER lines are for the hub: HUB is another board");
    }
  }
};

}  // namespace

bool ParseAddress(std::string_view text, FtnAddress& address) {
  if (size_t at = text.find('@'); at != std::string_view::npos) text = text.substr(0, at);
  size_t colon = text.find(':'), slash = text.find('/'), dot = text.find('.');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon)
    return false;
  if (dot != std::string_view::npos && dot < slash) return false;
  FtnAddress a;
  // For 2:280/464.5 the slash is at 5 and the dot at 9, so 9 - 5 - 1 = 3 characters give node 464;
  // without a dot, npos takes the rest.
  std::string_view node =
      text.substr(slash + 1, dot == std::string_view::npos ? dot : dot - slash - 1);
  if (!ParsePart(text.substr(0, colon), a.Zone) ||
      !ParsePart(text.substr(colon + 1, slash - colon - 1), a.Net) || !ParsePart(node, a.Node))
    return false;
  if (dot != std::string_view::npos && !ParsePart(text.substr(dot + 1), a.Point)) return false;
  // Net, node and point may be 0, the zone may not. The caller's address is written only after
  // this last test, so a refused text leaves it as it was.
  if (a.Zone == 0) return false;
  address = a;
  return true;
}

std::string AddressText(const FtnAddress& a) {
  std::string text =
      std::to_string(a.Zone) + ":" + std::to_string(a.Net) + "/" + std::to_string(a.Node);
  return a.Point == 0 ? text : text + "." + std::to_string(a.Point);
}

bool IsKeyText(std::string_view text) {
  if (text.size() != 64) return false;
  for (unsigned char c : text)
    if (!std::isxdigit(c)) return false;
  return true;
}

bool PrintableCp437(std::string_view text) {
  // The bytes must be unsigned: as negative chars, the accented and line-drawing characters from
  // 128 up would count as below 32 and be refused.
  for (unsigned char c : text)
    if (c < 32 || c == 127) return false;
  return true;
}

LeagueConfig ParseLeagueConfig(std::string_view text, const std::string& file) {
  Reader reader;
  reader.File = file;
  std::vector<TextLine> lines = SplitTextLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    int line = int(i) + 1;
    std::string body = lines[i].Text;
    // A semicolon starts a comment anywhere in a line, so no value can hold one. Only the first
    // equals sign splits the line, so a value may contain more of them.
    if (size_t semi = body.find(';'); semi != std::string::npos) body.erase(semi);
    for (char& c : body)
      if (c == '\t') c = ' ';
    body = Trim(body);
    if (body.empty()) continue;
    size_t eq = body.find('=');
    if (eq == std::string::npos) Fault(file, line, "a line must be KEY = value");
    reader.Take(UpperCase(Trim(body.substr(0, eq))), Trim(body.substr(eq + 1)), line);
  }
  reader.Finish();
  return reader.Config;
}

LeagueConfig ReadLeagueConfig() {
  std::string path = ResolveDosName(LeagueConfigFile);
  std::string text;
  try {
    // One byte over the limit is asked for, so that a file too long shows by its size instead of
    // being cut and parsed.
    text = ReadFileBytes(path, 0, MaxFileSize + 1, 0);
  } catch (const DoorError& e) {
    throw LeagueConfigError(std::string(LeagueConfigFile) + ": cannot be read (" + e.what() + ")");
  }
  if (text.size() > MaxFileSize) Fault(LeagueConfigFile, 0, "longer than 1 MB");
  return ParseLeagueConfig(text);
}

bool LeagueConfigured() {
  return FileExists(LeagueConfigFile) == -1;
}

std::string LeagueName() {
  if (!LeagueConfigured()) return "";
  try {
    // The whole file is parsed for this, so a fault in any line, even a MEMBER line, gives the
    // empty name.
    return ReadLeagueConfig().League;
  } catch (const LeagueConfigError&) {
    return "";
  }
}
