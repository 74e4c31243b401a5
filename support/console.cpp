#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include "support/console.hpp"

#include <langinfo.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "support/cp437.hpp"
#include "support/font8x8.hpp"
#include "support/signals.hpp"
#include "support/utf8.hpp"

namespace {

constexpr uint8_t FullBlock = 219;  // the fill of block letters given none

constexpr int EscDelayMs = 25;  // a lone Esc is known this long after it arrives
constexpr size_t MaxQueuedKeys = 64;
// PC colours 0-7 (black, blue, green, cyan, red, magenta, brown, grey) as curses colours.
constexpr short PcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class Palette { None, Eight, Sixteen };

struct Console {
  TextScreen Screen;
  bool HasTerminal = false;
  SCREEN* Term = nullptr;
  FILE* In = nullptr;
  FILE* Out = nullptr;
  int KeyFd = -1;
  Palette Colours = Palette::None;
  TextScreen Drawn;  // what the terminal shows now
  bool RedrawAll = true;
  std::deque<std::string> Keys;
};

Console TheConsole;

// What a crash needs to give the terminal back: only async-signal-safe calls use it.
struct CrashRestore {
  int Fd = -1;
  termios Saved{};
  char Reset[128] = {};
  size_t ResetLength = 0;
};

CrashRestore TheCrashRestore;

void OnCrash(int sig) {
  const CrashRestore& r = TheCrashRestore;
  if (r.Fd >= 0) {
    [[maybe_unused]] ssize_t n = write(r.Fd, r.Reset, r.ResetLength);
    tcsetattr(r.Fd, TCSANOW, &r.Saved);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void AppendCapability(CrashRestore& r, const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  size_t n = strlen(s);
  if (r.ResetLength + n > sizeof r.Reset) return;
  memcpy(r.Reset + r.ResetLength, s, n);
  r.ResetLength += n;
}

void PrepareCrashRestore(int fd, const termios& saved) {
  CrashRestore& r = TheCrashRestore;
  r.Fd = fd;
  r.Saved = saved;
  r.ResetLength = 0;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) AppendCapability(r, cap);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, OnCrash);
}

void ForgetCrashRestore() {
  TheCrashRestore.Fd = -1;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, SIG_DFL);
}

// Curses needs a UTF-8 locale to draw the PC's glyphs; a terminal without one still gets a
// UTF-8 attempt rather than question marks.
void ChooseLocale() {
  setlocale(LC_CTYPE, "");
  if (strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
}

// Pair numbers: 16 colours take 1 + bg x 16 + fg; 8 colours keep pair 0 as grey on black.
short PairOf(Palette palette, int fg, int bg) {
  if (palette == Palette::Sixteen) return short(1 + bg * 16 + fg);
  int n = bg * 8 + (fg & 7);
  return short(n == 7 ? 0 : n == 0 ? 7 : n);
}

void SetUpColours(Console& c) {
  c.Colours = Palette::None;
  if (!has_colors() || start_color() == ERR) return;
  bool sixteen = COLORS >= 16 && COLOR_PAIRS > 128;
  if (!sixteen && COLOR_PAIRS < 64) return;
  c.Colours = sixteen ? Palette::Sixteen : Palette::Eight;
  int fgs = sixteen ? 16 : 8;
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < fgs; ++fg) {
      short pair = PairOf(c.Colours, fg, bg);
      short cfg = short(PcToCurses[fg & 7] + (fg & 8 ? 8 : 0));
      if (pair != 0) init_pair(pair, cfg, PcToCurses[bg]);
    }
}

// Draws one cell with its glyph and colours.
void DrawCell(const Console& c, int row, int col, uint16_t cell) {
  uint8_t ch = cell & 0xFF, attr = cell >> 8;
  int fg = attr & 15, bg = (attr >> 4) & 7;
  attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
  short pair = 0;
  if (c.Colours == Palette::None) {
    if (bg != 0) a |= A_REVERSE;
    if (fg & 8) a |= A_BOLD;
  } else {
    pair = PairOf(c.Colours, fg, bg);
    if (c.Colours == Palette::Eight && (fg & 8)) a |= A_BOLD;
  }
  wchar_t glyph[2] = {wchar_t(Cp437ToUnicode[ch]), 0};
  cchar_t cc;
  setcchar(&cc, glyph, a, pair, nullptr);
  mvwadd_wch(stdscr, row, col, &cc);
}

std::string ExtendedKey(uint8_t scan) {
  return std::string(1, '\0') + char(scan);
}

// Alt with a letter: the PC's scan code of the letter key.
int AltScan(wint_t ch) {
  static const char Rows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
  for (int i = 0; i < int(sizeof Rows - 1); ++i)
    if (Rows[i] != '\0' && wint_t(Rows[i]) == ch) return 0x10 + i;
  return -1;
}

// The key text of a curses function key, or empty for one the door has no use for.
std::string FunctionKey(wint_t key) {
  if (key >= KEY_F(1) && key <= KEY_F(10)) return ExtendedKey(uint8_t(ScanF1 + (key - KEY_F(1))));
  switch (key) {
    case KEY_F(11):
      return ExtendedKey(ScanF11);
    case KEY_F(12):
      return ExtendedKey(ScanF12);
    case KEY_UP:
      return ExtendedKey(ScanUp);
    case KEY_DOWN:
      return ExtendedKey(ScanDown);
    case KEY_LEFT:
      return ExtendedKey(ScanLeft);
    case KEY_RIGHT:
      return ExtendedKey(ScanRight);
    case KEY_HOME:
      return ExtendedKey(ScanHome);
    case KEY_END:
      return ExtendedKey(ScanEnd);
    case KEY_PPAGE:
      return ExtendedKey(ScanPageUp);
    case KEY_NPAGE:
      return ExtendedKey(ScanPageDown);
    case KEY_IC:
      return ExtendedKey(ScanInsert);
    case KEY_DC:
      return ExtendedKey(ScanDelete);
    case KEY_BACKSPACE:
      return "\b";
    case KEY_ENTER:
      return "\r";
    case KEY_RESIZE:
      TheConsole.RedrawAll = true;
      return "";
    default:
      return "";
  }
}

std::string CharacterKey(wint_t ch) {
  if (ch == 127) return "\b";
  if (ch < 128) return std::string(1, char(ch));
  int code = UnicodeToCp437(char32_t(ch));
  return code > 0 ? std::string(1, char(code)) : "";
}

// Moves every key curses has into our queue, so that none hides from poll() in its buffer.
void DrainCurses(Console& c) {
  wint_t ch;
  int kind;
  while (c.Keys.size() < MaxQueuedKeys && (kind = wget_wch(stdscr, &ch)) != ERR) {
    std::string key = kind == KEY_CODE_YES ? FunctionKey(ch) : CharacterKey(ch);
    if (kind != KEY_CODE_YES && ch == 27) {
      wint_t next;
      int nextKind = wget_wch(stdscr, &next);  // Esc and a letter at once: the Alt key
      int alt = nextKind == OK ? AltScan(next) : -1;
      if (alt >= 0) {
        key = ExtendedKey(uint8_t(alt));
      } else if (nextKind != ERR) {
        c.Keys.push_back(key);
        key = nextKind == KEY_CODE_YES ? FunctionKey(next) : CharacterKey(next);
      }
    }
    if (!key.empty()) c.Keys.push_back(key);
  }
}

void DefineExtraKeys() {
  // Sequences some terminals send whatever their terminfo entry says.
  static const struct {
    const char* Seq;
    int Key;
  } Extra[] = {
      {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},   {"\033[C", KEY_RIGHT},
      {"\033[D", KEY_LEFT},   {"\033[H", KEY_HOME},   {"\033[F", KEY_END},
      {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT},
      {"\033OD", KEY_LEFT},   {"\033OH", KEY_HOME},   {"\033OF", KEY_END},
      {"\033[1~", KEY_HOME},  {"\033[4~", KEY_END},   {"\033[7~", KEY_HOME},
      {"\033[8~", KEY_END},   {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)},
      {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)}, {"\033[[A", KEY_F(1)},
      {"\033[[B", KEY_F(2)},  {"\033[[C", KEY_F(3)},  {"\033[[D", KEY_F(4)},
      {"\033[[E", KEY_F(5)},  {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},
      {"\033OR", KEY_F(3)},   {"\033OS", KEY_F(4)},
  };
  for (const auto& e : Extra)
    if (key_defined(e.Seq) == 0) define_key(e.Seq, e.Key);
}

bool TakeTerminal(Console& c, int inFd, int outFd) {
  termios saved;
  if (!isatty(inFd) || !isatty(outFd) || tcgetattr(outFd, &saved) != 0) return false;
  const char* term = getenv("TERM");
  if (term == nullptr || *term == '\0') return false;
  ChooseLocale();
  int in = dup(inFd), out = dup(outFd);
  c.In = in >= 0 ? fdopen(in, "r") : nullptr;
  c.Out = out >= 0 ? fdopen(out, "w") : nullptr;
  if (c.In) c.Term = newterm(term, c.Out, c.In);
  if (c.Term == nullptr) {
    if (c.In) fclose(c.In);
    if (c.Out) fclose(c.Out);
    c.In = c.Out = nullptr;
    return false;
  }
  PrepareCrashRestore(outFd, saved);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(EscDelayMs);
  DefineExtraKeys();
  SetUpColours(c);
  c.KeyFd = in;
  c.HasTerminal = true;
  c.RedrawAll = true;
  return true;
}

// True when the terminal draws on a screen of its own that goes away with the program (xterm's
// alternate screen): the last screen must then be printed again to stay.
bool HasAlternateScreen() {
  const char* s = tigetstr("rmcup");
  return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s != '\0';
}

struct StopAtExit {
  ~StopAtExit() { ConsoleStop(); }
};

StopAtExit TheStopAtExit;

}  // namespace

bool ConsoleStart(int inFd, int outFd) {
  ConsoleStop();
  SignalsInstall();  // first, so that curses leaves SIGTERM to us
  TheConsole.Screen = TextScreen{};
  return TakeTerminal(TheConsole, inFd, outFd);
}

void ConsoleStartHeadless() {
  ConsoleStop();
  TheConsole.Screen = TextScreen{};
}

std::string LastScreenText(const TextScreen& s) {
  std::vector<std::string> rows;
  for (int r = 0; r < ScreenRows - 2; ++r) {
    std::string line;
    size_t used = 0;
    for (int col = 0; col < ScreenCols; ++col) {
      uint8_t ch = ScreenCell(s, r, col) & 0xFF;
      AppendUtf8(line, Cp437ToUnicode[ch]);
      if (ch != ' ' && ch != 0) used = line.size();
    }
    line.resize(used);
    rows.push_back(line);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  size_t first = 0;
  while (first < rows.size() && rows[first].empty()) ++first;
  std::string text;
  for (size_t i = first; i < rows.size(); ++i) text += rows[i] + "\r\n";
  return text;
}

void ConsoleStop() {
  Console& c = TheConsole;
  if (c.HasTerminal) {
    // The sysop keeps the last screen: drawn where the terminal keeps it, else printed after.
    bool alternate = HasAlternateScreen();
    if (!alternate) ConsoleRefresh();
    endwin();
    if (alternate) {
      std::string text = LastScreenText(c.Screen);
      fwrite(text.data(), 1, text.size(), c.Out);
    }
    delscreen(c.Term);
    fclose(c.In);
    fclose(c.Out);
    ForgetCrashRestore();
  }
  TextScreen screen = c.Screen;
  c = Console{};
  c.Screen = screen;
}

bool ConsoleHasTerminal() {
  return TheConsole.HasTerminal;
}

bool ConsoleSuspend() {
  Console& c = TheConsole;
  if (!c.HasTerminal) return false;
  ConsoleRefresh();
  def_prog_mode();
  endwin();
  fflush(c.Out);
  return true;
}

void ConsoleResume() {
  Console& c = TheConsole;
  if (!c.HasTerminal) return;
  reset_prog_mode();
  c.RedrawAll = true;  // whatever the shell left on the terminal is painted over
  ConsoleRefresh();
}

int ConsoleInputFd() {
  return TheConsole.HasTerminal ? fileno(TheConsole.In) : -1;
}

int ConsoleOutputFd() {
  return TheConsole.HasTerminal ? fileno(TheConsole.Out) : -1;
}

TextScreen& ConsoleScreen() {
  return TheConsole.Screen;
}

void ConsoleWrite(std::string_view bytes) {
  AnsiWrite(TheConsole.Screen, bytes);
}

void ConsoleBell() {
  if (TheConsole.HasTerminal) beep();
}

void ConsoleRefresh() {
  Console& c = TheConsole;
  if (!c.HasTerminal) return;
  bool changed = c.RedrawAll;
  for (int i = 0; i < ScreenCells; ++i) {
    if (!c.RedrawAll && c.Screen.Cells[i] == c.Drawn.Cells[i]) continue;
    DrawCell(c, i / ScreenCols, i % ScreenCols, c.Screen.Cells[i]);
    changed = true;
  }
  if (c.RedrawAll) clearok(stdscr, TRUE);
  bool cursorMoved = c.Screen.Row != c.Drawn.Row || c.Screen.Col != c.Drawn.Col ||
                     c.Screen.CursorVisible != c.Drawn.CursorVisible;
  if (!changed && !cursorMoved) return;
  curs_set(c.Screen.CursorVisible ? 1 : 0);
  wmove(stdscr, c.Screen.Row, c.Screen.Col);
  wrefresh(stdscr);
  c.Drawn = c.Screen;
  c.RedrawAll = false;
}

std::string ConsoleReadKey() {
  Console& c = TheConsole;
  if (!c.HasTerminal) return "";
  DrainCurses(c);
  if (c.Keys.empty()) return "";
  std::string key = c.Keys.front();
  c.Keys.pop_front();
  return key;
}

bool ConsoleKeyWaiting() {
  return !TheConsole.Keys.empty();
}

int16_t KeyCode(std::string_view keyText) {
  if (keyText.empty()) return 0;
  int second = keyText.size() > 1 ? uint8_t(keyText[1]) : 0;
  return int16_t(uint16_t(uint8_t(keyText[0]) + 256 * second));
}

void BlockLetters(std::string_view text, std::string_view fill, int16_t row, int16_t column,
                  int16_t attribute) {
  TextScreen& s = ConsoleScreen();
  uint8_t ch = fill.empty() ? FullBlock : uint8_t(fill[0]);
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t code = uint8_t(text[i]);
    if (code > 127) continue;  // no glyph above 127: nothing drawn
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        if (!(Font8x8[code][y] & (0x80 >> x))) continue;
        int r = row - 1 + y, c = column - 1 + int(i) * 8 + x;
        ScreenPutCell(s, r, c, ch, uint8_t(attribute));
        ScreenSetCursor(s, r, c);
      }
  }
}

ScreenPosition LocalBackspace() {
  TextScreen& s = ConsoleScreen();
  if (s.Col > 0) {
    --s.Col;
  } else if (s.Row > 0) {
    --s.Row;
    s.Col = ScreenCols - 1;
  }
  ScreenPosition erased{int16_t(s.Row + 1), int16_t(s.Col + 1)};
  // Teletype output: the blank keeps the cell's colour and the cursor moves on.
  ScreenPutCell(s, s.Row, s.Col, ' ', uint8_t(ScreenCell(s, s.Row, s.Col) >> 8));
  if (++s.Col == ScreenCols) {
    s.Col = 0;
    ScreenLineFeed(s);
  }
  return erased;
}

int16_t PackAttribute(int16_t foreground, int16_t background) {
  return int16_t(((foreground & 16) * 8) | ((background & 15) * 16) | (foreground & 15));
}

void UnpackAttribute(int16_t attribute, int16_t& foreground, int16_t& background) {
  foreground = int16_t((attribute & 15) + ((attribute & 128) ? 16 : 0));
  background = int16_t((attribute / 16) & 7);
}

void CopyTextScreen(uint16_t (&destination)[2000], int16_t /*page*/, int16_t /*fast*/) {
  const TextScreen& s = ConsoleScreen();
  std::copy(s.Cells.begin(), s.Cells.end(), destination);
}

int ConsoleKeyFd() {
  return TheConsole.KeyFd;
}

void ConsoleKeyboardLost() {
  TheConsole.KeyFd = -1;
}
