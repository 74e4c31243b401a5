/*
 * Checks the code page 437 table, its reverse lookup and the 8x8 font. The reverse lookup can
 * exist because codes 1 to 255 have distinct characters; code 0 is handled apart, since it shows
 * as a space and the space belongs to code 32. The font tests read eight row bytes per code, where
 * row 7 is the bottom and bit 0 the right column.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

#include "support/cp437.hpp"
#include "support/font8x8.hpp"

namespace {

TEST(Cp437, CodesOneTo255ShowDistinctNonNullGlyphs) {
  std::set<char32_t> seen;
  // Starts at 1 because code 0 shows the same space as code 32 and would count as a repeat.
  for (int code = 1; code < 256; ++code) {
    EXPECT_NE(Cp437ToUnicode[code], U'\0') << "code " << code;
    EXPECT_TRUE(seen.insert(Cp437ToUnicode[code]).second) << "code " << code << " repeats a glyph";
  }
}

TEST(Cp437, PrintableAsciiIsItself) {
  for (int code = 32; code < 127; ++code) EXPECT_EQ(Cp437ToUnicode[code], char32_t(code));
}

TEST(Cp437, KnownCodes) {
  struct Case {
    int code;
    char32_t ch;
  };
  const Case cases[] = {
      {0x00, U'\x0020'}, {0x01, U'\x263A'}, {0x0A, U'\x25D9'}, {0x1E, U'\x25B2'}, {0x1F, U'\x25BC'},
      {0x7F, U'\x2302'}, {0x80, U'\x00C7'}, {0x81, U'\x00FC'}, {0x9C, U'\x00A3'}, {0xB0, U'\x2591'},
      {0xB3, U'\x2502'}, {0xC4, U'\x2500'}, {0xC9, U'\x2554'}, {0xDB, U'\x2588'}, {0xE1, U'\x00DF'},
      {0xF8, U'\x00B0'}, {0xFE, U'\x25A0'}, {0xFF, U'\x00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode[c.code], c.ch) << "code " << c.code;
  }
}

TEST(Cp437, UnicodeToCp437InvertsTheTable) {
  for (int code = 1; code < 256; ++code) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode[code]), code);
  }
  EXPECT_EQ(UnicodeToCp437(U'\0'), 0);
  EXPECT_EQ(UnicodeToCp437(U' '), 32);
}

TEST(Cp437, UnicodeToCp437RejectsCharactersOutsideTheSet) {
  // A line feed is not a glyph: code 10 shows as ◙.
  for (char32_t ch : {U'\x20AC', U'\x4E00', U'\x000A', U'\x001B', U'\x007F', U'\xFFFD'}) {
    EXPECT_EQ(UnicodeToCp437(ch), -1) << std::hex << uint32_t(ch);
  }
  // Across all of Unicode, only the 256 characters of the set are found, each at its own code.
  int found = 0;
  for (char32_t ch = 0; ch <= 0x10FFFF; ++ch) {
    const int code = UnicodeToCp437(ch);
    if (code < 0) continue;
    ++found;
    // Stops the test before the code is used as an index into the 256-entry table below.
    ASSERT_LT(code, 256);
    // U+0000 gives code 0, whose table entry is a space, so the way back does not hold for it.
    if (ch != 0) {
      ASSERT_EQ(Cp437ToUnicode[code], ch);
    }
  }
  // Codes 1 to 255 give 255 characters, and U+0000 is the last one.
  EXPECT_EQ(found, 256);
}

bool Blank(int code) {
  for (uint8_t row : Font8x8[code]) {
    if (row != 0) return false;
  }
  return true;
}

TEST(Font8x8, OnlyPrintableCodesHaveGlyphs) {
  for (int code = 0; code < 128; ++code) {
    // Compared both ways: codes up to 32 and 127 must be empty, and the others must light at least
    // one pixel.
    EXPECT_EQ(Blank(code), code <= 32 || code == 127) << "code " << code;
  }
}

TEST(Font8x8, PrintableGlyphsAreDistinct) {
  std::set<std::array<uint8_t, 8>> seen;
  for (int code = 33; code < 127; ++code) {
    std::array<uint8_t, 8> glyph;
    std::memcpy(glyph.data(), Font8x8[code], 8);
    EXPECT_TRUE(seen.insert(glyph).second) << "'" << char(code) << "' repeats a glyph";
  }
}

// Block letters are set side by side, so the right column must stay clear, and only descenders
// may use the bottom row.
TEST(Font8x8, GlyphsKeepToTheirCell) {
  const std::string bottomRow = "gjpqy,;_";
  for (int code = 33; code < 127; ++code) {
    bool usesBottom = Font8x8[code][7] != 0;
    // Also compared both ways: 'g' has to reach row 7, and 'a' has to leave it empty.
    EXPECT_EQ(usesBottom, bottomRow.find(char(code)) != std::string::npos)
        << "'" << char(code) << "'";
    for (uint8_t row : Font8x8[code]) EXPECT_EQ(row & 1, 0) << "'" << char(code) << "'";
  }
}

}  // namespace
