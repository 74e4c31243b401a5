#include "support/utf8.hpp"

#include "support/cp437.hpp"

namespace {

// The controls the door sends for what they do, not for their glyphs.
bool ActedOn(uint8_t b) {
  return b == 0 || b == 7 || b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == 27;
}

// A whole character: kept when code page 437 has it as a printable code above ASCII.
void Finish(const Utf8Decoder& d, std::string& cp437) {
  bool valid = d.Code >= d.Least && d.Code <= 0x10FFFF && (d.Code < 0xD800 || d.Code > 0xDFFF);
  int code = valid ? UnicodeToCp437(d.Code) : -1;
  if (code >= 128) cp437 += char(code);
}

// The first byte of a character.
void Start(Utf8Decoder& d, uint8_t b, std::string& cp437) {
  if (b < 0x80) {
    cp437 += char(b);
  } else if (b >= 0xC2 && b <= 0xDF) {
    d = {char32_t(b & 0x1F), 0x80, 1};
  } else if (b >= 0xE0 && b <= 0xEF) {
    d = {char32_t(b & 0x0F), 0x800, 2};
  } else if (b >= 0xF0 && b <= 0xF4) {
    d = {char32_t(b & 0x07), 0x10000, 3};
  }  // a stray continuation byte, C0, C1 and F5 to FF begin nothing
}

}  // namespace

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += char(ch);
  } else if (ch < 0x800) {
    out += char(0xC0 | (ch >> 6));
    out += char(0x80 | (ch & 0x3F));
  } else {
    out += char(0xE0 | (ch >> 12));
    out += char(0x80 | ((ch >> 6) & 0x3F));
    out += char(0x80 | (ch & 0x3F));
  }
}

std::string Utf8FromCp437(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) {
    uint8_t b = uint8_t(ch);
    if ((b >= 0x20 && b < 0x7F) || ActedOn(b))
      out += ch;
    else
      AppendUtf8(out, Cp437ToUnicode[b]);
  }
  return out;
}

void Cp437FromUtf8(Utf8Decoder& d, std::string_view utf8, std::string& cp437) {
  for (char ch : utf8) {
    uint8_t b = uint8_t(ch);
    if (d.Missing == 0) {
      Start(d, b, cp437);
    } else if ((b & 0xC0) == 0x80) {
      d.Code = d.Code << 6 | (b & 0x3F);
      if (--d.Missing == 0) Finish(d, cp437);
    } else {
      d.Missing = 0;  // cut short: the character is dropped, the byte begins afresh
      Start(d, b, cp437);
    }
  }
}
