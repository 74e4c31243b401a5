// The caller's output: colours and colour codes, the text on both screens, clearing, line ends,
// and the door's copy of the caller's screen.
#include <algorithm>
#include <cctype>

#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/display/internal.hpp"
#include "door/run.hpp"
#include "support/console.hpp"
#include "support/port.hpp"
#include "support/text.hpp"

using namespace display;

namespace {

// A caller's terminal has no status rows: its whole screen scrolls, so a full row 22 or 23 (a
// replayed screen's) does not scroll it.
TextScreen CallerTerminal() {
  TextScreen s;
  ScreenSetScrollRegion(s, true);
  return s;
}

TextScreen CallerCopy = CallerTerminal();  // see CallerScreenCopy

const std::string ResetSequence = EscChar + "[0m";

// The span colour of a colour-code character, or -1 for any other character.
int SpanColour(char c) {
  switch (c) {
    case '@':
      return 11;
    case '^':
      return 12;
    case '|':
      return 13;
    case '{':
      return 14;
    case '}':
      return 15;
    case '~':
      return 9;
    case '`':
      return 10;
    default:
      return -1;
  }
}

bool IsCode(char c) {
  return SpanColour(c) >= 0;
}

std::string Pieces(int16_t fore, int16_t back) {
  AnsiPieces p = AnsiColor(fore, back);
  return p.Fore + p.Back;
}

// Coloured text that starts with a colour sequence, made to blink: a bright colour keeps its
// sequence and gets a copy with intensity digit 5 after it; a dark one has its digit set to 5.
std::string BlinkRule(std::string piece, int colour) {
  if (colour > 7) {
    piece = piece.substr(0, 10) + piece;
    piece[12] = '5';
  } else {
    piece[2] = '5';
  }
  return piece;
}

std::string ApplyCase(std::string_view text, int16_t caseMode) {
  if (caseMode == 1) return UpperCase(text);
  std::string s(text);
  if (caseMode == -1)
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

bool StartsWith(std::string_view s, size_t at, std::string_view what) {
  return s.size() >= at + what.size() && s.substr(at, what.size()) == what;
}

// Removes the "*", "%", "%*" and "*%" prefixes of colour-code characters from the plain text.
void RemovePrefixes(std::string& plain) {
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain.size() >= i + 3 && (StartsWith(plain, i, "%*") || StartsWith(plain, i, "*%")) &&
        IsCode(plain[i + 2]))
      plain.erase(i, 2);
    if (plain.size() >= i + 2 && (plain[i] == '*' || plain[i] == '%') && IsCode(plain[i + 1]))
      plain.erase(i, 1);
  }
}

void EraseFirst(std::string& s, char c) {
  size_t at = s.find(c);
  if (at != std::string::npos) s.erase(at, 1);
}

// Turns the colour-code spans of Coloured into colour sequences, one span at a time, left to
// right; spans do not nest, since each one ends in the base colour.
void ApplySpans(PrintedText& t, int16_t fore, int16_t back, int16_t blink) {
  std::string& c = t.Coloured;
  size_t scan = 0;
  for (;;) {
    size_t p = std::string::npos, q = std::string::npos;
    for (size_t i = scan; i < c.size() && p == std::string::npos; ++i) {
      if (!IsCode(c[i])) continue;
      size_t twin = c.find(c[i], i + 1);
      if (twin != std::string::npos) p = i, q = twin;
    }
    if (p == std::string::npos) return;
    int s = SpanColour(c[p]);
    EraseFirst(t.Plain, c[p]);
    EraseFirst(t.Plain, c[p]);
    bool spanBlinks = false;
    size_t headEnd = p;
    if (p >= 2 && (StartsWith(c, p - 2, "%*") || StartsWith(c, p - 2, "*%"))) {
      headEnd = p - 2, spanBlinks = true, s -= 8;
    } else if (p >= 1 && c[p - 1] == '*') {
      headEnd = p - 1, s -= 8;
    } else if (p >= 1 && c[p - 1] == '%') {
      headEnd = p - 1, spanBlinks = true;
    }
    std::string mid = Pieces(int16_t(s), back) + c.substr(p + 1, q - p - 1);
    if (spanBlinks) mid = BlinkRule(mid, s);
    std::string tail = Pieces(fore, back) + c.substr(q + 1);
    if (blink) tail = BlinkRule(tail, fore);
    c = c.substr(0, headEnd) + ResetSequence + mid + ResetSequence + tail;
    scan = headEnd;
  }
}

// The caller's bytes into CallerCopy; a form feed is a terminal without ANSI clearing its screen.
void CopyCallerBytes(std::string_view bytes) {
  for (size_t feed; (feed = bytes.find('\f')) != std::string_view::npos;) {
    AnsiWrite(CallerCopy, bytes.substr(0, feed));
    CallerCopy = CallerTerminal();
    bytes.remove_prefix(feed + 1);
  }
  AnsiWrite(CallerCopy, bytes);
}

}  // namespace

void SendToCaller(std::string_view bytes) {
  CopyCallerBytes(bytes);
  PortSendString(bytes);
  PortRunCarrierEvent();
}

void ToCaller(std::string_view bytes) {
  if (Caller.LocalMode == 0)
    SendToCaller(bytes);
  else
    CopyCallerBytes(bytes);
}

const TextScreen& CallerScreenCopy() {
  return CallerCopy;
}

void SetLocalCursor(int row, int column) {
  ScreenSetCursor(ConsoleScreen(), row - 1, column - 1);
}

AnsiPieces AnsiColor(int16_t fore, int16_t back) {
  static const char* Fores[16] = {"[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;",
                                  "[0;33;", "[0;37;", "[1;30;", "[1;34;", "[1;32;", "[1;36;",
                                  "[1;31;", "[1;35;", "[1;33;", "[1;37;"};
  static const char* Backs[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};
  if (Caller.AnsiGraphics == 0) return {EscChar + "[1;37;", "40m"};
  return {EscChar + (fore >= 0 && fore < 16 ? Fores[fore] : "[1;37;"),
          back >= 0 && back < 8 ? Backs[back] : "40m"};
}

PrintedText ColourText(std::string_view text, int16_t fore, int16_t back, int16_t blink,
                       int16_t colourCodes) {
  PrintedText t{Pieces(fore, back) + std::string(text), std::string(text)};
  if (blink) t.Coloured = BlinkRule(t.Coloured, fore);
  if (colourCodes) {
    RemovePrefixes(t.Plain);
    ApplySpans(t, fore, back, blink);
  }
  return t;
}

void DoorPrint(std::string_view text, const PrintStyle& style) {
  const PrintStyle& p = style;
  CallerRecord& c = Caller;
  if (p.Row) c.CursorRow = p.Row;
  if (p.Column) c.CursorCol = p.Column;
  PrintedText t = ColourText(ApplyCase(text, p.CaseMode), p.Fore, p.Back, p.Blink, p.ColourCodes);
  c.CursorRow = std::clamp<int16_t>(c.CursorRow, 1, LastRow);
  c.CursorCol = std::clamp<int16_t>(c.CursorCol, 1, LastCol);
  if (p.Centre == 1 && t.Plain.size() <= 80)
    c.CursorCol = int16_t(std::max<int>(1, (80 - int(t.Plain.size())) / 2));
  std::string out = t.Plain;
  if (c.AnsiTerminal == -1)
    out = EscChar + "[" + std::to_string(c.CursorRow) + ";" + std::to_string(c.CursorCol) + "f" +
          (c.AnsiGraphics == -1 ? t.Coloured : t.Plain) + ResetSequence;
  if (c.LocalDisplay == -1) {
    SetLocalCursor(c.CursorRow, c.CursorCol);
    ConsoleWrite(out);
  }
  ToCaller(p.Bell ? out + "\a" : out);
  c.CursorCol = int16_t(std::min<size_t>(c.CursorCol + t.Plain.size(), LastCol));
  if (p.NewLine) DoorNewLines(1);
  ScreenSetAttribute(ConsoleScreen(), 0x0F);
}

void ClearArtForNotice() {
  if (Door.ArtOnScreen) DoorCls(0);
}

void DoorCls(int16_t back) {
  CallerRecord& c = Caller;
  Door.ArtOnScreen = false;
  c.CursorRow = 1, c.CursorCol = 1;
  if (back >= 32)
    back = 0;
  else if (back >= 8)
    back = int16_t(back % 8);
  // ECMA-48 terminals (xterm, PuTTY) leave the cursor where it was on a clear: home it.
  std::string sequence = Pieces(15, back) + EscChar + "[2J" + EscChar + "[H";
  ToCaller(c.AnsiTerminal == -1 ? sequence : "\f");
  if (c.LocalDisplay == -1) {
    SetLocalCursor(1, 1);
    if (c.AnsiTerminal == -1)
      ConsoleWrite(sequence + CrLf);
    else
      ScreenClearRegion(ConsoleScreen(), 0, 0, LastRow - 1, LastCol - 1, 0x07);
    StatusLine();
  }
}

void DoorNewLines(int16_t count) {
  CallerRecord& c = Caller;
  if (count < 1) return;
  for (int i = 0; i < count; ++i) {
    ToCaller(CrLf);
    if (c.LocalDisplay == -1) ConsoleWrite(CrLf);
    if (++c.CursorRow > LastRow) {
      c.CursorRow = LastRow;
      SendToCaller(CrLf);  // the caller's screen may be longer: one more to stay in step
    }
  }
  c.CursorCol = 1;
}
