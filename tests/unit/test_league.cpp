// The league: LEAGUE.CFG, signed packets and what a toss refuses, the mailer's outbound, the
// standings and their files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "league/leaguecfg.hpp"
#include "league/leaguerun.hpp"
#include "league/outbound.hpp"
#include "league/packet.hpp"
#include "league/scoredata.hpp"
#include "league/standings.hpp"
#include "scratch_dir.hpp"
#include "support/files.hpp"
#include "test_clock.hpp"

namespace {

// Sixty-four hex digits, the length the parser wants of a public key. The configuration cases only
// parse it and nothing is verified against it, so it needs no matching secret.
const std::string KeyA(64, 'a');

std::string MemberConfig(const std::string& hubKey) {
  return "; a member\r\nLEAGUE = WORDWAR\r\nADDRESS = 21:1/101\r\nNAME = Member One\r\n"
         "HUB = 21:1/100\r\nOUTBOUND = outb\r\nINBOUND = inb\r\nSECRET = m.key\r\n"
         "HUBKEY = " +
         hubKey + "\r\n";
}

// Gives the text of the configuration error, or an empty string when the text parses. A case that
// is wrongly accepted therefore fails its comparison instead of passing unseen, and an exception
// of another type leaves the helper and fails the test.
std::string Fault(const std::string& text) {
  try {
    ParseLeagueConfig(text);
  } catch (const LeagueConfigError& e) {
    return e.what();
  }
  return "";
}

// Reads in binary so CR LF pairs and code page 437 bytes come through unchanged. A file that
// cannot be opened reads as an empty string, so a missing file shows up as a failed comparison
// rather than an exception.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LeagueConfig, ReadsMemberAndHub) {
  LeagueConfig m = ParseLeagueConfig(MemberConfig(KeyA));
  EXPECT_EQ(m.League, "WORDWAR");
  EXPECT_EQ(AddressText(m.Address), "21:1/101");
  EXPECT_EQ(m.HubKey, KeyA);
  EXPECT_FALSE(m.IsHub());
  // The hub's text differs in form from the member's: bare LF line ends, no spaces around most
  // equals signs, and a HUB address with a domain after the @. IsHub must still hold, so the
  // domain does not count when HUB is compared with ADDRESS.
  LeagueConfig h = ParseLeagueConfig(
      "LEAGUE=WORDWAR\nADDRESS=21:1/100\nNAME=Hub\nHUB=21:1/100@fsxnet\nOUTBOUND=o\nINBOUND=i\n"
      "SECRET=k\nMEMBER = 21:1/101.7  " +
      KeyA + "  The Point Board  ; its sysop is Ann\n");
  EXPECT_TRUE(h.IsHub());
  // An assertion rather than an expectation, because the next lines index the first member and
  // would read past an empty list.
  ASSERT_EQ(h.Members.size(), 1u);
  EXPECT_EQ(AddressText(h.Members[0].Address), "21:1/101.7");
  // The name is what is left after the address and the key, with the semicolon comment cut off and
  // the blanks around it trimmed, while the blanks between its words stay.
  EXPECT_EQ(h.Members[0].Name, "The Point Board");
}

TEST(LeagueConfig, FaultsNameTheLine) {
  std::string good = MemberConfig(KeyA);
  struct Case {
    std::string Text, Fault;
  } cases[] = {
      {good + "LEAGUE = OTHER\n", "LEAGUE.CFG:10: LEAGUE is given twice"},
      {"LEAGUE = WORD WAR\n", "LEAGUE.CFG:1: LEAGUE must be letters and digits, up to 16"},
      {"LEAGUE = ABCDEFGHIJKLMNOPQ\n", "LEAGUE.CFG:1: LEAGUE must be letters and digits, up to 16"},
      {"\nADDRESS = 21:1\n",
       "LEAGUE.CFG:2: ADDRESS \"21:1\" is not zone:net/node or "
       "zone:net/node.point"},
      {"ADDRESS = 0:1/2\n",
       "LEAGUE.CFG:1: ADDRESS \"0:1/2\" is not zone:net/node or "
       "zone:net/node.point"},
      {"HUB = 21:1/70000\n",
       "LEAGUE.CFG:1: HUB \"21:1/70000\" is not zone:net/node or "
       "zone:net/node.point"},
      {"NAME = " + std::string(41, 'x') + "\n",
       "LEAGUE.CFG:1: the board's name is longer than 40 characters"},
      {"HUBKEY = 1234\n", "LEAGUE.CFG:1: HUBKEY is not 64 hex digits"},
      {"COLOUR = red\n", "LEAGUE.CFG:1: unknown key COLOUR"},
      {"just words\n", "LEAGUE.CFG:1: a line must be KEY = value"},
      {"SECRET =\n", "LEAGUE.CFG:1: SECRET has no value"},
      {"MEMBER = 21:1/101 " + KeyA + "\n",
       "LEAGUE.CFG:1: MEMBER wants an address, a public key and a name"},
      {"MEMBER = 21:1/101 xyz Board\n", "LEAGUE.CFG:1: MEMBER's public key is not 64 hex digits"},
      {good.substr(0, good.find("HUBKEY")), "LEAGUE.CFG: no HUBKEY line (the hub's public key)"},
      {good + "MEMBER = 21:1/102 " + KeyA + " B\n",
       "LEAGUE.CFG: MEMBER lines are for the hub: HUB is another board"},
      {"LEAGUE = A\n", "LEAGUE.CFG: no ADDRESS line"},
  };
  // The cases have no names, so the configuration text itself is printed to tell which one failed.
  for (const Case& c : cases) EXPECT_EQ(Fault(c.Text), c.Fault) << c.Text;
  std::string hub = "LEAGUE=W\nADDRESS=1:2/3\nNAME=H\nHUB=1:2/3\nOUTBOUND=o\nINBOUND=i\nSECRET=k\n";
  EXPECT_EQ(Fault(hub + "MEMBER = 1:2/4 " + KeyA + " A\nMEMBER = 1:2/4 " + KeyA + " B\n"),
            "LEAGUE.CFG:9: member 1:2/4 is listed twice");
  EXPECT_EQ(Fault(hub + "MEMBER = 1:2/3 " + KeyA + " Me\n"),
            "LEAGUE.CFG: the hub lists itself as a MEMBER");
}

TEST(LeagueConfig, NameIsEmptyWithoutTheFile) {
  // LeagueName takes no path, so the scratch directory has to be the current one for it to find
  // the file put there.
  ScratchDir dir(ScratchDir::Enter);
  EXPECT_EQ(LeagueName(), "");
  // The name is in small letters here while the fixture below writes LEAGUE.CFG in capitals, and
  // either has to be found.
  dir.Put("league.cfg", MemberConfig(KeyA));
  EXPECT_EQ(LeagueName(), "WORDWAR");
  dir.Put("league.cfg", "LEAGUE = WORDWAR\n");  // wrong: no league for the door
  // A faulty file gives the same empty name as no file at all, with no exception for the caller to
  // handle. It also shows that the file is read again on each call, since the name from the good
  // file is gone.
  EXPECT_EQ(LeagueName(), "");
}

// A board's own scores, not yet signed. Places are 0 and the entries' addresses empty, as a scores
// packet names its board once, in From. The tests lean on its details: 900 occurs in the body
// first as Ann's points, there are exactly two entries, and one name has a byte above 127.
LeaguePacket ScoresPacket() {
  LeaguePacket p;
  p.League = "WORDWAR";
  ParseAddress("21:1/101", p.From);
  ParseAddress("21:1/100", p.To);
  p.Sequence = 42;
  p.Date = "2027-01-03 20:15:00";
  p.Entries = {{0, 900, {}, "Ann Smith"}, {0, 350, {}, "Bj\x94rn"}};
  return p;
}

TEST(LeaguePacket, SignedPacketReadsBackAndChecks) {
  KeyPair key = MakeKeyPair(), other = MakeKeyPair();
  // The public half can be worked out again from the secret, so a key file needs to hold only the
  // secret.
  EXPECT_EQ(PublicKeyOf(key.Secret), key.Public);
  LeaguePacket p = ScoresPacket();
  std::string bytes = SignPacket(PacketBody(p), key.Secret);
  // Parsing and checking the signature are separate steps. Fault speaks only of the packet's form,
  // and a packet that parses proves nothing about its sender until SignatureValid is asked with
  // that sender's public key.
  ReadPacket r = ParsePacket(bytes);
  ASSERT_EQ(r.Fault, "");
  EXPECT_EQ(r.Packet, p);
  EXPECT_TRUE(SignatureValid(r, key.Public));
  EXPECT_FALSE(SignatureValid(r, other.Public));
  // One byte changed anywhere the signature covers, and it no longer holds.
  std::string changed = bytes;
  // Turns 900 into 800, which is still a well-formed entry. The packet must parse without a fault,
  // so that the signature is the only thing that gives the change away.
  changed[changed.find("900")] = '8';
  ReadPacket c = ParsePacket(changed);
  ASSERT_EQ(c.Fault, "");
  EXPECT_FALSE(SignatureValid(c, key.Public));

  // Standings use the fields a scores packet leaves empty: a place and a board address in each
  // entry, the caller and board totals, and the separate lists Own and BoardPlaces. The comparison
  // after the round trip fails if one of them is dropped.
  LeaguePacket s = p;
  s.Kind = PacketKind::Standings;
  s.Callers = 340, s.Boards = 40;
  s.Entries = {{1, 900, p.From, "Ann Smith"}, {2, 800, p.To, "Cy"}};
  s.Own = {{1, 900, p.From, "Ann Smith"}};
  s.BoardPlaces = {{1, 1250, p.From, "Member One"}};
  ReadPacket rs = ParsePacket(SignPacket(PacketBody(s), key.Secret));
  ASSERT_EQ(rs.Fault, "");
  EXPECT_EQ(rs.Packet, s);
}

TEST(LeaguePacket, MalformedAndCutShortAreRefused) {
  KeyPair key = MakeKeyPair();
  std::string body = PacketBody(ScoresPacket());
  // The body is kept apart from the signed bytes so the cases below can alter it and sign it
  // afresh.
  std::string bytes = SignPacket(body, key.Secret);
  // Cut anywhere: refused outright, or (cut inside the body) never signed as it stands.
  for (size_t at = 0; at < bytes.size(); at += 7) {
    // Length 0 is tried too, so empty input must come back as a fault or an invalid signature and
    // not crash the parser.
    ReadPacket r = ParsePacket(bytes.substr(0, at));
    EXPECT_TRUE(!r.Fault.empty() || !SignatureValid(r, key.Public)) << at;
  }
  // Each body is the good one with a single thing wrong, or no packet at all, and the expected
  // text is the parser's exact fault. The version case replaces only the first line and the header
  // case cuts everything from SEQ on.
  struct Case {
    std::string Body, Fault;
  } cases[] = {
      {body + "ENTRY 5 Bad\x1b[2JName\n", "a name with a byte that is not a printable character"},
      {body + "ENTRY lots Name\n", "an entry without points"},
      {body + "PATH /etc/passwd\n", "an unknown line PATH"},
      {"LXLEAGUE 2\n" + body.substr(body.find('\n') + 1), "packet version 2 is not known here"},
      {body.substr(0, body.find("SEQ")), "a header line is missing"},
      {"HELLO\n", "not a league packet"},
  };
  // The altered bodies are signed with the real key, so a refusal here comes from the form of the
  // packet and not from a broken signature.
  for (const Case& c : cases)
    EXPECT_EQ(ParsePacket(SignPacket(c.Body, key.Secret)).Fault, c.Fault) << c.Body;
  // The body already has two entries, so nine more make eleven, which is over the limit for a
  // scores packet.
  std::string eleven = body;
  for (int i = 0; i < 9; ++i) eleven += "ENTRY 1 Caller\n";
  EXPECT_EQ(ParsePacket(SignPacket(eleven, key.Secret)).Fault, "too many entries");
  // This packet also has far more than eleven entries, yet the fault named must be its size. The
  // size is therefore checked before the entries are counted, and an oversized packet is not
  // worked through first.
  std::string huge = body;
  while (huge.size() <= MaxPacketSize) huge += "ENTRY 1 " + std::string(30, 'x') + "\n";
  EXPECT_EQ(ParsePacket(SignPacket(huge, key.Secret)).Fault, "over 64 KB");
  // Only the final line end is missing here. The text is otherwise whole, but without that byte
  // the parser cannot tell a complete last line from one cut short.
  EXPECT_EQ(ParsePacket(bytes.substr(0, bytes.size() - 1)).Fault, "truncated (no line end)");
}

TEST(LeaguePacket, SenderCleansNames) {
  // The escape byte turns into a blank and the printable rest of the sequence stays, so a terminal
  // no longer acts on it. The delete byte at the end and the outer blanks are gone.
  EXPECT_EQ(CleanCallerName("  Ann\x1b[31m Smith\x7f "), "Ann [31m Smith");
  EXPECT_EQ(CleanCallerName(std::string(50, 'x')), std::string(40, 'x'));
  EXPECT_EQ(CleanCallerName("Bj\x94rn"), "Bj\x94rn");  // code page 437 letters stay
}

TEST(LeagueOutbound, FlowPathsByTheBook) {
  struct Case {
    std::string To, Flow, Busy;
  } cases[] = {
      {"21:1/100", "o/00010064.flo", "o/00010064.bsy"},
      {"21:1/100.3", "o/00010064.pnt/00000003.flo", "o/00010064.pnt/00000003.bsy"},
      {"2:5020/1042", "o.002/139c0412.flo", "o.002/139c0412.bsy"},
  };
  for (const Case& c : cases) {
    FtnAddress a;
    ASSERT_TRUE(ParseAddress(c.To, a));
    FlowPaths p = FlowPathsFor("o", 21, a);
    EXPECT_EQ(p.Flow, c.Flow);
    EXPECT_EQ(p.Busy, c.Busy);
  }
}

TEST(LeagueOutbound, AttachWaitsForTheBusyFlag) {
  ScratchDir dir;
  std::string out = dir.Path("outb");
  FtnAddress hub{21, 1, 100, 0};
  // The first attach finds neither the directory nor the flow file and has to make both. The busy
  // flag put next relies on that directory.
  AttachFile(out, 21, hub, "/x/a.lxl");
  // Another process holds the node: the line goes in once it lets go, never beside it.
  dir.Put("outb/00010064.bsy", "999\n");
  // The helper thread looks at the flow file before it removes the flag. If AttachFile had written
  // without waiting, b.lxl would already be listed at that moment.
  std::thread mailer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(ReadAll(out + "/00010064.flo"), "^/x/a.lxl\n");
    std::filesystem::remove(out + "/00010064.bsy");
  });
  AttachFile(out, 21, hub, "/x/b.lxl");
  // Joined before the files are read, since the thread uses this test's local variables and makes
  // an expectation of its own.
  mailer.join();
  EXPECT_EQ(ReadAll(out + "/00010064.flo"), "^/x/a.lxl\n^/x/b.lxl\n");
  // AttachFile raises the flag for its own write and has to take it down again, or the next
  // process would wait on a node nobody holds.
  EXPECT_FALSE(std::filesystem::exists(out + "/00010064.bsy"));
  // A flag that stays is an error, and the flow file is left as it was (the minute's wait on the
  // test clock, which each sleep moves on).
  dir.Put("outb/00010064.bsy", "999\n");
  TestClock::Use({});
  EXPECT_THROW(AttachFile(out, 21, hub, "/x/c.lxl"), std::runtime_error);
  SetClockSource(nullptr);
  // The failed attach must leave no trace of c.lxl, neither a whole line nor part of one.
  EXPECT_EQ(ReadAll(out + "/00010064.flo"), "^/x/a.lxl\n^/x/b.lxl\n");
  // One left by a process that died hours ago is taken over.
  auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(3);
  // A flag's age is judged by its modification time, so setting that back three hours is enough to
  // make it stale. Its content is the same as in the case that was refused.
  std::filesystem::last_write_time(out + "/00010064.bsy", old);
  AttachFile(out, 21, hub, "/x/c.lxl", 5);
  EXPECT_EQ(ReadAll(out + "/00010064.flo"), "^/x/a.lxl\n^/x/b.lxl\n^/x/c.lxl\n");
}

TEST(LeagueStandings, RanksCallersAndBoards) {
  FtnAddress a{21, 1, 100, 0}, b{21, 1, 101, 0};
  std::vector<LeagueEntry> many;
  // Twelve callers rather than ten, so that the two ways of adding up differ: a sum over everyone
  // would give 1200, and the ten best give 1000.
  for (int i = 0; i < 12; ++i) many.push_back({0, 100, {}, "B" + std::to_string(i)});
  LeagueRanking r =
      RankLeague({{a, "Hub", {{0, 500, {}, "Ann"}, {0, 100, {}, "Al"}}}, {b, "Member", many}});
  ASSERT_EQ(r.Entries.size(), 14u);
  EXPECT_EQ(r.Entries[0].Caller, "Ann");
  EXPECT_EQ(r.Entries[1].Place, 2);
  EXPECT_EQ(r.Entries[13].Place, 2);  // thirteen share 100 points: all second
  EXPECT_EQ(r.Boards[0].Board, b);    // the sum of its ten best only: 1000
  EXPECT_EQ(r.Boards[0].Points, 1000);
  EXPECT_EQ(r.Boards[1].Points, 600);
  // The ranking is worked out once for the league, and StandingsFor then cuts out the view of one
  // board. Callers still counts the whole league, 14, while Own holds only this board's two
  // callers in order of place.
  Standings s = StandingsFor(r, a);
  EXPECT_EQ(s.Callers, 14);
  EXPECT_EQ(s.Own.size(), 2u);
  EXPECT_EQ(s.Own[1].Caller, "Al");
  EXPECT_EQ(s.BoardName, "Hub");
}

TEST(LeagueStandings, FarDownBoardStillGetsItsOwnPlaces) {
  std::vector<BoardScores> boards;
  // Board i sits at node i + 1 and its one caller has 1000 - i points, so there are no ties and
  // the node number equals the place. Node 150 has 851 points and comes last.
  for (int i = 0; i < 150; ++i)
    boards.push_back({{21, 2, i + 1, 0}, "Board " + std::to_string(i), {{0, 1000 - i, {}, "C"}}});
  LeagueRanking r = RankLeague(boards);
  Standings s = StandingsFor(r, {21, 2, 150, 0});
  EXPECT_EQ(s.Top.size(), StandingsTop);
  // The top rows plus one: a board outside the top gets its own row added at the end, with its
  // true place of 150 rather than the row's position in the list.
  EXPECT_EQ(s.BoardPlaces.size(), StandingsTop + 1);
  EXPECT_EQ(s.BoardPlaces.back().Place, 150);
  ASSERT_EQ(s.Own.size(), 1u);
  EXPECT_EQ(s.Own[0].Place, 150);
  // The ranking leaves the league's name and the date unset, and the bulletin needs both. The date
  // is kept with the year first and shown as month, day and year, without the seconds.
  s.League = "WORDWAR", s.Date = "2027-01-03 20:15:00";
  LeagueBulletinTexts t = MakeLeagueBulletins(s);
  EXPECT_NE(t.Plain.find(" This board's callers\r\n"), std::string::npos);
  EXPECT_NE(t.Plain.find("Last updated on 01-03-2027 at 20:15"), std::string::npos);
  Standings back;
  // The JSON file has to carry the board's own rows as well as the top ones, since the member's
  // bulletin line is looked up from what was saved.
  ASSERT_TRUE(ReadLeagueJson(LeagueJson(s), back));
  EXPECT_EQ(back.Own, s.Own);
  EXPECT_EQ(back.BoardPlaces, s.BoardPlaces);
  EXPECT_EQ(back.Callers, 150);
}

TEST(LeagueData, JsonKeepsCodePage437Names) {
  // Byte 0x94 is an o with two dots in code page 437 and must come out as the UTF-8 pair c3 b6, as
  // JSON text has to be Unicode. The NO NAME row only fills an empty place and is left out, and
  // the separate date and time join into one ISO timestamp.
  std::string json = TopTenJson("Lexigrid Top Ten Scores", "01-03-2027", "20:15",
                                {{"Bj\x94rn", 900}, {"NO NAME", 0}});
  EXPECT_NE(json.find("\"caller\": \"Bj\xc3\xb6rn\""), std::string::npos);
  EXPECT_EQ(json.find("NO NAME"), std::string::npos);
  EXPECT_NE(json.find("\"updated\": \"2027-01-03T20:15:00\""), std::string::npos);
}

// Two boards in scratch directories, with packets carried by hand from one's outbound to the
// other's inbound, as the mailer would.
struct LeagueFixture : ::testing::Test {
  // Declared first because the two paths below are built from it, and members are initialised in
  // the order they are declared.
  ScratchDir Root;
  std::string Hub = Root.Path("hub"), Member = Root.Path("m1");
  KeyPair HubKey = MakeKeyPair(), MemberKey = MakeKeyPair();
  // Taken while the fixture is built, before a test changes directory, so it is the place to go
  // back to.
  std::filesystem::path Left = std::filesystem::current_path();

  void SetUp() override {
    // The inbounds must exist beforehand because Carry copies into them. The outbounds are left
    // for the send command to make.
    std::filesystem::create_directories(Hub + "/inb");
    std::filesystem::create_directories(Member + "/inb");
    // Each side holds its own secret and the other's public key: the hub's file names the member's
    // key on its MEMBER line and the member's file names the hub's as HUBKEY. With that, packets
    // can be checked in both directions.
    WriteKey(Hub + "/hub.key", HubKey);
    WriteKey(Member + "/m.key", MemberKey);
    Root.Put("hub/LEAGUE.CFG",
             "LEAGUE = WORDWAR\nADDRESS = 21:1/100\nNAME = The Hub\n"
             "HUB = 21:1/100\nOUTBOUND = " +
                 Hub + "/outb\nINBOUND = " + Hub + "/inb\nSECRET = hub.key\nMEMBER = 21:1/101 " +
                 MemberKey.Public + " Member One\n");
    std::string m = MemberConfig(HubKey.Public);
    m.replace(m.find("outb"), 4, Member + "/outb");
    // The search includes the equals sign so that it finds the value of INBOUND even if the
    // scratch path put in just before happens to contain the letters inb.
    m.replace(m.find("= inb"), 5, "= " + Member + "/inb");
    Root.Put("m1/LEAGUE.CFG", m);
    // One real score on each board, and a filler row that must not be sent on. The league
    // therefore has two callers, which the tests below count on.
    Root.Put("m1/tarnlx.BUL", "tarnlx.BLT\r\n 900 ,Ann Smith\r\n 0 ,NO NAME\r\n");
    Root.Put("hub/tarnlx.BUL", "tarnlx.BLT\r\n 700 ,Hubert\r\n");
  }
  // Needed because some tests stay in a board's directory to call functions that take no path. It
  // runs before Root is destroyed, so the scratch directory is no longer the current one by then.
  void TearDown() override { std::filesystem::current_path(Left); }

  static void WriteKey(const std::string& path, const KeyPair& key) {
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before its mode changes. The mode matters: a secret that others can read is refused as a
    // configuration fault.
    std::ofstream(path) << ToHex(key.Secret) << "\n";
    chmod(path.c_str(), 0600);
  }
  int Run(const std::string& dir, const std::string& command, std::string* err = nullptr) {
    // Each board's SECRET is a relative name and LeagueMain is given no directory, so the command
    // has to run from inside the board's own.
    std::filesystem::current_path(dir);
    std::ostringstream out, e;
    int status = LeagueMain({command}, out, e);
    if (err) *err = e.str();
    std::filesystem::current_path(Left);
    return status;
  }
  // What the mailer does: each file the flow file names goes to the other's inbound.
  void Carry(const std::string& from, const std::string& flow, const std::string& to) {
    std::ifstream in(from + "/outb/" + flow);
    for (std::string line; std::getline(in, line);) {
      // Drops the ^ in front of the path. In a flow file that mark asks for the file to be deleted
      // once sent, which is why the original is removed after the copy.
      std::string path = line.substr(1);
      std::filesystem::copy_file(path,
                                 to + "/inb/" + std::filesystem::path(path).filename().string());
      std::filesystem::remove(path);
    }
    // Without this the next Carry would read the same lines again and fail on files that are
    // already gone.
    std::filesystem::remove(from + "/outb/" + flow);
  }
};

TEST_F(LeagueFixture, ScoresGoUpAndStandingsComeBack) {
  ASSERT_EQ(Run(Member, "send"), LeagueOk);
  // The flow file is named for the receiver in hex: 00010064 is net 1, node 100, the hub, and
  // 00010065 on the way back is node 101, the member.
  Carry(Member, "00010064.flo", Hub);
  ASSERT_EQ(Run(Hub, "toss"), LeagueOk);
  // A packet that was taken must leave the inbound, or the next toss would meet it again and
  // refuse it as repeated.
  EXPECT_TRUE(std::filesystem::is_empty(Hub + "/inb"));
  EXPECT_NE(ReadAll(Hub + "/LEAGUE.TXT").find("Ann Smith at Member One"), std::string::npos);
  ASSERT_EQ(Run(Hub, "send"), LeagueOk);
  Carry(Hub, "00010065.flo", Member);
  ASSERT_EQ(Run(Member, "toss"), LeagueOk);
  std::string bulletin = ReadAll(Member + "/LEAGUE.TXT");
  EXPECT_NE(bulletin.find("1. Ann Smith at Member One"), std::string::npos);
  EXPECT_NE(bulletin.find("2. Hubert at The Hub"), std::string::npos);
  // LeagueLine takes only the caller's name and reads the standings of the current directory.
  // TearDown goes back afterwards.
  std::filesystem::current_path(Member);
  // The name is matched without regard to case, since the bulletin spells it Ann Smith.
  EXPECT_EQ(LeagueLine("ANN SMITH"),
            "In the WORDWAR league you are number 1 of 2, as of " + ShortDate(LeagueDateNow()));
  EXPECT_EQ(LeagueLine("Nobody"),
            "In the WORDWAR league you have no place yet, as of " + ShortDate(LeagueDateNow()));
}

TEST_F(LeagueFixture, EveryRefusalLeavesTheStandingsAsTheyWere) {
  // One good packet goes through first, so the hub has a sequence number on record for this member
  // and standings that a bad packet could spoil.
  ASSERT_EQ(Run(Member, "send"), LeagueOk);
  Carry(Member, "00010064.flo", Hub);
  ASSERT_EQ(Run(Hub, "toss"), LeagueOk);
  std::string good = ReadAll(Hub + "/LEAGUE.DAT");
  LeaguePacket p = ScoresPacket();
  p.Sequence = 1;  // below the one taken
  KeyPair stranger = MakeKeyPair();
  struct Case {
    std::string Why, Bytes, Reason;
  };
  auto signedBy = [](const LeaguePacket& q, const KeyPair& k) {
    return SignPacket(PacketBody(q), k.Secret);
  };
  LeaguePacket newer = p, other = p, stranger_from = p, elsewhere = p;
  // Far above the number already taken, so a refusal of these packets cannot be put down to an old
  // sequence. They share the number, and a refused packet that was recorded after all would show
  // as a change under heard.
  newer.Sequence = other.Sequence = stranger_from.Sequence = elsewhere.Sequence = 4000000000;
  other.League = "OTHER";
  ParseAddress("21:1/999", stranger_from.From);
  ParseAddress("21:1/102", elsewhere.To);
  // Half of it ends in the middle of a line, while a cut just before the first ENTRY ends cleanly
  // at a line end. The second looks complete as text and only the missing signature betrays it,
  // hence the two different reasons.
  std::string whole = signedBy(newer, MemberKey);
  std::vector<Case> cases = {
      {"older", signedBy(p, MemberKey), "sequence 1 is older"},
      {"wrong key", signedBy(newer, stranger),
       "bad signature: not signed with the key of 21:1/101"},
      {"not a member", signedBy(stranger_from, stranger), "unknown sender 21:1/999"},
      {"another league", signedBy(other, MemberKey), "another league (OTHER)"},
      {"elsewhere", signedBy(elsewhere, MemberKey), "addressed to 21:1/102"},
      {"cut short", whole.substr(0, whole.size() / 2), "truncated (no line end)"},
      {"cut at a line", whole.substr(0, whole.find("ENTRY")), "truncated or unsigned"},
  };
  for (const Case& c : cases) {
    // The name starts with the league's name in small letters, which is how a toss picks out its
    // own packets. The case's index makes each name different, so files moved to bad do not
    // collide.
    std::string name = "wordwar-21-1-101-0-" + std::to_string(&c - &cases[0]) + ".lxl";
    Root.Put("hub/inb/" + name, c.Bytes);
    std::string err;
    EXPECT_EQ(Run(Hub, "toss", &err), LeagueRefused) << c.Why;
    EXPECT_NE(err.find(c.Reason), std::string::npos) << c.Why << ": " << err;
    EXPECT_TRUE(std::filesystem::exists(Hub + "/bad/" + name)) << c.Why;
    EXPECT_FALSE(std::filesystem::exists(Hub + "/inb/" + name)) << c.Why;
    // Only the heard part is compared, which leaves the rest of the file free to change with a
    // refusal.
    EXPECT_EQ(nlohmann::json::parse(ReadAll(Hub + "/LEAGUE.DAT"))["heard"],
              nlohmann::json::parse(good)["heard"])
        << c.Why;
  }
  std::string log = ReadAll(Hub + "/LEAGUE.LOG");
  // One line for each refusal, and none for the good send and toss that came before.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), long(cases.size()));
  std::ostringstream out, err;
  std::filesystem::current_path(Hub);
  LeagueStatus(out, err);
  EXPECT_NE(out.str().find("Refused packets: 7"), std::string::npos) << out.str();
  // Another league's packet, named as its own, is not this league's to judge.
  Root.Put("hub/inb/otherleague-21-1-101-0-5.lxl", signedBy(other, MemberKey));
  // The same bytes were refused and moved above when the file name began with wordwar. Under the
  // other name the toss neither reports them nor touches the file, so several leagues can share an
  // inbound.
  EXPECT_EQ(Run(Hub, "toss"), LeagueOk);
  EXPECT_TRUE(std::filesystem::exists(Hub + "/inb/otherleague-21-1-101-0-5.lxl"));
}

TEST_F(LeagueFixture, MissedRoundsAreTakenInOrder) {
  ASSERT_EQ(Run(Hub, "send"), LeagueOk);
  // The score changes between rounds, so the standings the member ends up with tell which round
  // was applied last.
  Root.Put("hub/tarnlx.BUL", "tarnlx.BLT\r\n 800 ,Hubert\r\n");
  ASSERT_EQ(Run(Hub, "send"), LeagueOk);
  Root.Put("hub/tarnlx.BUL", "tarnlx.BLT\r\n 950 ,Hubert\r\n");
  ASSERT_EQ(Run(Hub, "send"), LeagueOk);
  // The three sends add to one flow file, so a single trip brings all three packets.
  Carry(Hub, "00010065.flo", Member);
  ASSERT_EQ(Run(Member, "toss"), LeagueOk);  // three rounds at once, none refused
  Standings s;
  ASSERT_TRUE(ReadLeagueJson(ReadAll(Member + "/LEAGUE.JSON"), s));
  ASSERT_EQ(s.Top.size(), 1u);
  // The newest round has to be the one that stands. Had it been tossed first, the older two would
  // have been refused by their sequence numbers and the toss would not have returned LeagueOk.
  EXPECT_EQ(s.Top[0].Points, 950);
}

TEST_F(LeagueFixture, WhatADeadRunLeftIsSweptAndItsPacketsStillTaken) {
  // Forks a child that ends at once, which gives the number of a process known to have ended.
  // _exit keeps the child from running the test program's own exit work.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  // Until it is waited for, an ended child still holds its process number and would look alive to
  // a check by number.
  waitpid(gone, nullptr, 0);
  const std::string json = TemporaryName("LEAGUE.JSON", gone, 1),
                    sent = TemporaryName("wordwar-21-1-101-0-to-21-1-100-0-7.lxl", gone, 1);
  Root.Put("m1/" + json, "half");
  Root.Put("m1/leagueout/" + sent, "half");
  ASSERT_EQ(Run(Member, "send"), LeagueOk);
  EXPECT_FALSE(std::filesystem::exists(Member + "/" + json));
  EXPECT_FALSE(std::filesystem::exists(Member + "/leagueout/" + sent));
  // A toss that died after it saved what it took, before the packets went: they are refused as
  // repeated, and the standings stay as they were.
  Carry(Member, "00010064.flo", Hub);
  // The inbound holds just this one packet, so the first entry is the right one. Its bytes are
  // copied now because a successful toss removes the file.
  std::string packet = std::filesystem::directory_iterator(Hub + "/inb")->path().string();
  std::string bytes = ReadAll(packet);
  ASSERT_EQ(Run(Hub, "toss"), LeagueOk);
  std::string dat = ReadAll(Hub + "/LEAGUE.DAT");
  Root.Put("hub/inb/" + std::filesystem::path(packet).filename().string(), bytes);
  std::string err;
  EXPECT_EQ(Run(Hub, "toss", &err), LeagueRefused);
  EXPECT_NE(err.find("repeated"), std::string::npos) << err;
  EXPECT_EQ(nlohmann::json::parse(ReadAll(Hub + "/LEAGUE.DAT"))["heard"],
            nlohmann::json::parse(dat)["heard"]);
}

TEST_F(LeagueFixture, KeygenNeverOverwritesNorPrintsTheSecret) {
  std::ostringstream out, err;
  std::string file = Root.Path("new.key");
  ASSERT_EQ(LeagueKeygen(file, out, err), LeagueOk);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string secret = ReadAll(file);
  // Sixty-four hex digits and a line end, the public key and nothing more.
  EXPECT_EQ(out.str().size(), 65u);
  EXPECT_EQ(out.str().find(secret.substr(0, 64)), std::string::npos);
  // The secret takes 128 hex digits in the file. The public key worked out from it must equal what
  // was printed, which proves that the two belong together.
  EXPECT_EQ(PublicKeyOf(FromHex(secret.substr(0, 128))) + "\n", out.str());
  std::ostringstream out2, err2;
  // The second run meets the existing file. It must be refused with the old bytes intact, as a
  // replaced secret would no longer match the public key already given to the hub.
  EXPECT_EQ(LeagueKeygen(file, out2, err2), LeagueRefused);
  EXPECT_EQ(ReadAll(file), secret);
  EXPECT_EQ(out2.str(), "");
  // A secret others may read is a fault of the configuration.
  chmod((Member + "/m.key").c_str(), 0644);
  std::string e;
  EXPECT_EQ(Run(Member, "send", &e), LeagueBadConfig);
  EXPECT_NE(e.find("can be read by others"), std::string::npos);
}

}  // namespace
