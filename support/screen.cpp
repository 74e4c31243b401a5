/*
 * Plays a stream of output bytes into a grid of character cells held in memory. AnsiWrite hands
 * each byte to Feed, which picks by parser state between plain text and an escape sequence; a
 * finished sequence goes to Dispatch, which moves the cursor, erases or changes colours. The
 * parser state lives in the screen itself, so a sequence may be split between two AnsiWrite calls.
 * Colours are kept as separate settings and folded into an attribute byte when cells are written
 * or cleared.
 */
#include "support/screen.hpp"

#include <algorithm>

namespace {

constexpr uint8_t Blank = ' ';
// Capping each parameter keeps the digit arithmetic and the later cursor sums far from integer
// overflow.
constexpr int MaxParamValue = 9999;
// ANSI colour numbers 0-7 in PC order: black, blue, green, cyan, red, magenta, brown, grey.
constexpr uint8_t AnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int Clamp(int v, int lo, int hi) {
  return std::min(std::max(v, lo), hi);
}

// A missing or zero count means one.
int CountOf(const AnsiParser& p, int i) {
  // An index past the parameters given reads as 0 and so becomes 1: "ESC[5H" means row 5, column
  // 1.
  int v = i < p.Count ? p.Params[i] : 0;
  return v == 0 ? 1 : v;
}

void ScrollRegionUp(TextScreen& s) {
  auto* first = s.Cells.data() + s.ScrollTop * ScreenCols;
  auto* last = s.Cells.data() + (s.ScrollBottom + 1) * ScreenCols;
  // A forward copy is right here because the destination starts before the source. With a region
  // of rows 0-22, rows 1-22 move to 0-21 and row 22 is blanked in the current colours.
  std::copy(first + ScreenCols, last, first);
  std::fill(last - ScreenCols, last, uint16_t(ScreenAttribute(s) << 8 | Blank));
}

void SelectGraphicRendition(TextScreen& s, const AnsiParser& p) {
  // At least one pass, so that a bare "ESC[m" acts as parameter 0 and resets everything.
  int count = std::max(p.Count, 1);
  for (int i = 0; i < count; ++i) {
    int v = i < p.Count ? p.Params[i] : 0;
    if (v == 0) {
      s.Fg = 7, s.Bg = 0;
      s.Bold = s.Blink = s.Reverse = s.Conceal = false;
    } else if (v == 1) {
      s.Bold = true;
    } else if (v == 5) {
      s.Blink = true;
    } else if (v == 7) {
      s.Reverse = true;
    } else if (v == 8) {
      s.Conceal = true;
    } else if (v >= 30 && v <= 37) {
      s.Fg = AnsiToPc[v - 30];
    } else if (v >= 40 && v <= 47) {
      s.Bg = AnsiToPc[v - 40];
    }
  }
}

// Runs a complete control sequence ended by final byte f.
void Dispatch(TextScreen& s, uint8_t f) {
  const AnsiParser& p = s.Parser;
  switch (f) {
    case 'H':
    case 'f':
      ScreenSetCursor(s, CountOf(p, 0) - 1, CountOf(p, 1) - 1);
      break;
    case 'A':
      s.Row = Clamp(s.Row - CountOf(p, 0), 0, ScreenRows - 1);
      break;
    case 'B':
      s.Row = Clamp(s.Row + CountOf(p, 0), 0, ScreenRows - 1);
      break;
    case 'C':
      s.Col = Clamp(s.Col + CountOf(p, 0), 0, ScreenCols - 1);
      break;
    case 'D':
      s.Col = Clamp(s.Col - CountOf(p, 0), 0, ScreenCols - 1);
      break;
    case 's':
      s.SavedRow = s.Row, s.SavedCol = s.Col;
      break;
    case 'u':
      s.Row = s.SavedRow, s.Col = s.SavedCol;
      break;
    case 'J':
      // Clearing also homes the cursor; other parameters of J do nothing.
      if (p.Count >= 1 && p.Params[0] == 2) {
        ScreenClearRegion(s, 0, 0, ScreenRows - 1, ScreenCols - 1, ScreenAttribute(s));
        s.Row = s.Col = 0;
      }
      break;
    case 'K':
      if (p.Count == 0 || p.Params[0] == 0)
        ScreenClearRegion(s, s.Row, s.Col, s.Row, ScreenCols - 1, ScreenAttribute(s));
      break;
    case 'm':
      SelectGraphicRendition(s, p);
      break;
    default:
      break;
  }
}

// Resets the whole parser, so no parameter or flag of an earlier sequence leaks into this one.
// Length 1 counts the ESC itself.
void StartSequence(AnsiParser& p) {
  p = AnsiParser{};
  p.State = AnsiParser::Escape;
  p.Length = 1;
}

// Plain bytes and the controls the driver acts on outside sequences.
void WriteText(TextScreen& s, uint8_t b) {
  switch (b) {
    case 0:
    case 7:
      break;
    case 8:
      if (s.Col > 0) --s.Col;
      break;
    case 9:
      // Moves to the next multiple of 8 without writing cells: column 5 goes to 8, 8 to 16. From
      // 72 on the result is held at 79, so a tab never wraps.
      s.Col = std::min((s.Col / 8 + 1) * 8, ScreenCols - 1);
      break;
    case 10:
      ScreenLineFeed(s);
      break;
    case 13:
      s.Col = 0;
      break;
    case 27:
      StartSequence(s.Parser);
      break;
    default:
      ScreenPutChar(s, b);
      break;
  }
}

// One byte inside "ESC [ ...": returns false when the byte cannot continue the sequence, which
// then is dropped and the byte read afresh.
bool FeedCsi(TextScreen& s, uint8_t b) {
  AnsiParser& p = s.Parser;
  // Counted ahead of the quote test, so an unclosed quote cannot swallow output for ever.
  if (++p.Length > AnsiParser::MaxLength) return false;
  if (p.InQuote) {
    if (b == '"') p.InQuote = false;
    return true;
  }
  if (b >= '0' && b <= '9') {
    if (p.Count == 0) p.Count = 1;
    if (p.Count <= AnsiParser::MaxParams) {
      int& v = p.Params[p.Count - 1];
      v = std::min(v * 10 + (b - '0'), MaxParamValue);
    }
  } else if (b == ';') {
    if (p.Count == 0) p.Count = 1;  // "ESC[;5H": the first number is missing
    // Count may reach MaxParams + 1, which marks surplus parameters: their digits are then skipped
    // instead of altering the sixteenth.
    if (p.Count <= AnsiParser::MaxParams) ++p.Count;
  } else if (b == '"') {
    p.InQuote = true;
  } else if (b >= 0x3C && b <= 0x3F) {
    p.Private = true;
  } else if (b >= 0x20 && b <= 0x2F) {
    // intermediate bytes: no sequence we act on has them
  } else if (b >= 0x40 && b <= 0x7E) {
    // Takes the surplus mark off again, since Dispatch and its helpers index Params by Count.
    p.Count = std::min(p.Count, AnsiParser::MaxParams);
    p.State = AnsiParser::Text;
    if (!p.Private) Dispatch(s, b);
  } else {
    return false;
  }
  return true;
}

void Feed(TextScreen& s, uint8_t b) {
  AnsiParser& p = s.Parser;
  if (p.State == AnsiParser::Text) {
    WriteText(s, b);
  } else if (p.State == AnsiParser::Escape) {
    if (b == '[') {
      p.State = AnsiParser::Csi;
      p.Length = 2;
    } else if (b == 27) {
      StartSequence(p);
    } else {
      // An ESC followed by anything but "[" or another ESC is swallowed together with that byte.
      p.State = AnsiParser::Text;
    }
  } else if (!FeedCsi(s, b)) {
    // The reset comes first, because WriteText may start a new sequence when the refused byte is
    // an ESC.
    p = AnsiParser{};
    WriteText(s, b);
  }
}

}  // namespace

uint8_t ScreenAttribute(const TextScreen& s) {
  // Reverse swaps just the three-bit colours; bold and blink stay where they are. Bold with Fg 4
  // and Bg 1 gives 4 + 8 + 0x10 = 0x1C.
  uint8_t fg = s.Reverse ? s.Bg : s.Fg;
  uint8_t bg = s.Reverse ? s.Fg : s.Bg;
  if (s.Conceal) fg = bg;
  return uint8_t(fg | (s.Bold ? 8 : 0) | bg << 4 | (s.Blink ? 0x80 : 0));
}

void ScreenSetAttribute(TextScreen& s, uint8_t a) {
  s.Fg = a & 7;
  s.Bold = a & 8;
  s.Bg = (a >> 4) & 7;
  s.Blink = a & 0x80;
  // With these two off, ScreenAttribute gives back exactly the byte set here.
  s.Reverse = s.Conceal = false;
}

void AnsiWrite(TextScreen& s, std::string_view bytes) {
  for (char c : bytes) Feed(s, uint8_t(c));
}

void ScreenPutCell(TextScreen& s, int row, int col, uint8_t ch, uint8_t attribute) {
  if (row < 0 || row >= ScreenRows || col < 0 || col >= ScreenCols) return;
  s.Cells[row * ScreenCols + col] = uint16_t(attribute << 8 | ch);
}

uint16_t ScreenCell(const TextScreen& s, int row, int col) {
  return s.Cells[Clamp(row, 0, ScreenRows - 1) * ScreenCols + Clamp(col, 0, ScreenCols - 1)];
}

void ScreenSetCursor(TextScreen& s, int row, int col) {
  s.Row = Clamp(row, 0, ScreenRows - 1);
  s.Col = Clamp(col, 0, ScreenCols - 1);
}

void ScreenClearRegion(TextScreen& s, int top, int left, int bottom, int right, uint8_t attribute) {
  top = Clamp(top, 0, ScreenRows - 1), bottom = Clamp(bottom, 0, ScreenRows - 1);
  left = Clamp(left, 0, ScreenCols - 1), right = Clamp(right, 0, ScreenCols - 1);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      s.Cells[r * ScreenCols + c] = uint16_t(attribute << 8 | Blank);
}

void ScreenSetScrollRegion(TextScreen& s, bool wholeScreen) {
  s.ScrollTop = 0;
  s.ScrollBottom = wholeScreen ? ScreenRows - 1 : ScreenRows - 3;
}

void ScreenLineFeed(TextScreen& s) {
  // Scrolls just when the cursor is on the region's last row. Below the region it steps down and
  // stops at the screen's last row, so rows there never scroll.
  if (s.Row == s.ScrollBottom)
    ScrollRegionUp(s);
  else if (s.Row < ScreenRows - 1)
    ++s.Row;
}

void ScreenPutChar(TextScreen& s, uint8_t ch) {
  ScreenPutCell(s, s.Row, s.Col, ch, ScreenAttribute(s));
  // Wraps as soon as the last column is written, so Col never rests at 80; on the region's bottom
  // row this scrolls at once.
  if (++s.Col == ScreenCols) {
    s.Col = 0;
    ScreenLineFeed(s);
  }
}

std::string ScreenRowText(const TextScreen& s, int row) {
  std::string text(ScreenCols, ' ');
  for (int c = 0; c < ScreenCols; ++c) text[c] = char(ScreenCell(s, row, c) & 0xFF);
  return text;
}
