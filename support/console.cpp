#include "support/console.hpp"

#include <fcntl.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "support/clock.hpp"
#include "support/cp437.hpp"
#include "support/draw.hpp"
#include "support/font8x8.hpp"
#include "support/signals.hpp"
#include "support/utf8.hpp"

namespace {

constexpr uint8_t FullBlock = 219;  // the fill of block letters given none

constexpr int EscDelayMs = 25;         // a lone Esc is known this long after it arrives
constexpr int64_t FrameNs = 20000000;  // while keys flow, the screen is drawn once a frame
constexpr size_t MaxQueuedKeys = 64;
// Drawn where TERM is unset, unknown or lacking: a description any ANSI terminal follows.
constexpr const char* FallbackTerms[] = {"ansi", "vt100"};
struct Console {
  TextScreen Screen;
  bool HasTerminal = false;
  int InFd = -1, OutFd = -1;  // our own duplicates of the terminal's descriptors
  int KeyFd = -1;
  termios Saved{}, Raw{};
  Capabilities Caps;
  TextScreen Drawn;  // the screen as last drawn
  Shown View;        // what the terminal shows now
  bool RedrawAll = true;
  bool ShellRan = false;  // the main screen holds what a shell left there
  std::string Notice;     // the terminal description's line for stderr, said at the end
  int64_t LastDrawNs = 0;
  bool DrawWaiting = false;
  KeyDecoder Decoder;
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

void PrepareCrashRestore(int fd, const termios& saved, const Capabilities& caps) {
  CrashRestore& r = TheCrashRestore;
  r.Fd = fd;
  r.Saved = saved;
  r.ResetLength = 0;
  for (const std::string* s : {&caps.Sgr0, &caps.Cnorm, &caps.Rmkx, &caps.Rmcup}) {
    if (r.ResetLength + s->size() > sizeof r.Reset) break;
    memcpy(r.Reset + r.ResetLength, s->data(), s->size());
    r.ResetLength += s->size();
  }
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, OnCrash);
}

void ForgetCrashRestore() {
  TheCrashRestore.Fd = -1;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, SIG_DFL);
}

std::string Capability(const char* name) {
  return Unpadded(tigetstr(name));
}

const char* Parameterised(const char* name) {
  const char* s = tigetstr(name);
  return s == nullptr || s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

// Lets go of the terminal description loaded last, if any.
void ForgetTerminal() {
  if (cur_term != nullptr) del_curterm(cur_term);
}

// Loads a terminal description; false when terminfo has none of that name.
bool LoadTerminal(const char* name, int fd) {
  ForgetTerminal();
  int status = 0;
  return setupterm(name, fd, &status) == OK && status == 1;
}

Capabilities ReadCapabilities() {
  Capabilities c;
  c.Cup = Parameterised("cup") ? Parameterised("cup") : "";
  c.Clear = Capability("clear");
  if (c.Clear.empty() && Parameterised("ed"))
    c.Clear = Unpadded(tiparm(c.Cup.c_str(), 0, 0)) + Capability("ed");
  c.Sgr0 = Capability("sgr0");
  c.Bold = Capability("bold");
  c.Blink = Capability("blink");
  c.Reverse = Capability("rev");
  c.Civis = Capability("civis");
  c.Cnorm = Capability("cnorm");
  c.Smcup = Capability("smcup");
  c.Rmcup = Capability("rmcup");
  c.Smkx = Capability("smkx");
  c.Rmkx = Capability("rmkx");
  c.Bell = Capability("bel");
  if (c.Bell.empty()) c.Bell = "\a";
  c.SetForeground = Parameterised("setaf");
  c.SetBackground = Parameterised("setab");
  int colours = tigetnum("colors");
  if (c.SetForeground && c.SetBackground && colours >= 8)
    c.Colours = colours >= 16 ? Palette::Sixteen : Palette::Eight;
  c.LastCellScrolls = tigetflag("am") == 1 && tigetflag("xenl") != 1;
  return c;
}

// What the drawing cannot do without: moving the cursor and clearing the screen.
bool CanDraw(const Capabilities& c) {
  return !c.Cup.empty() && !c.Clear.empty();
}

void SayOnStderr(const std::string& line) {
  std::string text = "tarnlx: " + line + "\n";
  [[maybe_unused]] ssize_t n = write(STDERR_FILENO, text.data(), text.size());
}

// True when standard error is the terminal on fd: a line written there now would be drawn over.
bool StderrIsTheTerminal(int fd) {
  struct stat err {
  }, term{};
  return isatty(STDERR_FILENO) && fstat(STDERR_FILENO, &err) == 0 && fstat(fd, &term) == 0 &&
         err.st_rdev == term.st_rdev;
}

// Picks the description to draw with: TERM's when it can, else one any ANSI terminal follows,
// saying so in notice. False when TERM says the terminal cannot move its cursor, or nothing can
// be loaded (said on stderr at once, since nothing will be drawn).
bool ChooseTerminal(int fd, std::string& notice) {
  const char* env = getenv("TERM");
  std::string term = env ? env : "", why;
  if (term.empty()) {
    why = "TERM is not set";
  } else if (!LoadTerminal(term.c_str(), fd)) {
    why = "TERM=" + term + " is not in the terminfo database";
  } else if (Parameterised("cup") == nullptr) {
    SayOnStderr("TERM=" + term +
                " cannot move its cursor: no sysop screen and no sysop keys (the caller's game"
                " goes on)");
    return false;
  } else if (!CanDraw(ReadCapabilities())) {
    why = "TERM=" + term + " cannot clear its screen";
  }
  if (why.empty()) return true;
  for (const char* fallback : FallbackTerms)
    if (LoadTerminal(fallback, fd)) {
      notice = why + ": the sysop's screen is drawn as TERM=" + std::string(fallback) +
               ", which any ANSI terminal shows";
      return true;
    }
  SayOnStderr(why + " and no ANSI description is installed: no sysop screen");
  return false;
}

// The key sequences of the terminal's own description, beside those of the common emulators.
void LearnTerminalKeys(KeyDecoder& d) {
  const struct {
    const char* Name;
    uint8_t Scan;
  } keys[] = {
      {"kf1", ScanF1},       {"kf2", ScanF1 + 1},  {"kf3", ScanF1 + 2}, {"kf4", ScanF1 + 3},
      {"kf5", ScanF1 + 4},   {"kf6", ScanF1 + 5},  {"kf7", ScanF1 + 6}, {"kf8", ScanF1 + 7},
      {"kf9", ScanF1 + 8},   {"kf10", ScanF10},    {"kf11", ScanF11},   {"kf12", ScanF12},
      {"kcuu1", ScanUp},     {"kcud1", ScanDown},  {"kcub1", ScanLeft}, {"kcuf1", ScanRight},
      {"khome", ScanHome},   {"kend", ScanEnd},    {"kpp", ScanPageUp}, {"knp", ScanPageDown},
      {"kich1", ScanInsert}, {"kdch1", ScanDelete}};
  for (const auto& k : keys) KeyDecoderLearn(d, Capability(k.Name), ExtendedKey(k.Scan));
}

void Send(const Console& c, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(c.OutFd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal went away: nothing more to show
    done += size_t(n);
  }
}

void TerminalSize(Console& c, int& rows, int& cols) {
  winsize w{};
  if (ioctl(c.OutFd, TIOCGWINSZ, &w) == 0 && w.ws_row > 0 && w.ws_col > 0) {
    rows = w.ws_row, cols = w.ws_col;
    return;
  }
  rows = ScreenRows, cols = ScreenCols;  // a terminal that tells no size: taken as the door's
}

bool ScreenChanged(const Console& c) {
  const TextScreen &s = c.Screen, &d = c.Drawn;
  return c.RedrawAll || s.Cells != d.Cells || s.Row != d.Row || s.Col != d.Col ||
         s.CursorVisible != d.CursorVisible;
}

void Draw(Console& c) {
  bool resizeSignal = SignalTakeResize();
  if (!resizeSignal && !ScreenChanged(c)) return;
  int rows, cols;  // asked only when there is something to draw: a wait costs no system call
  TerminalSize(c, rows, cols);
  bool all = c.RedrawAll || rows != c.View.Rows || cols != c.View.Cols;
  Shown v = Layout(c.Screen, rows, cols);
  std::string out = Changes(c.Caps, c.View, v, all);
  if (!out.empty()) Send(c, out);
  c.View = std::move(v);
  c.Drawn = c.Screen;
  c.RedrawAll = false;
  c.DrawWaiting = false;
  c.LastDrawNs = MonotonicNs();
}

// --- Keys -------------------------------------------------------------------------------------

bool ReadReady(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ClockPoll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
}

// Reads what the terminal has sent into keys; a sequence cut off waits a moment for its end.
void ReadKeys(Console& c) {
  char buf[256];
  while (c.KeyFd >= 0 && c.Keys.size() < MaxQueuedKeys) {
    bool waiting = KeyDecoderWaiting(c.Decoder);
    if (!ReadReady(c.KeyFd, waiting ? EscDelayMs : 0)) {
      if (waiting) KeyDecoderTimeout(c.Decoder, c.Keys);
      return;
    }
    ssize_t n = read(c.KeyFd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      c.KeyFd = -1;  // the sysop's terminal went away: no more local keys
      return;
    }
    KeyDecoderFeed(c.Decoder, std::string_view(buf, size_t(n)), c.Keys);
  }
}

// --- Taking and giving back the terminal ----------------------------------------------------

// Keys byte by byte, no echo, no signals from characters; output as the terminal had it.
termios RawMode(termios t) {
  t.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
  t.c_iflag &= tcflag_t(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT));
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

void EnterDoorMode(Console& c) {
  tcsetattr(c.OutFd, TCSADRAIN, &c.Raw);
  Send(c, c.Caps.Smcup + c.Caps.Smkx);
  c.RedrawAll = true;
}

// The terminal as the door found it, the cursor below the screen drawn.
void LeaveDoorMode(Console& c) {
  std::string out = c.Caps.Sgr0 + c.Caps.Cnorm;
  if (c.View.Rows > 0) out += Unpadded(tiparm(c.Caps.Cup.c_str(), c.View.Rows - 1, 0));
  Send(c, out + c.Caps.Rmkx + c.Caps.Rmcup);
  tcsetattr(c.OutFd, TCSADRAIN, &c.Saved);
}

bool TakeTerminal(Console& c, int inFd, int outFd) {
  termios saved;
  if (!isatty(inFd) || !isatty(outFd) || tcgetattr(outFd, &saved) != 0) return false;
  std::string notice;
  if (!ChooseTerminal(outFd, notice)) {
    ForgetTerminal();
    return false;
  }
  // On the sysop's own terminal the line waits until the terminal is given back, to stay seen.
  if (StderrIsTheTerminal(outFd))
    c.Notice = notice;
  else if (!notice.empty())
    SayOnStderr(notice);
  c.Caps = ReadCapabilities();
  c.InFd = fcntl(inFd, F_DUPFD_CLOEXEC, 3);
  c.OutFd = fcntl(outFd, F_DUPFD_CLOEXEC, 3);
  if (c.InFd < 0 || c.OutFd < 0) {
    if (c.InFd >= 0) close(c.InFd);
    if (c.OutFd >= 0) close(c.OutFd);
    c.InFd = c.OutFd = -1;
    ForgetTerminal();
    return false;
  }
  c.Saved = saved;
  c.Raw = RawMode(saved);
  c.Decoder = KeyDecoderForEmulators();
  LearnTerminalKeys(c.Decoder);
  PrepareCrashRestore(c.OutFd, saved, c.Caps);
  EnterDoorMode(c);
  c.KeyFd = c.InFd;
  c.HasTerminal = true;
  return true;
}

struct StopAtExit {
  ~StopAtExit() { ConsoleStop(); }
};

StopAtExit TheStopAtExit;

}  // namespace

bool ConsoleStart(int inFd, int outFd) {
  ConsoleStop();
  SignalsInstall();  // the resize signal too, before the terminal is taken
  TheConsole.Screen = TextScreen{};
  return TakeTerminal(TheConsole, inFd, outFd);
}

bool TerminalMadeForProgram(int fd) {
  if (!isatty(fd)) return false;
  const pid_t session = getsid(0);
  return tcgetsid(fd) != session || getpgrp() == session;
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
    // The sysop keeps the last screen: drawn where the terminal keeps it, else printed after,
    // on a clear screen when a shell left its output there.
    bool alternate = !c.Caps.Rmcup.empty();
    if (!alternate) Draw(c);
    LeaveDoorMode(c);
    // Below the screen left in place, a new line: what comes next does not cover row 25.
    Send(c, alternate ? (c.ShellRan ? c.Caps.Clear : "") + LastScreenText(c.Screen) : "\r\n");
    close(c.InFd);
    close(c.OutFd);
    ForgetCrashRestore();
    ForgetTerminal();
    if (!c.Notice.empty()) SayOnStderr(c.Notice);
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
  Draw(c);
  LeaveDoorMode(c);
  c.ShellRan = true;
  return true;
}

void ConsoleResume() {
  Console& c = TheConsole;
  if (!c.HasTerminal) return;
  EnterDoorMode(c);  // whatever the shell left on the terminal is painted over
  Draw(c);
}

int ConsoleInputFd() {
  return TheConsole.HasTerminal ? TheConsole.InFd : -1;
}

int ConsoleOutputFd() {
  return TheConsole.HasTerminal ? TheConsole.OutFd : -1;
}

TextScreen& ConsoleScreen() {
  return TheConsole.Screen;
}

void ConsoleWrite(std::string_view bytes) {
  AnsiWrite(TheConsole.Screen, bytes);
}

void ConsoleBell() {
  if (TheConsole.HasTerminal) Send(TheConsole, TheConsole.Caps.Bell);
}

void ConsoleRefresh() {
  if (TheConsole.HasTerminal) Draw(TheConsole);
}

int ConsoleRefreshPaced() {
  Console& c = TheConsole;
  if (!c.HasTerminal) return -1;
  int64_t since = MonotonicNs() - c.LastDrawNs;
  if (since >= FrameNs || !(ScreenChanged(c) || c.DrawWaiting)) {
    Draw(c);
    return -1;
  }
  c.DrawWaiting = true;
  return int((FrameNs - since + 999999) / 1000000);
}

std::string ConsoleReadKey() {
  Console& c = TheConsole;
  if (!c.HasTerminal) return "";
  if (c.Keys.empty()) ReadKeys(c);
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
