// lxthm: the sysop's theme editor. Renames the themes of a theme library and replaces single
// words of a theme, at a plain terminal or from piped lines.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/screenplaces.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

// The longest theme name a screen shows whole, the play screen's (the menu shows its first 14):
// the game cuts a longer one to its place, so the editor takes none.
constexpr size_t LongestThemeName = size_t(PlayTheme.Width);
constexpr int ThemeCount = 24;
constexpr int WordCount = 10;
constexpr int16_t NoLocation = 0;  // the editor has no error trap: its errors are told, not logged

// The input ran out (end of a pipe, a hang-up) before Q.
struct InputEnded {};
// A signal that ends the editor; the terminal is given back first.
struct Interrupted {
  int Signal;
};

volatile sig_atomic_t CaughtSignal = 0;
void NoteSignal(int signal) {
  CaughtSignal = signal;
}

// The sysop's keyboard: a terminal (single keys without echo for the menus, the terminal's own
// line editing for the dialogs), or piped lines, one for each key or answer.
struct Keyboard {
  bool Terminal = false;
  termios Saved{};
  sigset_t WaitMask{};  // the signals that may end a wait
  std::string Pending;  // piped bytes read but not yet used
  Keyboard();
  ~Keyboard();
};

const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The signals stay blocked but in a wait, so no file is left half done and no wait misses one.
Keyboard::Keyboard() {
  sigset_t block;
  sigemptyset(&block);
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  for (int s : EndingSignals) {
    sigaction(s, &action, nullptr);
    sigaddset(&block, s);
  }
  signal(SIGPIPE, SIG_IGN);  // a closed output must not end the editor before the terminal is back
  sigprocmask(SIG_BLOCK, &block, &WaitMask);
  for (int s : EndingSignals) sigdelset(&WaitMask, s);
  Terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &Saved) == 0;
}

Keyboard::~Keyboard() {
  if (Terminal) tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
}

// Keys: no echo, no line editing, one byte at a time; lines: echoed and edited by the terminal.
void SetMode(const Keyboard& keyboard, bool keys) {
  termios mode = keyboard.Saved;
  mode.c_iflag |= ICRNL;
  mode.c_lflag |= ISIG;
  if (keys) {
    mode.c_lflag &= ~(ICANON | ECHO);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
  } else {
    mode.c_lflag |= ICANON | ECHO | ECHOE | ECHOK;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

// Waits for input up to timeoutMs (-1: for ever); a caught signal ends the editor.
bool WaitForInput(const Keyboard& keyboard, int timeoutMs) {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  int ready = ppoll(&in, 1, timeoutMs < 0 ? nullptr : &limit, &keyboard.WaitMask);
  if (CaughtSignal != 0) throw Interrupted{CaughtSignal};
  return ready > 0;
}

// Some bytes of input; the end of the input or a hang-up ends the editor.
std::string ReadSome(const Keyboard& keyboard, size_t most) {
  WaitForInput(keyboard, -1);
  char buffer[512];
  ssize_t n = read(STDIN_FILENO, buffer, std::min(most, sizeof buffer));
  if (n <= 0) throw InputEnded{};
  return std::string(buffer, size_t(n));
}

void Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void ClearScreen() {
  if (isatty(STDOUT_FILENO)) Print("\033[H\033[2J");
}

// One answer line, without its line end.
std::string ReadLine(Keyboard& keyboard) {
  if (keyboard.Terminal) SetMode(keyboard, false);
  size_t end;
  while ((end = keyboard.Pending.find('\n')) == std::string::npos) {
    try {
      keyboard.Pending += ReadSome(keyboard, 512);
    } catch (const InputEnded&) {
      if (keyboard.Pending.empty()) throw;
      keyboard.Pending += '\n';  // a last line without its end
    }
  }
  std::string line = keyboard.Pending.substr(0, end);
  keyboard.Pending.erase(0, end + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// One menu key, upper-cased; a key's escape sequence counts as one key. Piped, a line is a key.
char ReadKey(Keyboard& keyboard) {
  if (!keyboard.Terminal) {
    std::string line = ReadLine(keyboard);
    return line.empty() ? '\r' : UpperCase(line.substr(0, 1))[0];
  }
  SetMode(keyboard, true);
  char key = ReadSome(keyboard, 1)[0];
  if (key == '\033')
    while (WaitForInput(keyboard, 50)) ReadSome(keyboard, 512);
  return UpperCase(std::string(1, key))[0];
}

// A whole number typed after the prompt, asked again until it is one from low to high; the text
// as typed (without blanks around it) is left in typed. An empty answer is low when empty is
// allowed.
int ReadNumber(Keyboard& keyboard, const std::string& prompt, int low, int high,
               const std::string& refusal, std::string& typed, bool emptyIsLow) {
  for (;;) {
    Print(prompt);
    typed = Trim(ReadLine(keyboard));
    if (typed.empty() && emptyIsLow) return low;
    if (typed.empty() || typed.find_first_not_of("0123456789") != std::string::npos) continue;
    long value = 0;
    for (char c : typed) value = std::min(value * 10 + (c - '0'), 1000000L);
    if (value >= low && value <= high) return int(value);
    Print(refusal + "\n");
  }
}

// The library being edited and the selected theme.
struct Editor {
  std::string BaseName;
  std::vector<TextLine> NameLines;  // the name file as last read
  std::vector<TextLine> WordLines;  // the word file of the selected theme as read
  int Theme = 0;                    // 0 until a theme is selected
  std::string ThemeName;
  std::string WordFile;
};

std::string NameFile(const Editor& editor) {
  return editor.BaseName + ".dat";
}

// The word file of a theme: the number as typed after ".00" below 10, after ".0" from 10 on.
std::string WordFile(const std::string& baseName, int theme, const std::string& typed) {
  return baseName + (theme < 10 ? ".00" : ".0") + typed;
}

// Every file of the library the editor may replace, as the game names them.
std::vector<std::string> LibraryFiles(const Editor& editor) {
  std::vector<std::string> files = {NameFile(editor)};
  for (int theme = 2; theme <= ThemeCount; ++theme)
    files.push_back(WordFile(editor.BaseName, theme, std::to_string(theme)));
  return files;
}

// A library file's lines as the game reads them, each with its own end, so that what the editor
// does not change is written back byte for byte.
std::vector<TextLine> ReadLibraryFile(const std::string& name) {
  return SplitTextLines(ReadWholeFile(ResolveDosName(name), NoLocation, FileKind::Theme));
}

void WriteLibraryFile(const std::string& name, const std::vector<TextLine>& lines) {
  std::string file = ResolveDosName(name);
  RemoveStaleTemporaries(file);
  RefuseReadOnly(file, NoLocation);  // the sysop's read-only file stays as it is
  WriteWholeFile(file, JoinTextLines(lines), NoLocation);
}

// Line number n (1-based) of a file's lines, empty past its end.
std::string LineText(const std::vector<TextLine>& lines, int n) {
  return n >= 1 && size_t(n) <= lines.size() ? lines[size_t(n) - 1].Text : "";
}

// The end of a line added to a file: the file's last line end, else CR LF.
std::string AddedLineEnd(const std::vector<TextLine>& lines) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    if (!line->End.empty()) return line->End;
  return "\r\n";
}

// Line n given a new text and kept as the game's line n: it keeps its own end, the other lines
// keep their bytes, lines missing up to it are added empty. An emptied line must still end, and
// not with an LF that would make one CR LF of the CR before it.
void SetLine(std::vector<TextLine>& lines, int n, const std::string& text) {
  std::string added = AddedLineEnd(lines);
  if (lines.size() < size_t(n) && !lines.empty() && lines.back().End.empty())
    lines.back().End = added;
  while (lines.size() < size_t(n)) lines.push_back({"", added});
  TextLine& line = lines[size_t(n) - 1];
  line.Text = text;
  bool afterCr = n > 1 && lines[size_t(n) - 2].End == "\r";
  if (text.empty() && (line.End.empty() || (line.End == "\n" && afterCr))) line.End = "\r\n";
}

// " 1  > " for 1 to 9, " 10 > " from 10 on.
std::string Numbered(int n, const std::string& text) {
  return " " + std::to_string(n) + (n < 10 ? "  > " : " > ") + text;
}

std::string CurrentLine(const Editor& editor) {
  return "Current theme >> " + editor.ThemeName + "     Current file >> " + editor.WordFile + "\n";
}

void ShowThemeList(Editor& editor) {
  ClearScreen();
  Print("\n" + editor.BaseName + ".DAT\n\n");
  editor.NameLines = ReadLibraryFile(NameFile(editor));
  for (int row = 1; row <= ThemeCount / 2; ++row) {
    std::string left = Numbered(row, LineText(editor.NameLines, row));
    left.resize(std::max<size_t>(left.size() + 1, 24), ' ');
    Print(left + Numbered(row + 12, LineText(editor.NameLines, row + 12)) + "\n");
  }
  Print("\n");
}

void ShowWordList(const Editor& editor) {
  ClearScreen();
  Print("THEME : " + UpperCase(editor.ThemeName) + "\n\n");
  for (int n = 1; n <= WordCount; ++n) Print(Numbered(n, LineText(editor.WordLines, n)) + "\n");
}

void SelectTheme(Keyboard& keyboard, Editor& editor) {
  std::string typed;
  editor.Theme = ReadNumber(keyboard, "Enter theme number to work with > ", 1, ThemeCount,
                            "Theme number must be 1 to 24", typed, false);
  editor.ThemeName = LineText(editor.NameLines, editor.Theme);
  // The number as typed: 05 gives the extension 0005, as the game's own files never are.
  editor.WordFile = WordFile(editor.BaseName, editor.Theme, typed);
  // Theme 1 picks a theme at random in the game and has no word file.
  if (typed != "1") editor.WordLines = ReadLibraryFile(editor.WordFile);
}

bool Confirmed(Keyboard& keyboard, const std::string& question) {
  Print(question + "? ");
  return UpperCase(Trim(ReadLine(keyboard))) == "Y";
}

// The game plays only words of capitals A to Z; the editor stores 4 to 8 of them.
bool AllLetters(const std::string& word) {
  return word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
}

void WordDialog(Keyboard& keyboard, Editor& editor) {
  for (;;) {
    std::string typed;
    int n = ReadNumber(keyboard, "Enter # of word to replace > ", 0, WordCount,
                       "Word number must be 0 to 10", typed, true);
    if (n == 0) return;
    Print("Current word > " + UpperCase(LineText(editor.WordLines, n)) + "\n");
    Print("    New word > ");
    std::string word = ReadLine(keyboard);
    if (word.empty()) return;
    if (word.size() < 4 || word.size() > 8) {
      Print("Word must be 4 to 8 characters long\n");
      continue;
    }
    word = UpperCase(word);
    if (!AllLetters(word)) {
      Print("Word must be letters A to Z only\n");
      continue;
    }
    if (Confirmed(keyboard, " >> " + word + " << is the word you want (y/N) ")) {
      SetLine(editor.WordLines, n, word);
      WriteLibraryFile(editor.WordFile, editor.WordLines);
    }
    return;
  }
}

void RenameDialog(Keyboard& keyboard, Editor& editor) {
  Print("Current theme  > " + editor.ThemeName + "\n");
  std::string name;
  for (;;) {
    Print("New theme name > ");
    name = ReadLine(keyboard);
    if (name.size() <= LongestThemeName) break;
    Print("Theme name may be at most " + std::to_string(LongestThemeName) + " characters\n");
  }
  if (!Confirmed(keyboard, " >> " + name + " << is the theme name you want (y/N) ")) return;
  SetLine(editor.NameLines, editor.Theme, name);
  editor.ThemeName = name;
  WriteLibraryFile(NameFile(editor), editor.NameLines);
}

void EditMenu(Keyboard& keyboard, Editor& editor) {
  for (;;) {
    ShowWordList(editor);
    Print("\n" + CurrentLine(editor));
    Print("EDIT MENU:   R)ename theme   E)dit words   Q)uit\n");
    char key = ReadKey(keyboard);
    if (key == 'Q') return;
    if (key == 'R') RenameDialog(keyboard, editor);
    if (key == 'E') WordDialog(keyboard, editor);
  }
}

void RunEditor(Keyboard& keyboard, Editor& editor) {
  // An editor killed while it wrote leaves its temporary files; the next one sweeps them.
  for (const std::string& file : LibraryFiles(editor)) RemoveStaleTemporaries(file);
  ClearScreen();
  Print("\nTarn Lexigrid Theme Editor v1.19\n\nPress any key to continue..\n");
  ReadKey(keyboard);
  for (;;) {
    ShowThemeList(editor);
    Print(CurrentLine(editor));
    Print("THEME MENU:   S)elect a theme   Q)uit \n");
    char key = ReadKey(keyboard);
    if (key == 'Q') return;
    if (key != 'S') continue;
    SelectTheme(keyboard, editor);
    EditMenu(keyboard, editor);
  }
}

// The library's base name: the command line upper-cased without blanks around it, else lxthm.
std::string BaseNameOf(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  line = Trim(UpperCase(line));
  return line.empty() ? "lxthm" : line;
}

}  // namespace

int main(int argc, char** argv) {
  Editor editor;
  editor.BaseName = BaseNameOf(argc, argv);
  int status = 0;
  {
    Keyboard keyboard;  // gives the terminal back however the editor ends
    try {
      RunEditor(keyboard, editor);
    } catch (const DoorError& error) {
      std::fprintf(stderr, "\nlxthm: %s\n", error.what());
      status = 1;
    } catch (const InputEnded&) {
      std::fprintf(stderr, "\nlxthm: the input ended before Q\n");
      status = 1;
    } catch (const Interrupted& interrupted) {
      Print("\n");
      status = 128 + interrupted.Signal;
    }
  }
  return status;
}
