#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "pty_pair.hpp"
#include "support/cp437.hpp"
#include "support/port.hpp"
#include "test_clock.hpp"

namespace {

using namespace std::string_literals;

std::string Decoded(const std::vector<std::string>& chunks) {
  Utf8Decoder d;
  std::string out;
  for (const std::string& c : chunks) Cp437FromUtf8(d, c, out);
  return out;
}

bool ActedOn(int b) {
  return b == 0 || b == 7 || b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == 27;
}

// Every code out and back: the controls and ASCII as they are, the rest as its glyph, which comes
// back as the code; the glyphs of the control codes come back as nothing, never as a control.
TEST(Utf8, AllCodesOutAndBack) {
  for (int b = 0; b < 256; ++b) {
    std::string code(1, char(b));
    std::string out = Utf8FromCp437(code);
    if ((b >= 32 && b < 127) || ActedOn(b)) {
      EXPECT_EQ(out, code) << b;
      EXPECT_EQ(Decoded({out}), code) << b;
      continue;
    }
    ASSERT_GE(out.size(), 2u) << b;
    Utf8Decoder d;
    std::string back;
    Cp437FromUtf8(d, out, back);
    char32_t ch = 0;  // the character the bytes carry
    for (size_t i = 0; i < out.size(); ++i)
      ch = i == 0 ? char32_t(uint8_t(out[0]) & (out.size() == 2 ? 0x1F : 0x0F))
                  : ch << 6 | (uint8_t(out[i]) & 0x3F);
    EXPECT_EQ(ch, Cp437ToUnicode[b]) << b;
    EXPECT_EQ(back, b >= 128 ? code : "") << b;
  }
}

TEST(Utf8, KnownForms) {
  EXPECT_EQ(Utf8FromCp437("\xc9\xcd\xbb"), "\u2554\u2550\u2557");  // a frame's top
  EXPECT_EQ(Utf8FromCp437("\xdb\xb0\x18\x1a"), "\u2588\u2591\u2191\u2192");
  EXPECT_EQ(Utf8FromCp437("\x1b[1;37;40mA\r\n\f\a\b\t"s + '\0'),
            "\x1b[1;37;40mA\r\n\f\a\b\t"s + '\0');
  EXPECT_EQ(Utf8FromCp437("\xff"), "\u00a0");
}

struct InCase {
  const char* Name;
  std::vector<std::string> Chunks;
  std::string Cp437;
};

const std::vector<InCase> InCases = {
    {"ascii and escapes", {"ab\x1b[A\r\x7f"}, "ab\x1b[A\r\x7f"},
    {"two bytes", {"caf\u00e9!"}, "caf\x82!"},
    {"three bytes", {"\u2502x"}, "\xb3x"},
    {"split two", {"\xc3", "\xa9"}, "\x82"},
    {"split three over three reads", {"a\xe2", "\x95", "\x90z"}, "a\xcdz"},
    {"no code page 437 form", {"a\u20acb\u4e2dc\U0001F600d"}, "abcd"},
    {"glyph of a control code", {"\u266a\u25d8\u2022\u2302x"}, "x"},
    {"invalid bytes",
     {"a\xff"
      "b\xc0\x80"
      "c\x80"
      "d\xed\xa0\x80"
      "e\xf8"
      "f"},
     "abcdef"},
    {"overlong CR",
     {"\xe0\x80\x8d"
      "x"},
     "x"},
    {"cut short",
     {"\xe2\x95"
      "A",
      "\xc3", "B"},
     "AB"},
    {"beyond Unicode",
     {"\xf4\x90\x80\x80"
      "x"},
     "x"},
};

// The case's name in test listings, not its bytes.
void PrintTo(const InCase& c, std::ostream* os) {
  *os << c.Name;
}

class Utf8Input : public ::testing::TestWithParam<InCase> {};

TEST_P(Utf8Input, Cp437Bytes) {
  EXPECT_EQ(Decoded(GetParam().Chunks), GetParam().Cp437);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Input, ::testing::ValuesIn(InCases), [](const auto& info) {
  std::string n = info.param.Name;
  for (char& ch : n)
    if (!std::isalnum(uint8_t(ch))) ch = '_';
  return n;
});

// Through the port: the door's CP437 goes out as UTF-8 and the caller's UTF-8 comes in as
// CP437, with telnet on as well; off, the bytes are as they are.
TEST(Utf8Port, CodesBothWaysOnlyWhenOn) {
  TestClockInUse clock({.Day = TimeOfDay::Machine});  // the port's close lingers on it
  for (bool on : {true, false}) {
    PtyPair pty;
    setenv("TARNLX_COM1", pty.SlaveName.c_str(), 1);
    int16_t word = 0;
    PortOpen(1, word, 0, 0, 0, 3, 0);
    PortSetUtf8(on);
    PortSetTelnet(true);
    pty.Send("\u00e9\xe2");  // the last character split
    pty.Send("\x94\x80");
    std::string got;
    for (int i = 0; i < 100 && got.size() < (on ? 2u : 4u); ++i) {
      pollfd p{PortInputFd(), POLLIN, 0};
      poll(&p, 1, 20);
      while (PortCharReady()) got += char(PortReadChar());
    }
    EXPECT_EQ(got, on ? "\x82\xc4" : "\xc3\xa9\xe2\x94\x80");
    PortSendString("\xc4\xff");
    PortFlushOutput();
    std::string want = on ? "\u2500\u00a0" : "\xc4\xff\xff";
    EXPECT_EQ(pty.Receive(want.size(), 500), want);
    PortClose();
    unsetenv("TARNLX_COM1");
  }
}

}  // namespace
