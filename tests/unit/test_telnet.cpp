#include "support/telnet.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pty_pair.hpp"
#include "support/port.hpp"
#include "test_clock.hpp"

namespace {

using namespace std::string_literals;

const std::string Iac = "\xff", Will = "\xfb", Wont = "\xfc", Do = "\xfd", Dont = "\xfe",
                  Sb = "\xfa", Se = "\xf0";

struct FilterCase {
  const char* Name;
  std::vector<std::string> Chunks;  // as the reads bring them
  std::string Data;                 // what reaches the door
  std::string Replies;              // what the door answers
};

std::string Joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& p : parts) all += p;
  return all;
}

const std::vector<FilterCase> FilterCases = {
    {"plain bytes pass", {"ab\r\n\r", "\0"s + "c"}, "ab\r\n\r\0c"s, ""},
    {"IAC IAC is one 255",
     {"a" + Iac + Iac + "b"},
     "a\xff"
     "b",
     ""},
    {"IAC IAC split",
     {"a" + Iac, Iac + "b"},
     "a\xff"
     "b",
     ""},
    {"commands taken out",
     {"a" + Iac + "\xf1" + Iac + "\xf6" + Iac + "\xf4" + Iac +
      "\xf9"
      "b"},
     "ab",
     ""},
    {"data mark taken out",
     {"a" + Iac +
      "\xf2"
      "b"},
     "ab",
     ""},
    {"DO of an unknown option refused",
     {"a" + Iac + Do +
      "\x18"
      "b"},
     "ab",
     Iac + Wont + "\x18"},
    {"WILL refused", {Iac + Will + "\x1f"}, "", Iac + Dont + "\x1f"},
    {"request split over three reads", {"x" + Iac, Do, "\x27y"}, "xy", Iac + Wont + "\x27"},
    {"DO ECHO accepted once", {Iac + Do + "\x01", Iac + Do + "\x01"}, "", Iac + Will + "\x01"},
    {"WILL SGA accepted once", {Iac + Will + "\x03" + Iac + Will + "\x03"}, "", Iac + Do + "\x03"},
    {"DONT of an option off: no answer", {Iac + Dont + "\x01" + Iac + Dont + "\x18"}, "", ""},
    {"WONT of an option off: no answer", {Iac + Wont + "\x03"}, "", ""},
    {"DONT after DO: turned off, once",
     {Iac + Do + "\x00"s, Iac + Dont + "\0"s, Iac + Dont + "\0"s},
     "",
     Iac + Will + "\0"s + Iac + Wont + "\0"s},
    {"WONT after WILL",
     {Iac + Will + "\x00"s + Iac + Wont + "\0"s},
     "",
     Iac + Do + "\0"s + Iac + Dont + "\0"s},
    {"sub-negotiation taken out",
     {"a" + Iac + Sb + "\x1f\x00\x50\x00\x18"s + Iac + Se + "b"},
     "ab",
     ""},
    {"sub-negotiation split across reads",
     {"ab" + Iac, Sb + "\x18", "\x00VT100"s + Iac, Se + "cd"},
     "abcd",
     ""},
    {"IAC IAC inside a sub-negotiation",
     {Iac + Sb + "\x1f\x00"s + Iac + Iac + "\x00\x19"s + Iac + Se + "z"},
     "z",
     ""},
    {"IAC SE split", {Iac + Sb + "\x18\x00xterm"s + Iac, Se, "q"}, "q", ""},
    {"a command cuts a sub-negotiation short",
     {Iac + Sb + "\x18zz" + Iac + Do + "\x18k"},
     "k",
     Iac + Wont + "\x18"},
    {"CR NUL and CR LF pass for the reader",
     {"a\r", "\0"s, "b\r" + Iac + "\xf1\n"},
     "a\r\0b\r\n"s,
     ""},
};

// The case's name in test listings, not its bytes.
void PrintTo(const FilterCase& c, std::ostream* os) {
  *os << c.Name;
}

class TelnetFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TelnetFilter, DataAndReplies) {
  const FilterCase& c = GetParam();
  TelnetState t;
  std::string data, replies;
  for (const std::string& chunk : c.Chunks) TelnetFilterInput(t, chunk, data, replies);
  EXPECT_EQ(data, c.Data);
  EXPECT_EQ(replies, c.Replies);
  // The same bytes in one read give the same result.
  TelnetState whole;
  std::string data2, replies2;
  TelnetFilterInput(whole, Joined(c.Chunks), data2, replies2);
  EXPECT_EQ(data2, c.Data);
  EXPECT_EQ(replies2, c.Replies);
}

INSTANTIATE_TEST_SUITE_P(Cases, TelnetFilter, ::testing::ValuesIn(FilterCases),
                         [](const auto& info) {
                           std::string n = info.param.Name;
                           for (char& ch : n)
                             if (!std::isalnum(uint8_t(ch))) ch = '_';
                           return n;
                         });

// A NEW-ENVIRON sub-negotiation (IS, then VAR name VALUE pairs) with a body of `length` bytes, a
// 255 doubled in it, then the caller's key.
std::string LongEnviron(size_t length) {
  std::string body = "\x00"s + "\x00USER\x01"s;
  body += Iac + Iac;
  while (body.size() < length) body += "\x03LANG\x01"s + "en_GB.UTF-8\x00"s;
  return Iac + Sb + "\x27" + body.substr(0, length) + Iac + Se + "7\r";
}

struct LongSubCase {
  size_t Length;  // of the sub-negotiation's body
  size_t Chunk;   // bytes a read brings
};

// However long a sub-negotiation is, and however the reads cut it, none of it reaches the door,
// and the caller's key after its IAC SE does.
TEST(TelnetFilterLong, SubNegotiationIsDroppedWholeUpToItsEnd) {
  const LongSubCase cases[] = {{600, 600 + 8}, {600, 1},      {600, 511},      {513, 7},
                               {4096, 100},    {70000, 4096}, {1 << 20, 65536}};
  for (const LongSubCase& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.Length) + ", reads of " + std::to_string(c.Chunk));
    const std::string line = LongEnviron(c.Length);
    TelnetState t;
    std::string data, replies;
    for (size_t at = 0; at < line.size(); at += c.Chunk)
      TelnetFilterInput(t, std::string_view(line).substr(at, c.Chunk), data, replies);
    EXPECT_EQ(data, "7\r");
    EXPECT_EQ(replies, "");
    EXPECT_EQ(t.At, TelnetState::Data);
  }
}

TEST(TelnetOutput, DoublesOnly255) {
  EXPECT_EQ(TelnetEscapeOutput("a\xff"
                               "b\xff\xff"),
            "a\xff\xff"
            "b\xff\xff\xff\xff");
  std::string all;
  for (int b = 0; b < 255; ++b) all += char(b);
  EXPECT_EQ(TelnetEscapeOutput(all), all);
}

// Through the port: the answers go back on the line, the data reaches the reader, the door's
// 255 goes out doubled; without telnet the bytes pass as they are.
TEST(TelnetPort, FiltersBothWaysOnlyWhenOn) {
  TestClockInUse clock({.Day = TimeOfDay::Machine});  // the port's close lingers on it
  for (bool on : {true, false}) {
    PtyPair pty;
    setenv("TARNLX_COM1", pty.SlaveName.c_str(), 1);
    int16_t word = 0;
    PortOpen(1, word, 0, 0, 0, 3, 0);
    PortSetTelnet(on);
    const std::string typed = "a" + Iac + Do +
                              "\x18"
                              "b" +
                              Iac + Iac;
    pty.Send(typed);
    std::string got;
    for (int i = 0; i < 100 && got.size() < (on ? 3u : typed.size()); ++i) {
      pollfd p{PortInputFd(), POLLIN, 0};
      poll(&p, 1, 20);
      while (PortCharReady()) got += char(PortReadChar());
    }
    EXPECT_EQ(got, on ? "ab\xff" : typed);
    PortSendString("n\xff");
    PortFlushOutput();
    std::string want = on ? Iac + Wont + "\x18" + "n\xff\xff" : "n\xff";
    EXPECT_EQ(pty.Receive(want.size(), 500), want);
    PortClose();
    unsetenv("TARNLX_COM1");
  }
}

// A caller who floods requests and reads nothing: the answers waiting for the line stay bounded,
// and each one that goes is whole.
TEST(TelnetPort, AnswersWaitingForACallerWhoNeverReadsAreBounded) {
  TestClockInUse clock({.Day = TimeOfDay::Machine});  // the port's close lingers on it
  PtyPair pty;
  setenv("TARNLX_COM1", pty.SlaveName.c_str(), 1);
  int16_t word = 0;
  PortOpen(1, word, 0, 0, 0, 3, 0);
  PortSetTelnet(true);
  std::string flood;
  for (int i = 0; i < 200000; ++i) flood += Iac + Do + "\x18";
  for (std::string_view rest = flood; !rest.empty();) {
    ssize_t n = write(pty.Master, rest.data(), std::min<size_t>(rest.size(), 3000));
    if (n > 0) rest.remove_prefix(size_t(n));
    PortCharReady();  // the door reads, and its answers pile up
  }
  PortCharReady();
  std::string got;
  std::thread reader([&] { got = pty.Drain(100, 5000); });
  PortSendString("x");
  PortFlushOutput();
  reader.join();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), 'x');
  EXPECT_LT(got.size(), flood.size() / 4) << "every answer was kept";
  std::string answers = got.substr(0, got.size() - 1);
  ASSERT_EQ(answers.size() % 3, 0u);
  for (size_t i = 0; i < answers.size(); i += 3)
    ASSERT_EQ(answers.substr(i, 3), Iac + Wont + "\x18");
  PortClose();
  unsetenv("TARNLX_COM1");
}

}  // namespace
