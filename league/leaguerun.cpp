#include "league/leaguerun.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "league/leaguecfg.hpp"
#include "league/outbound.hpp"
#include "league/packet.hpp"
#include "league/scoredata.hpp"
#include "league/standings.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

using nlohmann::json;

constexpr size_t RefusalsKept = 50;

// What lxleague keeps between runs, in LEAGUE.DAT: what was sent last, each sender's last packet
// taken (the hub keeps each member's top ten from it), and the packets refused.
struct LeagueState {
  json Data = json::object();
};

LeagueState LoadState() {
  LeagueState s;
  if (FileMissing(LeagueStateFile)) return s;
  std::string text = ReadWholeFile(LeagueStateFile, 0, FileKind::Data);
  s.Data = json::parse(text, nullptr, false);
  if (s.Data.is_discarded() || !s.Data.is_object())
    throw std::runtime_error(std::string(LeagueStateFile) +
                             " is damaged: move it away to start afresh");
  return s;
}

void SaveState(const LeagueState& s) {
  WriteWholeFile(LeagueStateFile, s.Data.dump(1) + "\n", 0);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char dir[PATH_MAX];
  if (getcwd(dir, sizeof dir) == nullptr) throw std::runtime_error("cannot read the directory");
  return std::string(dir) + "/" + path;
}

// The secret key from its file, which only its owner may read.
std::string ReadSecret(const LeagueConfig& c) {
  struct stat st;
  if (stat(c.Secret.c_str(), &st) != 0)
    throw LeagueConfigError(std::string(LeagueConfigFile) + ": SECRET " + c.Secret + ": " +
                            std::strerror(errno));
  if ((st.st_mode & 077) != 0)
    throw LeagueConfigError(std::string(LeagueConfigFile) + ": SECRET " + c.Secret +
                            " can be read by others: chmod 600 it");
  std::string raw = ReadFileBytes(c.Secret, 0, 200, 0);
  std::string text = Trim(raw);
  ForgetSecret(raw);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::string secret = FromHex(text);
  ForgetSecret(text);
  if (secret.size() != 64)
    throw LeagueConfigError(std::string(LeagueConfigFile) + ": SECRET " + c.Secret +
                            " holds no secret key that lxleague keygen made");
  return secret;
}

// This board's top ten from the door's score list: the unused places left out, names cleaned
// as they must be before they are signed. A board whose list is missing sends none.
std::vector<LeagueEntry> OwnTopTen() {
  std::vector<LeagueEntry> entries;
  if (FileMissing(ResolveDosName(TopTenFile))) return entries;
  std::vector<std::string> lines = ReadTextLines(ResolveDosName(TopTenFile), 0, 11);
  for (size_t i = 1; i < lines.size(); ++i) {
    size_t comma = lines[i].find(',');
    if (comma == std::string::npos) continue;
    LeagueEntry e;
    e.Points = RoundHalfEven(NumericValue(lines[i].substr(0, comma)));
    e.Caller = CleanCallerName(lines[i].substr(comma + 1));
    if (e.Caller.empty() || UpperCase(e.Caller) == "NO NAME" || e.Points <= 0) continue;
    entries.push_back(e);
  }
  return entries;
}

uint64_t NextSequence(const LeagueState& s) {
  uint64_t last = s.Data.value("/sent/sequence"_json_pointer, uint64_t(0));
  return std::max<uint64_t>(last + 1, uint64_t(time(nullptr)));
}

// A packet file, whole or not at all: written beside its name and renamed. Its name is new and
// lxleague's own, so no name is matched without regard to case (in a folder of thousands of
// packets that would read the folder for each one). It is not flushed one by one: a packet that
// a crash cut short is refused whole by its receiver, whose signature check it fails, and the
// next round replaces it; SyncRound makes the whole round durable at once.
void WritePacketFile(const std::string& path, const std::string& bytes) {
  std::string temporary = TemporaryName(path, getpid(), 1);
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + temporary + ": " + std::strerror(errno));
  bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  int error = errno;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    error = ok ? errno : error;
    unlink(temporary.c_str());
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
  }
}

// Flushes the file systems of the round's packets and flow files, once for the round, before the
// round is recorded as sent.
void SyncRound(const LeagueConfig& c) {
  for (const std::string& dir : {Absolute(LeagueOutDir), c.Outbound}) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    syncfs(fd);
    close(fd);
  }
}

// Writes the signed packet into the league's outbound folder and attaches it to its node.
void Post(const LeagueConfig& c, const LeaguePacket& p, const std::string& secret) {
  std::string dir = Absolute(LeagueOutDir);
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot make " + dir + ": " + std::strerror(errno));
  std::string path = dir + "/" + PacketFileName(p);
  WritePacketFile(path, SignPacket(PacketBody(p), secret));
  try {
    AttachFile(c.Outbound, c.Address.Zone, p.To, path);
  } catch (...) {
    RemoveFile(path);  // never left behind unattached
    throw;
  }
}

// The last packet taken from the sender, as LEAGUE.DAT keeps it; null when none was.
const json* Heard(const LeagueState& s, const FtnAddress& from) {
  auto heard = s.Data.find("heard");
  if (heard == s.Data.end() || !heard->is_object()) return nullptr;
  auto at = heard->find(AddressText(from));
  return at == heard->end() ? nullptr : &*at;
}

std::vector<BoardScores> HubBoards(const LeagueConfig& c, const LeagueState& s) {
  std::vector<BoardScores> boards;
  boards.push_back({c.Address, c.Name, OwnTopTen()});
  for (const LeagueMember& m : c.Members) {
    BoardScores b{m.Address, m.Name, {}};
    if (const json* heard = Heard(s, m.Address); heard != nullptr && heard->contains("entries"))
      for (const json& e : heard->at("entries"))
        b.Entries.push_back({0, e.at("points").get<int32_t>(), m.Address,
                             Utf8ToCp437(e.at("caller").get<std::string>())});
    boards.push_back(b);
  }
  return boards;
}

void WriteLeagueFiles(const Standings& st) {
  LeagueBulletinTexts t = MakeLeagueBulletins(st);
  WriteWholeFile(ResolveDosName(LeaguePlainFile), t.Plain, 0);
  WriteWholeFile(ResolveDosName(LeagueAnsiFile), t.Ansi, 0);
  WriteWholeFile(ResolveDosName(LeagueJsonFile), LeagueJson(st), 0);
}

void WriteHubFiles(const LeagueConfig& c, const LeagueRanking& r) {
  Standings st = StandingsFor(r, c.Address);
  st.League = c.League;
  st.Date = LeagueDateNow();
  WriteLeagueFiles(st);
}

std::string LoadedJsonText(const json& j, const char* key) {
  return j.contains(key) ? j.at(key).get<std::string>() : "";
}

// A refused packet: moved to bad/ under a name not taken there, logged and kept for status.
void Refuse(LeagueState& s, const std::string& path, const std::string& name,
            const std::string& from, std::string reason, std::ostream& err) {
  for (char& ch : reason)  // a reason may quote the packet: only plain text reaches the log
    if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126) ch = '?';
  mkdir(LeagueBadDir, 0755);
  std::string to = std::string(LeagueBadDir) + "/" + name;
  for (int n = 1; !FileMissing(to); ++n)
    to = std::string(LeagueBadDir) + "/" + name + "." + std::to_string(n);
  if (rename(path.c_str(), to.c_str()) != 0) to = path + " (left: " + std::strerror(errno) + ")";
  std::string line = LeagueDateNow() + " refused " + name + (from.empty() ? "" : " from " + from) +
                     ": " + reason + "; moved to " + to;
  AppendLine(LeagueLogFile, line + "\n");
  err << "lxleague: " << line << "\n";
  json& refused = s.Data["refused"];
  if (!refused.is_array()) refused = json::array();
  refused.push_back({{"date", LeagueDateNow()}, {"file", to}, {"from", from}, {"reason", reason}});
  if (refused.size() > RefusalsKept) refused.erase(refused.begin());
}

// The senders the configuration knows, with their public keys: the hub on a member, the
// members on the hub.
using SenderKeys = std::map<FtnAddress, std::string>;
SenderKeys KnownSenders(const LeagueConfig& c) {
  SenderKeys keys;
  if (!c.IsHub()) keys[c.Hub] = c.HubKey;
  for (const LeagueMember& m : c.Members) keys[m.Address] = m.PublicKey;
  return keys;
}

// The sequence number of the last packet taken from the sender (0: none yet).
uint64_t LastSequence(const LeagueState& s, const FtnAddress& from) {
  const json* heard = Heard(s, from);
  return heard == nullptr ? 0 : heard->value("sequence", uint64_t(0));
}

// Why a read packet is refused, or "" when it is taken.
std::string Check(const LeagueConfig& c, const SenderKeys& keys, const LeagueState& s,
                  const ReadPacket& r) {
  if (!r.Fault.empty()) return r.Fault;
  const LeaguePacket& p = r.Packet;
  auto key = keys.find(p.From);
  if (key == keys.end()) return "unknown sender " + AddressText(p.From);
  if (!SignatureValid(r, key->second))
    return "bad signature: not signed with the key of " + AddressText(p.From);
  if (p.League != c.League) return "another league (" + p.League.substr(0, 16) + ")";
  if (p.To != c.Address) return "addressed to " + AddressText(p.To);
  PacketKind want = c.IsHub() ? PacketKind::Scores : PacketKind::Standings;
  if (p.Kind != want) return c.IsHub() ? "standings sent to the hub" : "scores sent to a member";
  uint64_t last = LastSequence(s, p.From);
  if (p.Sequence <= last)
    return "sequence " + std::to_string(p.Sequence) +
           (p.Sequence == last ? " repeated" : " is older") + " (the last taken is " +
           std::to_string(last) + ")";
  return "";
}

void Take(LeagueState& s, const ReadPacket& r) {
  const LeaguePacket& p = r.Packet;
  json heard = {{"sequence", p.Sequence}, {"date", p.Date}, {"taken", LeagueDateNow()}};
  if (p.Kind == PacketKind::Scores) {
    json entries = json::array();
    for (const LeagueEntry& e : p.Entries)
      entries.push_back({{"caller", Cp437ToUtf8(e.Caller)}, {"points", e.Points}});
    heard["entries"] = entries;
  }
  s.Data["heard"][AddressText(p.From)] = heard;
}

Standings FromPacket(const LeagueConfig& c, const LeaguePacket& p) {
  Standings st;
  st.League = c.League;
  st.Board = c.Address;
  st.BoardName = c.Name;
  st.Sequence = p.Sequence;
  st.Date = p.Date;
  st.Callers = p.Callers;
  st.Boards = p.Boards;
  st.Top = p.Entries;
  st.BoardPlaces = p.BoardPlaces;
  st.Own = p.Own;
  return st;
}

bool IsLeaguePacketName(const LeagueConfig& c, const std::string& name) {
  std::string lower;
  for (char ch : name) lower += char(std::tolower(static_cast<unsigned char>(ch)));
  std::string prefix = UpperCase(c.League);
  for (char& ch : prefix) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return lower.size() > 4 && lower.substr(lower.size() - 4) == ".lxl" &&
         lower.compare(0, prefix.size() + 1, prefix + "-") == 0;
}

// What a run that died while it wrote left behind: the temporaries of the league's files and of
// packets never attached. Run under the lock.
void SweepTemporaries() {
  RemoveStaleTemporaries(std::vector<std::string>{LeagueStateFile, ResolveDosName(LeaguePlainFile),
                                                  ResolveDosName(LeagueAnsiFile),
                                                  ResolveDosName(LeagueJsonFile)});
  std::string file;
  if (FileMissing(LeagueOutDir)) return;
  for (const std::string& name : DirectoryFiles(LeagueOutDir))
    if (IsStaleTemporary(name, file)) RemoveFile(std::string(LeagueOutDir) + "/" + name);
}

template <typename F>
int Guarded(std::ostream& err, F body) {
  try {
    return body();
  } catch (const LeagueConfigError& e) {
    err << "lxleague: " << e.what() << "\n";
    return LeagueBadConfig;
  } catch (const DoorError& e) {
    err << "lxleague: " << e.what() << "\n";
    return LeagueRefused;
  } catch (const std::exception& e) {
    err << "lxleague: " << e.what() << "\n";
    return LeagueRefused;
  }
}

}  // namespace

int LeagueKeygen(const std::string& file, std::ostream& out, std::ostream& err) {
  return Guarded(err, [&] {
    KeyPair pair = MakeKeyPair();
    std::string text = ToHex(pair.Secret) + "\n";
    ForgetSecret(pair.Secret);
    // O_EXCL: an existing file, or a link put in its place, is never written through.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      ForgetSecret(text);
      err << "lxleague: " << file << ": "
          << (errno == EEXIST ? "is there already; it is never overwritten" : std::strerror(errno))
          << "\n";
      return LeagueRefused;
    }
    bool ok = fchmod(fd, 0600) == 0 &&
              write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    close(fd);
    ForgetSecret(text);
    if (!ok) {
      unlink(file.c_str());
      err << "lxleague: " << file << ": cannot be written\n";
      return LeagueRefused;
    }
    out << pair.Public << "\n";
    return LeagueOk;
  });
}

int LeagueSend(std::ostream& out, std::ostream& err) {
  return Guarded(err, [&] {
    LeagueConfig c = ReadLeagueConfig();
    std::string secret = ReadSecret(c);
    HeldFileLock lock(LeagueLockFile, 0);  // one send or toss at a time
    SweepTemporaries();
    LeagueState s = LoadState();
    LeaguePacket p;
    p.League = c.League;
    p.From = c.Address;
    p.Sequence = NextSequence(s);
    p.Date = LeagueDateNow();
    json sentTo = json::array();
    int status = LeagueOk;
    if (!c.IsHub()) {
      p.Kind = PacketKind::Scores;
      p.To = c.Hub;
      p.Entries = OwnTopTen();
      Post(c, p, secret);
      sentTo.push_back(AddressText(c.Hub));
    } else {
      LeagueRanking r = RankLeague(HubBoards(c, s));
      WriteHubFiles(c, r);
      p.Kind = PacketKind::Standings;
      for (const LeagueMember& m : c.Members) {
        Standings st = StandingsFor(r, m.Address);
        p.To = m.Address;
        p.Callers = st.Callers;
        p.Boards = st.Boards;
        p.Entries = st.Top;
        p.BoardPlaces = st.BoardPlaces;
        p.Own = st.Own;
        try {
          Post(c, p, secret);
          sentTo.push_back(AddressText(m.Address));
        } catch (const std::exception& e) {
          err << "lxleague: not sent to " << AddressText(m.Address) << ": " << e.what() << "\n";
          status = LeagueRefused;
        }
      }
    }
    ForgetSecret(secret);
    SyncRound(c);
    s.Data["sent"] = {{"sequence", p.Sequence}, {"date", p.Date}, {"to", sentTo}};
    SaveState(s);
    out << "lxleague: sent sequence " << p.Sequence << " to " << sentTo.size()
        << (sentTo.size() == 1 ? " board" : " boards") << "\n";
    return status;
  });
}

int LeagueToss(std::ostream& out, std::ostream& err) {
  return Guarded(err, [&] {
    LeagueConfig c = ReadLeagueConfig();
    HeldFileLock lock(LeagueLockFile, 0);  // one send or toss at a time
    SweepTemporaries();
    LeagueState s = LoadState();
    struct Found {
      std::string Path, Name;
      ReadPacket Read;
    };
    std::vector<Found> found;
    for (const std::string& name : DirectoryFiles(c.Inbound)) {
      if (!IsLeaguePacketName(c, name)) continue;
      Found f{c.Inbound + "/" + name, name, {}};
      try {
        f.Read = ParsePacket(ReadFileBytes(f.Path, 0, MaxPacketSize + 1, 0));
      } catch (const DoorError& e) {
        f.Read.Fault = std::string("cannot be read: ") + e.what();
      }
      found.push_back(std::move(f));
    }
    // Each sender's packets in the order they were sent, so a board that missed rounds takes
    // them all.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      const LeaguePacket &x = a.Read.Packet, &y = b.Read.Packet;
      return std::tie(x.From, x.Sequence, a.Name) < std::tie(y.From, y.Sequence, b.Name);
    });
    std::vector<std::string> taken;
    const SenderKeys keys = KnownSenders(c);
    const LeaguePacket* latest = nullptr;
    int refused = 0;
    for (const Found& f : found) {
      std::string reason = Check(c, keys, s, f.Read);
      if (!reason.empty()) {
        const FtnAddress& from = f.Read.Packet.From;
        Refuse(s, f.Path, f.Name, from.Zone != 0 ? AddressText(from) : "", reason, err);
        ++refused;
        continue;
      }
      Take(s, f.Read);
      taken.push_back(f.Path);
      latest = &f.Read.Packet;
    }
    if (c.IsHub())
      WriteHubFiles(c, RankLeague(HubBoards(c, s)));
    else if (latest != nullptr)
      WriteLeagueFiles(FromPacket(c, *latest));
    SaveState(s);  // before the packets go: a crash now leaves them to be refused as repeated
    for (const std::string& path : taken) RemoveFile(path);
    out << "lxleague: took " << taken.size() << (taken.size() == 1 ? " packet" : " packets")
        << ", refused " << refused << "\n";
    return refused > 0 ? LeagueRefused : LeagueOk;
  });
}

int LeagueStatus(std::ostream& out, std::ostream& err) {
  return Guarded(err, [&] {
    LeagueConfig c = ReadLeagueConfig();
    HeldFileLock lock(LeagueLockFile, 0, true);  // status reads no half-written state
    LeagueState s = LoadState();
    out << "League " << c.League << ": this board is " << AddressText(c.Address) << " (" << c.Name
        << "), " << (c.IsHub() ? "the hub" : "a member of hub " + AddressText(c.Hub)) << "\n";
    const json heard = s.Data.value("heard", json::object());
    auto heardLine = [&](const FtnAddress& a) {
      auto at = heard.find(AddressText(a));
      if (at == heard.end()) return std::string("never heard from");
      return "last heard " + LoadedJsonText(*at, "taken") + ", sequence " +
             std::to_string(at->value("sequence", uint64_t(0))) + " of " +
             LoadedJsonText(*at, "date");
    };
    if (c.IsHub()) {
      out << "Members (" << c.Members.size() << "):\n";
      for (const LeagueMember& m : c.Members)
        out << "  " << AddressText(m.Address) << " " << m.Name << ": " << heardLine(m.Address)
            << "\n";
    } else {
      out << "Standings from the hub: " << heardLine(c.Hub) << "\n";
    }
    if (s.Data.contains("sent")) {
      const json& sent = s.Data["sent"];
      std::string to;
      for (const json& a : sent.value("to", json::array())) to += " " + a.get<std::string>();
      out << "Last sent: sequence " << sent.value("sequence", uint64_t(0)) << " on "
          << LoadedJsonText(sent, "date") << " to" << (to.empty() ? " nobody" : to) << "\n";
    } else {
      out << "Last sent: nothing yet\n";
    }
    const json refused = s.Data.value("refused", json::array());
    out << "Refused packets: " << (refused.empty() ? "none" : std::to_string(refused.size()))
        << "\n";
    for (const json& r : refused)
      out << "  " << LoadedJsonText(r, "date") << " " << LoadedJsonText(r, "file")
          << (LoadedJsonText(r, "from").empty() ? "" : " from " + LoadedJsonText(r, "from")) << ": "
          << LoadedJsonText(r, "reason") << "\n";
    return LeagueOk;
  });
}

int LeagueMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 2 && args[0] == "keygen") return LeagueKeygen(args[1], out, err);
  if (args.size() == 1 && args[0] == "send") return LeagueSend(out, err);
  if (args.size() == 1 && args[0] == "toss") return LeagueToss(out, err);
  if (args.size() == 1 && args[0] == "status") return LeagueStatus(out, err);
  err << "usage: lxleague keygen FILE   makes this board's key pair: the secret in FILE, the\n"
         "                             public key printed\n"
         "       lxleague send          sends the top ten to the hub (the hub: the standings to\n"
         "                             every member)\n"
         "       lxleague toss          takes the league's packets from the mailer's inbound\n"
         "       lxleague status        the league, its members and the packets refused\n"
         "run it in the door directory, beside LEAGUE.CFG\n";
  return LeagueBadConfig;
}
