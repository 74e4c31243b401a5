// Field input: one question read from either keyboard, with the watches running.
#include "door/atrium.hpp"

#include <algorithm>

#include "door/atrium/internal.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/port.hpp"
#include "support/signals.hpp"
#include "support/wait.hpp"

std::string InputText;
int16_t SkipInputNewLine = 0;

namespace {

constexpr size_t MaxWrapLines = 20;
bool LastByteWasCr = false;  // the caller's last byte: an LF or NUL right after it is its Enter's

}  // namespace

using namespace atrium;

namespace {

// One field being typed: the state DoorInput keeps for one call.
struct Field {
  int16_t MaxLength, Fore, Back, EndWhenFull, Echo;
  int16_t EntryCol;
  std::vector<std::string> WrapLines;
  size_t WrappedLength = 0;
};

size_t FieldLength(const Field& f) {
  return InputText.size() + f.WrappedLength;
}

void RecountWrapped(Field& f) {
  f.WrappedLength = 0;
  for (const std::string& line : f.WrapLines) f.WrappedLength += line.size();
}

void FieldBackspace(Field& f) {
  CallerRecord& c = Caller;
  if (!InputText.empty()) {
    if (c.LocalDisplay == -1) LocalBackspace();
    ToCaller(BackspaceChar + SpaceChar + BackspaceChar);
    if (c.CursorCol > 1) {
      --c.CursorCol;
    } else if (c.CursorRow > 1) {
      --c.CursorRow;
      c.CursorCol = 80;
    }
    InputText.pop_back();
    SetLocalCursor(c.CursorRow, c.CursorCol);
  }
  if (InputText.empty() && !f.WrapLines.empty()) {
    InputText = f.WrapLines.back();
    f.WrapLines.pop_back();
    c.CursorRow = int16_t(std::max(1, c.CursorRow - 1));
    size_t column = InputText.size() + (f.WrapLines.empty() ? size_t(f.EntryCol) : 1);
    c.CursorCol = int16_t(std::min<size_t>(column, 80));
    DoorPrint("", {.Fore = 15, .Row = c.CursorRow, .Column = c.CursorCol});
    RecountWrapped(f);
  }
}

// Moves the word being typed at the end of the line to the next line. False when the field holds
// all the lines it can: the field then ends as for Enter.
bool WordWrap(Field& f) {
  CallerRecord& c = Caller;
  size_t j = InputText.rfind(' ');
  if (c.CursorCol < 80 || j == std::string::npos) return true;
  if (f.WrapLines.size() == MaxWrapLines) return false;
  std::string word = InputText.substr(j + 1);
  f.WrapLines.push_back(InputText.substr(0, j + 1));
  f.WrappedLength += j + 1;
  c.CursorCol = int16_t(c.CursorCol - int(word.size()));
  DoorPrint(
      std::string(word.size(), ' '),
      {.Fore = f.Fore, .Back = f.Back, .Row = c.CursorRow, .Column = c.CursorCol, .NewLine = 1});
  DoorPrint(word, {.Fore = f.Fore, .Back = f.Back, .Row = c.CursorRow, .Column = c.CursorCol});
  InputText = word;
  return true;
}

enum class KeyResult { Continue, EndField };

// A printable character from either side.
KeyResult FieldCharacter(Field& f, char typed) {
  CallerRecord& c = Caller;
  if (uint8_t(typed) > 127) return KeyResult::Continue;
  c.LastActivity = SecondOfDay();
  if (f.MaxLength > 0 && FieldLength(f) == size_t(f.MaxLength) && f.EndWhenFull == 0) {
    DoorPrint("", {.Fore = 15, .Bell = 1});  // the bell: the field is full
    return KeyResult::Continue;
  }
  if (f.Echo == 1) DoorPrint(std::string(1, typed), {.Fore = f.Fore, .Back = f.Back});
  InputText += typed;
  if (!WordWrap(f)) return KeyResult::EndField;
  if (f.MaxLength > 0 && FieldLength(f) >= size_t(f.MaxLength) && f.EndWhenFull == 1)
    return KeyResult::EndField;
  return KeyResult::Continue;
}

// A cursor report that comes after its query's wait (a slow line, /DETECT's last query) is the
// terminal's, never the caller's keys. Its bytes come together; the caller's own Esc key is
// followed by nothing so soon, or by bytes that are no report.
constexpr int64_t ReportGapNs = 250'000'000;  // the longest pause inside a report

// The caller's bytes that may begin a cursor report, and those that turned out to be none.
struct HeldBytes {
  std::string Bytes;
  CursorReport Report;
  int64_t LastNs = 0;    // when the last of them came
  std::string Released;  // the caller's keys after all, in the order they came
};

HeldBytes Held;

// Lets the held bytes go as the caller's keys.
void ReleaseHeld() {
  Held.Released += Held.Bytes;
  Held.Bytes.clear();
  Held.Report = CursorReport{};
}

// Holds a byte that may go on a report: a whole report is dropped; a byte that is none lets
// the held bytes go (an Esc begins a report of its own).
void HoldByte(char b) {
  if (!FeedCursorReport(Held.Report, b)) {
    ReleaseHeld();
    if (b != EscChar[0]) {
      Held.Released += b;
      return;
    }
    FeedCursorReport(Held.Report, b);
  }
  Held.Bytes += b;
  Held.LastNs = MonotonicNs();
  if (Held.Report.At == CursorReport::Done) Held.Bytes.clear(), Held.Report = CursorReport{};
}

// The caller's next byte with cursor reports taken out; -1 when there is none yet.
int NextCallerByte() {
  while (Held.Released.empty() && PortCharReady() != 0) {
    char b = char(PortReadChar());
    if (Held.Bytes.empty() && b != EscChar[0]) return uint8_t(b);
    HoldByte(b);
  }
  if (Held.Released.empty() && !Held.Bytes.empty() && MonotonicNs() - Held.LastNs > ReportGapNs)
    ReleaseHeld();  // nothing came on: no report
  if (Held.Released.empty()) return -1;
  char b = Held.Released.front();
  Held.Released.erase(0, 1);
  return uint8_t(b);
}

// How long the input wait may sleep before held bytes are to be let go.
int HeldBytesWaitMs() {
  constexpr int NothingHeld = 3600 * 1000;
  if (!Held.Released.empty()) return 0;
  if (Held.Bytes.empty()) return NothingHeld;
  int64_t left = Held.LastNs + ReportGapNs - MonotonicNs();
  return int(std::clamp<int64_t>((left + 999999) / 1000000, 1, 1000));
}

// The caller's key, 0 for none: LF alone is Enter too, and the LF or NUL of a CR LF or CR NUL
// pair is dropped, even when it comes in a later read.
char ReadRemoteKey() {
  CallerRecord& c = Caller;
  if (c.LocalMode != 0) return 0;
  int next = NextCallerByte();
  if (next < 0) return 0;
  char key = char(next);
  c.LastActivity = SecondOfDay();  // any key of the caller's, Enter and backspace too
  bool pairEnd = LastByteWasCr && (key == '\n' || key == '\0');
  LastByteWasCr = key == '\r';
  if (pairEnd) return 0;
  if (key == '\n') return '\r';
  if (key == 127) return 8;  // most terminals' Backspace key sends DEL
  if (c.UseFossil == 1 && key == '*') return 0;
  return key;
}

}  // namespace

std::string DoorInput(const InputField& field) {
  CallerRecord& c = Caller;
  ConsoleScreen().CursorVisible = c.LocalDisplay == -1;  // a blanked screen shows no cursor
  InputText.clear();
  // LastActivity is the caller's last key: a question that asks again after its own time-out
  // must not restart the inactivity watch.
  const int32_t entry = SecondOfDay();
  Field f{field.MaxLength,
          field.FieldFore,
          field.FieldBack,
          field.EndWhenFull,
          field.Echo,
          c.CursorCol,
          {},
          0};
  int32_t refreshed = -1;  // the half minute whose status lines were drawn
  DoorPrint(field.Prompt, {.Fore = field.PromptFore,
                           .Back = field.PromptBack,
                           .Row = field.Row,
                           .Column = field.Column,
                           .ColourCodes = 1});
  for (;;) {
    TimeCheck(c.LastActivity);
    StatusRefresh(refreshed);
    if (c.LocalMode == 0 && PortCarrierLost() != 0) OnCarrierLost();
    if (c.LocalMode == 1 && SignalHangupSeen()) DoorExit("N");  // the sysop's terminal went
    char remote = ReadRemoteKey();
    std::string local = ConsoleReadKey();
    bool localChar = local.size() == 1;
    bool typedSomething = remote != 0 || !local.empty();
    if (remote == 8 || local == "\b") {
      FieldBackspace(f);
    } else if (remote == 13 || local == "\r") {
      break;
    } else if ((localChar && uint8_t(local[0]) > 31) || uint8_t(remote) > 31) {
      char typed = localChar && uint8_t(local[0]) > 31 ? local[0] : remote;
      if (FieldCharacter(f, typed) == KeyResult::EndField) break;
    }
    if (!local.empty()) {
      c.LastActivity = SecondOfDay();
      if (SysopKey(KeyCode(local))) return InputText;
    }
    if (field.Timeout != 0 && SecondsSince(entry) > std::abs(field.Timeout)) {
      InputText = "-1";
      return InputText;
    }
    if (!typedSomething) {
      WatchDue due{c.LastActivity, entry, field.Timeout, field.WakeEachSecond};
      WaitForInput(std::min(MillisecondsToNextWatch(due), HeldBytesWaitMs()));
    }
  }
  if (SkipInputNewLine == 1)
    SkipInputNewLine = 0;
  else
    DoorNewLines(1);
  std::string joined;
  for (const std::string& line : f.WrapLines) joined += line;
  InputText = joined + InputText;
  return InputText;
}

void BlankAnswer(const InputField& field) {
  DoorPrint(std::string(size_t(std::max<int16_t>(field.MaxLength, 0)), ' '),
            {.Fore = field.FieldFore,
             .Back = field.FieldBack,
             .Row = field.Row,
             .Column = int16_t(field.Column + int(field.Prompt.size()))});
}
