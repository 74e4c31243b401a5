#include "support/keys.hpp"

namespace {

constexpr char Esc = '\033';
constexpr size_t MaxPending = 1024;  // a sequence that long without its end is no key: dropped

// Alt with a letter: the PC's scan code of the letter key, or -1.
int AltScan(char ch) {
  static const char Rows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  if (ch >= 'A' && ch <= 'Z') ch = char(ch + 'a' - 'A');
  for (int i = 0; i < int(sizeof Rows - 1); ++i)
    if (Rows[i] != '\0' && Rows[i] == ch) return 0x10 + i;
  return -1;
}

bool IsLetter(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool IsFinal(char ch) {
  return (ch >= 0x40 && ch <= 0x7E) || ch == '$';  // rxvt ends its shifted keys with '$'
}

bool IsParameterOrIntermediate(char ch) {
  return ch >= 0x20 && ch <= 0x3F && ch != '$';
}

// How a byte string starting with Esc at `at` goes on.
enum class Shape { Incomplete, Sequence, LoneEsc, Malformed };
struct Escape {
  Shape Kind;
  size_t Length;  // bytes of the sequence (or of what is dropped when malformed)
};

// CSI ("Esc [") or SS3 ("Esc O") with parameters, intermediates and a final byte; the Linux
// console's "Esc [ [ letter" too.
Escape ControlSequence(std::string_view b, size_t at) {
  size_t j = at + 2;
  if (b[at + 1] == '[' && j < b.size() && b[j] == '[')
    return j + 1 < b.size() ? Escape{Shape::Sequence, j + 2 - at} : Escape{Shape::Incomplete, 0};
  for (; j < b.size(); ++j) {
    if (IsFinal(b[j])) return {Shape::Sequence, j + 1 - at};
    if (!IsParameterOrIntermediate(b[j])) return {Shape::Malformed, j - at};
  }
  return {Shape::Incomplete, 0};
}

// altKeys: whether Esc and a printable key at once is Alt with that key; where there are none
// (the caller's line) it is the Esc key, and the printable key is typed.
Escape ShapeAt(std::string_view b, size_t at, bool altKeys) {
  if (at + 1 >= b.size()) return {Shape::Incomplete, 0};
  char next = b[at + 1];
  if (next == '[' || next == 'O') return ControlSequence(b, at);
  if (!altKeys || next == Esc || uint8_t(next) < 0x20 || uint8_t(next) >= 0x80)
    return {Shape::LoneEsc, 1};
  return {Shape::Sequence, 2};
}

void Add(KeyDecoder& d, std::string sequence, std::string key) {
  d.Sequences.emplace(std::move(sequence), std::move(key));
}

// Esc and a printable character: Alt with a letter is the PC's Alt key; any other is dropped.
std::string AltKey(char ch) {
  int scan = IsLetter(ch) ? AltScan(ch) : -1;
  return scan >= 0 ? ExtendedKey(uint8_t(scan)) : "";
}

void Ordinary(KeyDecoder& d, char ch, std::deque<std::string>& keys) {
  if (d.CallerLine) {
    keys.push_back(std::string(1, ch));
    return;
  }
  if (ch == '\0') return;  // Ctrl-Space: character 0 alone would read as half an extended key
  if (ch == 127 || ch == 8) {
    keys.push_back("\b");  // Backspace, whether the terminal sends 8 or 127
    return;
  }
  std::string cp437;
  Cp437FromUtf8(d.Utf8, std::string_view(&ch, 1), cp437);
  if (uint8_t(ch) < 0x20) cp437 = std::string(1, ch);  // Enter, Tab and the controls as typed
  for (char c : cp437) keys.push_back(std::string(1, c));
}

}  // namespace

std::string ExtendedKey(uint8_t scan) {
  return std::string(1, '\0') + char(scan);
}

KeyDecoder KeyDecoderForEmulators() {
  KeyDecoder d;
  const std::string csi = "\033[", ss3 = "\033O";
  struct Named {
    const char* Tail;
    uint8_t Scan;
  };
  // Cursor keys: normal (CSI) and application (SS3) mode of every emulator; SCO's paging keys.
  for (const Named& k : {Named{"A", ScanUp},
                         {"B", ScanDown},
                         {"C", ScanRight},
                         {"D", ScanLeft},
                         {"H", ScanHome},
                         {"F", ScanEnd}}) {
    Add(d, csi + k.Tail, ExtendedKey(k.Scan));
    Add(d, ss3 + k.Tail, ExtendedKey(k.Scan));
  }
  for (const Named& k : {Named{"I", ScanPageUp}, {"G", ScanPageDown}, {"L", ScanInsert}})
    Add(d, csi + k.Tail, ExtendedKey(k.Scan));
  // The editing keys as vt220, the Linux console, screen/tmux and PuTTY send them; rxvt's Home
  // and End are 7 and 8.
  for (const Named& k : {Named{"1~", ScanHome},
                         {"2~", ScanInsert},
                         {"3~", ScanDelete},
                         {"4~", ScanEnd},
                         {"5~", ScanPageUp},
                         {"6~", ScanPageDown},
                         {"7~", ScanHome},
                         {"8~", ScanEnd}})
    Add(d, csi + k.Tail, ExtendedKey(k.Scan));
  // F1-F12: vt220 numbers (xterm, VTE, konsole, rxvt, PuTTY, screen/tmux, the Linux console from
  // F6), vt100's PF1-PF4 (F1-F4 of xterm and screen), the Linux console's F1-F5, PuTTY's SCO
  // letters M-X and its VT100+ letters T-Y for F5-F10.
  static const char* const Vt220[12] = {"11~", "12~", "13~", "14~", "15~", "17~",
                                        "18~", "19~", "20~", "21~", "23~", "24~"};
  for (int f = 0; f < 12; ++f) {
    std::string key = ExtendedKey(uint8_t(f < 10 ? ScanF1 + f : f == 10 ? ScanF11 : ScanF12));
    Add(d, csi + Vt220[f], key);
    Add(d, csi + char('M' + f), key);
    if (f < 4) Add(d, ss3 + char('P' + f), key);
    if (f < 5) Add(d, csi + '[' + char('A' + f), key);
    if (f >= 4 && f < 10) Add(d, ss3 + char('T' + f - 4), key);
  }
  // The keypad in application mode types what its keys say.
  for (char k = '0'; k <= '9'; ++k) Add(d, ss3 + char('p' + (k - '0')), std::string(1, k));
  for (const char* k : {"M\r", "k+", "m-", "j*", "o/", "n.", "l,", "X="})
    Add(d, ss3 + k[0], std::string(1, k[1]));
  return d;
}

KeyDecoder KeyDecoderForCallerLine() {
  KeyDecoder d = KeyDecoderForEmulators();
  d.CallerLine = true;
  std::erase_if(d.Sequences, [](const auto& entry) { return entry.second.size() != 1; });
  return d;
}

void KeyDecoderLearn(KeyDecoder& d, std::string_view sequence, std::string_view keyText) {
  if (sequence.size() < 2 || sequence[0] != Esc) return;  // single bytes are read as they are
  d.Sequences.emplace(std::string(sequence), std::string(keyText));
}

void KeyDecoderFeed(KeyDecoder& d, std::string_view bytes, std::deque<std::string>& keys) {
  std::string buffer = d.Pending + std::string(bytes);
  d.Pending.clear();
  std::string_view b = buffer;
  size_t i = 0;
  for (; d.Discarding && i < b.size(); ++i) {
    if (IsParameterOrIntermediate(b[i])) continue;
    d.Discarding = false;
    if (IsFinal(b[i])) ++i;  // the end of the long sequence; any other byte is read as it is
    break;
  }
  while (i < b.size()) {
    if (b[i] != Esc) {
      Ordinary(d, b[i++], keys);
      continue;
    }
    Escape e = ShapeAt(b, i, !d.CallerLine);
    if (e.Kind == Shape::Incomplete) {
      if (b.size() - i <= MaxPending)
        d.Pending = std::string(b.substr(i));
      else
        d.Discarding = true;  // its end is dropped too, whenever it comes
      return;
    }
    if (e.Kind == Shape::LoneEsc) {
      keys.push_back("\033");
    } else if (e.Kind == Shape::Sequence) {
      std::string_view seq = b.substr(i, e.Length);
      auto known = d.Sequences.find(seq);
      std::string key = known != d.Sequences.end() ? known->second
                        : e.Length == 2            ? AltKey(seq[1])
                                                   : "";
      if (!key.empty()) keys.push_back(key);  // an unknown sequence is dropped whole
    }
    i += e.Length;
  }
}

bool KeyDecoderWaiting(const KeyDecoder& d) {
  return !d.Pending.empty() || d.Discarding;
}

void KeyDecoderTimeout(KeyDecoder& d, std::deque<std::string>& keys) {
  if (d.Pending == "\033") keys.push_back("\033");
  d.Pending.clear();
  d.Discarding = false;
}
