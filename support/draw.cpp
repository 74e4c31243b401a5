#include "support/draw.hpp"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support/cp437.hpp"
#include "support/utf8.hpp"

namespace {

// The door's rows 24 and 25: the status lines, always on the sysop's last two rows.
constexpr int StatusTop = ScreenRows - 2;
// On a terminal narrower than 80 columns the status rows keep their last columns (the minutes
// and the clock) after their first ones.
constexpr int StatusTail = 21;
constexpr uint8_t NoteAttribute = 0x1F;  // the small-terminal line: white on blue
// PC colours 0-7 (black, blue, green, cyan, red, magenta, brown, grey) as ANSI colour numbers.
constexpr int PcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// --- What the sysop's terminal shows of the door's 80 x 25 screen ---------------------------

// The door's column shown at a terminal column of a status row.
int StatusColumn(int col, int cols) {
  if (cols >= ScreenCols || cols < 2 * StatusTail) return col;
  return col < cols - StatusTail ? col : ScreenCols - (cols - col);
}

// The line that says the terminal is too small, as cells of the given width.
void PutNote(Shown& v, int width, int firstRow, int lastRow) {
  char text[96];
  snprintf(text, sizeof text, " %dx%d is smaller than 80x25: rows %d-%d of 25 shown", v.Cols,
           v.Rows, firstRow, lastRow);
  for (int col = 0; col < width; ++col) {
    uint8_t ch = col < int(strlen(text)) ? uint8_t(text[col]) : ' ';
    v.Cells[size_t(col)] = uint16_t(NoteAttribute << 8 | ch);
  }
}

// The lowest of the door's rows 1-23 that shows anything, or holds the cursor (0-based).
int LowestInUse(const TextScreen& s) {
  int lowest = s.CursorVisible && s.Row < StatusTop ? s.Row : 0;
  for (int row = StatusTop - 1; row > lowest; --row)
    for (int col = 0; col < ScreenCols; ++col) {
      uint8_t ch = ScreenCell(s, row, col) & 0xFF;
      if (ch != ' ' && ch != 0) return row;
    }
  return lowest;
}

// --- Drawing: the changed cells into one buffer, sent in one write -------------------------

struct Pen {
  int Row = -1, Col = -1;  // where the terminal's cursor is; -1 when not known
  int Attribute = -1;      // the rendition last set; -1 when not known
};

void AppendRendition(const Capabilities& caps, std::string& out, uint8_t attribute) {
  int fg = attribute & 15, bg = (attribute >> 4) & 7;
  out += caps.Sgr0;
  if (attribute & 0x80) out += caps.Blink;
  if (caps.Colours == Palette::None) {
    if (bg != 0) out += caps.Reverse;
    if (fg & 8) out += caps.Bold;
    return;
  }
  int fore = PcToAnsi[fg & 7];
  if (fg & 8) {
    if (caps.Colours == Palette::Sixteen)
      fore += 8;
    else
      out += caps.Bold;
  }
  out += Unpadded(tiparm(caps.SetForeground, fore));
  out += Unpadded(tiparm(caps.SetBackground, PcToAnsi[bg]));
}

void AppendMove(const Capabilities& caps, std::string& out, Pen& pen, int row, int col) {
  if (pen.Row == row && pen.Col == col) return;
  out += Unpadded(tiparm(caps.Cup.c_str(), row, col));
  pen.Row = row, pen.Col = col;
}

// Whether an unchanged cell is written anyway, as the shorter way to a changed one close after
// it on the same row than a cursor move.
bool Bridges(const Shown& from, const Shown& v, bool all, const Pen& pen, int row, int col) {
  constexpr int Reach = 4;
  size_t i = size_t(row * v.Cols + col);
  if (pen.Row != row || pen.Col != col || pen.Attribute != v.Cells[i] >> 8) return false;
  for (int k = col + 1; k < std::min(v.Cols, col + 1 + Reach); ++k) {
    size_t j = size_t(row * v.Cols + k);
    if (v.Cells[j] != (all ? uint16_t(0x0720) : from.Cells[j])) return true;
  }
  return false;
}

}  // namespace

std::string Unpadded(const char* s) {
  std::string out;
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return out;
  for (const char* p = s; *p; ++p) {
    const char* end = p[0] == '$' && p[1] == '<' ? strchr(p, '>') : nullptr;
    if (end) {
      p = end;
    } else {
      out += *p;
    }
  }
  return out;
}

Shown Layout(const TextScreen& s, int termRows, int termCols) {
  Shown v;
  v.Rows = termRows, v.Cols = termCols;
  int rows = std::min(termRows, ScreenRows), cols = std::min(termCols, ScreenCols);
  v.Cells.assign(size_t(termRows) * size_t(termCols), 0x0720);
  auto put = [&](int viewRow, int doorRow, bool status) {
    for (int col = 0; col < cols; ++col) {
      int from = status ? StatusColumn(col, termCols) : col;
      v.Cells[size_t(viewRow * termCols + col)] = ScreenCell(s, doorRow, from);
      if (s.CursorVisible && s.Row == doorRow && s.Col == from)
        v.CursorRow = viewRow, v.CursorCol = col;
    }
  };
  bool small = termRows < ScreenRows || termCols < ScreenCols;
  int statusRows = std::min(rows, 2), note = small && rows > 3 ? 1 : 0;
  int doorRows = std::max(0, rows - statusRows - note);
  int top = std::max(0, LowestInUse(s) + 1 - doorRows);  // the first door row shown
  if (s.Row < top && s.CursorVisible) top = s.Row;
  for (int i = 0; i < doorRows; ++i) put(note + i, top + i, false);
  for (int i = 0; i < statusRows; ++i)
    put(rows - statusRows + i, ScreenRows - statusRows + i, small);
  if (note) PutNote(v, cols, top + 1, top + doorRows);
  return v;
}

std::string Changes(const Capabilities& caps, const Shown& from, const Shown& v, bool all) {
  std::string out;
  Pen pen;
  if (all) {
    out += caps.Sgr0 + caps.Clear;
    pen.Attribute = 0x07;
  }
  for (int row = 0; row < v.Rows; ++row)
    for (int col = 0; col < v.Cols; ++col) {
      size_t i = size_t(row * v.Cols + col);
      uint16_t cell = v.Cells[i], before = all ? uint16_t(0x0720) : from.Cells[i];
      if (cell == before && !Bridges(from, v, all, pen, row, col)) continue;
      if (caps.LastCellScrolls && row == v.Rows - 1 && col == v.Cols - 1) continue;
      AppendMove(caps, out, pen, row, col);
      uint8_t attribute = uint8_t(cell >> 8);
      if (pen.Attribute != attribute) AppendRendition(caps, out, attribute);
      pen.Attribute = attribute;
      AppendUtf8(out, Cp437ToUnicode[cell & 0xFF]);
      if (++pen.Col >= v.Cols) pen.Row = pen.Col = -1;  // the margin: where it stands varies
    }
  bool wasShown = !all && from.CursorRow >= 0;
  if (v.CursorRow >= 0) {
    AppendMove(caps, out, pen, v.CursorRow, v.CursorCol);
    if (!wasShown) out += caps.Cnorm;
  } else if (wasShown || all) {
    out += caps.Civis;
  }
  return out;
}
