// Field input: one question read from either keyboard, with the watches running.
#include "door/atrium.hpp"

#include <algorithm>
#include <deque>

#include "door/atrium/internal.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/run.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/keys.hpp"
#include "support/port.hpp"
#include "support/signals.hpp"
#include "support/wait.hpp"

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
  return Door.InputText.size() + f.WrappedLength;
}

void RecountWrapped(Field& f) {
  f.WrappedLength = 0;
  for (const std::string& line : f.WrapLines) f.WrappedLength += line.size();
}

void FieldBackspace(Field& f) {
  CallerRecord& c = Caller;
  if (!Door.InputText.empty()) {
    if (c.LocalDisplay == -1) LocalBackspace();
    ToCaller(BackspaceChar + SpaceChar + BackspaceChar);
    if (c.CursorCol > 1) {
      --c.CursorCol;
    } else if (c.CursorRow > 1) {
      --c.CursorRow;
      c.CursorCol = 80;
    }
    Door.InputText.pop_back();
    SetLocalCursor(c.CursorRow, c.CursorCol);
  }
  if (Door.InputText.empty() && !f.WrapLines.empty()) {
    Door.InputText = f.WrapLines.back();
    f.WrapLines.pop_back();
    c.CursorRow = int16_t(std::max(1, c.CursorRow - 1));
    size_t column = Door.InputText.size() + (f.WrapLines.empty() ? size_t(f.EntryCol) : 1);
    c.CursorCol = int16_t(std::min<size_t>(column, 80));
    DoorPrint("", {.Fore = 15, .Row = c.CursorRow, .Column = c.CursorCol});
    RecountWrapped(f);
  }
}

// Moves the word being typed at the end of the line to the next line. False when the field holds
// all the lines it can: the field then ends as for Enter.
bool WordWrap(Field& f) {
  CallerRecord& c = Caller;
  size_t j = Door.InputText.rfind(' ');
  if (c.CursorCol < 80 || j == std::string::npos) return true;
  if (f.WrapLines.size() == MaxWrapLines) return false;
  std::string word = Door.InputText.substr(j + 1);
  f.WrapLines.push_back(Door.InputText.substr(0, j + 1));
  f.WrappedLength += j + 1;
  c.CursorCol = int16_t(c.CursorCol - int(word.size()));
  DoorPrint(
      std::string(word.size(), ' '),
      {.Fore = f.Fore, .Back = f.Back, .Row = c.CursorRow, .Column = c.CursorCol, .NewLine = 1});
  DoorPrint(word, {.Fore = f.Fore, .Back = f.Back, .Row = c.CursorRow, .Column = c.CursorCol});
  Door.InputText = word;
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
  Door.InputText += typed;
  if (!WordWrap(f)) return KeyResult::EndField;
  if (f.MaxLength > 0 && FieldLength(f) >= size_t(f.MaxLength) && f.EndWhenFull == 1)
    return KeyResult::EndField;
  return KeyResult::Continue;
}

// The caller's keys read from the line through the same table of sequences as the sysop's: a key
// of the caller's terminal that sends an escape sequence is one key or none, never its letters.
// The keypad's digits, Enter and signs in application mode are those characters; every other
// sequence (cursor and function keys, a cursor report that comes after its query's wait) is
// dropped whole, however the line cuts it.
struct CallerKeys {
  KeyDecoder Decoder = KeyDecoderForCallerLine();
  std::deque<std::string> Keys;
  int64_t LastNs = 0;  // when the last byte came
};

CallerKeys Line;

// The longest pause inside a sequence on a slow line; after it a lone Esc is the Esc key.
constexpr int64_t SequenceGapNs = 250'000'000;

// The caller's next byte, sequences decoded; -1 when there is none yet.
int NextCallerByte() {
  while (Line.Keys.empty() && PortCharReady() != 0) {
    char b = char(PortReadChar());
    Line.LastNs = MonotonicNs();
    Caller.LastActivity = SecondOfDay();  // a key dropped whole is a key pressed all the same
    KeyDecoderFeed(Line.Decoder, std::string_view(&b, 1), Line.Keys);
  }
  if (Line.Keys.empty() && KeyDecoderWaiting(Line.Decoder) &&
      MonotonicNs() - Line.LastNs > SequenceGapNs)
    KeyDecoderTimeout(Line.Decoder, Line.Keys);  // nothing came on
  if (Line.Keys.empty()) return -1;
  char key = Line.Keys.front()[0];  // the caller's keys are one character each
  Line.Keys.pop_front();
  return uint8_t(key);
}

// How long the input wait may sleep before the start of a sequence is to be settled.
int SequenceWaitMs() {
  constexpr int NothingWaiting = 3600 * 1000;
  if (!Line.Keys.empty()) return 0;
  if (!KeyDecoderWaiting(Line.Decoder)) return NothingWaiting;
  int64_t left = Line.LastNs + SequenceGapNs - MonotonicNs();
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
  Door.InputText.clear();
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
  int32_t shownSecond = SecondOfDay();
  for (;;) {
    TimeCheck(c.LastActivity);
    StatusRefresh(refreshed);
    if (field.EachSecond != nullptr && SecondOfDay() != shownSecond) {
      shownSecond = SecondOfDay();
      field.EachSecond();
    }
    if (c.LocalMode == 0 && PortCarrierLost() != 0) OnCarrierLost();
    if (c.LocalMode == 1 && SignalHangupSeen()) DoorExit("N");  // the sysop's terminal went
    char remote = ReadRemoteKey();
    std::string local = ConsoleReadKey();
    bool localChar = local.size() == 1;
    bool typedSomething = remote != 0 || !local.empty();
    if ((remote == 8 || local == "\b") && field.BackspaceEnds == 1 && Door.InputText.empty() &&
        f.WrapLines.empty()) {
      Door.InputText = "\b";
      return Door.InputText;
    } else if (remote == 8 || local == "\b") {
      FieldBackspace(f);
    } else if (remote == 13 || local == "\r") {
      break;
    } else if ((localChar && uint8_t(local[0]) > 31) || uint8_t(remote) > 31) {
      char typed = localChar && uint8_t(local[0]) > 31 ? local[0] : remote;
      if (FieldCharacter(f, typed) == KeyResult::EndField) break;
    }
    if (!local.empty()) {
      c.LastActivity = SecondOfDay();
      if (SysopKey(KeyCode(local))) return Door.InputText;
    }
    if (field.Timeout != 0 && SecondsSince(entry) > std::abs(field.Timeout)) {
      Door.InputText = "-1";
      return Door.InputText;
    }
    if (!typedSomething) {
      // A field that shows the seconds (EachSecond) is woken at each of them; otherwise the
      // wait sleeps until a watch has something to do.
      WatchDue due{c.LastActivity, entry, field.Timeout, field.EachSecond != nullptr};
      WaitForInput(std::min(MillisecondsToNextWatch(due), SequenceWaitMs()));
    }
  }
  if (Door.SkipInputNewLine)
    Door.SkipInputNewLine = false;
  else
    DoorNewLines(1);
  std::string joined;
  for (const std::string& line : f.WrapLines) joined += line;
  Door.InputText = joined + Door.InputText;
  return Door.InputText;
}

void BlankAnswer(const InputField& field) {
  DoorPrint(std::string(size_t(std::max<int16_t>(field.MaxLength, 0)), ' '),
            {.Fore = field.FieldFore,
             .Back = field.FieldBack,
             .Row = field.Row,
             .Column = int16_t(field.Column + int(field.Prompt.size()))});
}
