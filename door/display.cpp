#include "door/display.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "door/caller.hpp"
#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/port.hpp"
#include "support/systemlog.hpp"
#include "support/text.hpp"
#include "support/wait.hpp"

// Set while the key help is wanted in place of the status rows. FlipToggle zeroes it before
// HelpLine, which would otherwise take the help away instead of redrawing it.
int16_t HelpShown = 0;
int16_t ChatActive = 0;
int32_t EntrySecurityLevel = 0;

namespace {

// A caller's terminal has no status rows: its whole screen scrolls, so a full row 22 or 23 (a
// replayed screen's) does not scroll it.
TextScreen CallerTerminal() {
  TextScreen s;
  ScreenSetScrollRegion(s, true);
  return s;
}

TextScreen CallerCopy = CallerTerminal();  // see CallerScreenCopy

constexpr int16_t LastRow = 23;
constexpr int16_t LastCol = 80;
constexpr uint8_t StatusAttribute = 0x70;  // black on light grey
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

// The result is ten characters long for any colours: seven from Fore, three from Back. BlinkRule
// counts on that length and on the intensity digit at index 2.
std::string Pieces(int16_t fore, int16_t back) {
  AnsiPieces p = AnsiColor(fore, back);
  return p.Fore + p.Back;
}

// Coloured text that starts with a colour sequence, made to blink: a bright colour keeps its
// sequence and gets a copy with intensity digit 5 after it; a dark one has its digit set to 5.
std::string BlinkRule(std::string piece, int colour) {
  // Colour 12 on black, ESC[1;31;40m, becomes ESC[1;31;40m ESC[5;31;40m without the space; index
  // 12 is the digit of the second copy. Colour 4, ESC[0;31;40m, simply becomes ESC[5;31;40m.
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
  // The length is tested first because substr throws when at lies past the end.
  return s.size() >= at + what.size() && s.substr(at, what.size()) == what;
}

// Removes the "*", "%", "%*" and "*%" prefixes of colour-code characters from the plain text.
void RemovePrefixes(std::string& plain) {
  // "*@Hi@" becomes "@Hi@", while the percent in "5% off" stays because no code character follows
  // it. After an erase, i stands on the code character and the loop steps past it.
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
    // Finds the leftmost code character that occurs again further on. One without a twin opens no
    // span and is printed as it stands.
    for (size_t i = scan; i < c.size() && p == std::string::npos; ++i) {
      if (!IsCode(c[i])) continue;
      size_t twin = c.find(c[i], i + 1);
      if (twin != std::string::npos) p = i, q = twin;
    }
    if (p == std::string::npos) return;
    int s = SpanColour(c[p]);
    // The leftmost character with a twin was taken, so the first two of it still in Plain are this
    // same pair.
    EraseFirst(t.Plain, c[p]);
    EraseFirst(t.Plain, c[p]);
    bool spanBlinks = false;
    size_t headEnd = p;
    // The two-character prefixes are tested first: otherwise "%*^" would match the star alone and
    // leave its percent on the screen. Taking 8 from a span colour of 9 to 15 gives its dark form,
    // so "^" drops from 12 to 4.
    if (p >= 2 && (StartsWith(c, p - 2, "%*") || StartsWith(c, p - 2, "*%"))) {
      headEnd = p - 2, spanBlinks = true, s -= 8;
    } else if (p >= 1 && c[p - 1] == '*') {
      headEnd = p - 1, s -= 8;
    } else if (p >= 1 && c[p - 1] == '%') {
      headEnd = p - 1, spanBlinks = true;
    }
    // With graphics on, "*@Hi@!" in colour 7 on black becomes the base sequence, a reset,
    // ESC[0;36;40m and Hi, a reset, then ESC[0;37;40m and the exclamation mark. The tail needs its
    // own base sequence because the reset has dropped the colours.
    std::string mid = Pieces(int16_t(s), back) + c.substr(p + 1, q - p - 1);
    if (spanBlinks) mid = BlinkRule(mid, s);
    std::string tail = Pieces(fore, back) + c.substr(q + 1);
    if (blink) tail = BlinkRule(tail, fore);
    c = c.substr(0, headEnd) + ResetSequence + mid + ResetSequence + tail;
    // Scanning resumes at the start of the rewritten span, so a pair of another code inside it is
    // handled next. The loop ends because each round removes two code characters and the inserted
    // sequences contain none.
    scan = headEnd;
  }
}

void PutText(int row, int col, std::string_view text, uint8_t attribute) {
  // Rows and columns come in counted from 1, and ScreenPutCell takes them from 0.
  for (size_t i = 0; i < text.size(); ++i)
    ScreenPutCell(ConsoleScreen(), row - 1, col - 1 + int(i), uint8_t(text[i]), attribute);
}

std::string PadLeft(std::string s, size_t width) {
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

std::string RightAligned(long value, size_t width) {
  return PadLeft(std::to_string(value), width);
}

// Thousands grouped with commas.
std::string Grouped(long value) {
  std::string digits = std::to_string(value < 0 ? -value : value), out;
  // A comma goes in wherever the digits still to come are a multiple of three: 12345 gets one at i
  // = 2, giving 12,345.
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

std::string TimesOnText(int16_t timesOn) {
  if (timesOn > 9999) return PadLeft(Grouped(timesOn), 6);
  if (timesOn > 999) return Grouped(timesOn);
  if (timesOn > 9) return std::to_string(timesOn);
  return " " + std::to_string(timesOn) + " ";
}

// Minutes at column 70 in four places above 999, else at 71 in three.
void PutMinutes(int row, long minutes) {
  minutes = std::clamp(minutes, 0L, 9999L);  // four places, never a minus
  // Both forms end at column 73, just before SysopNext at 74: 1000 fills 70 to 73, and 45 is
  // padded to fill 71 to 73.
  if (minutes > 999)
    PutText(row, 70, RightAligned(minutes, 4), StatusAttribute);
  else
    PutText(row, 71, RightAligned(minutes, 3), StatusAttribute);
}

// The node number at row 24, column 1 in yellow on red, as both forms of the sysop rows
// start; returns its text.
std::string PutNode() {
  int16_t n = Caller.NodeNumber;
  // A one-digit node gets a space to fill two cells. What follows on the row is placed by the
  // length of the returned text.
  std::string node = std::to_string(n) + (n < 10 ? " " : "");
  PutText(24, 1, node, 0x4E);
  return node;
}

void DrawStatusRows() {
  const CallerRecord& c = Caller;
  std::string node = PutNode();
  std::string who = "(" + c.ConnectRate + (c.LocalMode == 0 && c.ErrorCorrected != 0 ? "E" : "") +
                    ") " + c.FullName;
  PutText(24, 1 + int(node.size()), who, StatusAttribute);
  std::string title = c.ProgramTitle + c.ProgramVersion;
  // A title of 29 characters is put at column 25; if the node and name reach column 31, it moves
  // to 33. The sizes are cast to int so that a title longer than 79 gives a negative x, which the
  // test below replaces, instead of a huge unsigned one.
  int x = (79 - int(title.size())) / 2;
  int cursor = 1 + int(node.size() + who.size());
  if (cursor > x) x = cursor + 2;
  PutText(24, x, title, StatusAttribute);
  // Drawn after the name and title, so that where those run too long these fields overwrite them
  // and stay readable.
  PutMinutes(24, c.CallMinutes);
  if (c.DropFileType == DropPcboardSys || c.DropFileType == DropUsersSys)
    PutText(24, 74, c.SysopNext, uint8_t(PackAttribute(16, 7)));
  PutText(24, 75, c.LogonTime, StatusAttribute);

  PutText(25, 1, c.AnsiTerminal == -1 ? "G" : "A", StatusAttribute);
  PutText(25, 3, "(" + c.LastCallDate + ")  ", StatusAttribute);
  // The level the caller came in with, then the current one, so a change made here shows; 0 in
  // its place when both would not fit before "Times On".
  std::string level = std::to_string(c.SecurityLevel);
  std::string security = "Sec(" + std::to_string(EntrySecurityLevel) + ")=" + level;
  // Columns 15 to 26 hold 12 characters. "Sec(100)=110" just fits; 1000 and 1000 would need 14, so
  // "Sec(0)=1000" is shown.
  if (security.size() > 12) security = "Sec(0)=" + level;
  PutText(25, 15, security, StatusAttribute);
  PutText(25, 27,
          "Times On=" + TimesOnText(c.TimesOn) + "  Up:Dn=" + std::to_string(c.TotalUploads) + ":" +
              std::to_string(c.TotalDownloads),
          StatusAttribute);
  PutText(25, 60, "HOME=Help", StatusAttribute);
  PutMinutes(25, c.MinutesRemaining);
  PutText(25, 75, ClockHhMm(), StatusAttribute);
}

std::string ErrorNumber(int v) {
  return (v >= 0 ? " " : "") + std::to_string(v) + " ";
}

// The caller's bytes into CallerCopy; a form feed is a terminal without ANSI clearing its screen.
void CopyCallerBytes(std::string_view bytes) {
  for (size_t feed; (feed = bytes.find('\f')) != std::string_view::npos;) {
    AnsiWrite(CallerCopy, bytes.substr(0, feed));
    // Replacing the whole TextScreen puts the cursor and attribute back to their starting values
    // as well as the cells.
    CallerCopy = CallerTerminal();
    bytes.remove_prefix(feed + 1);
  }
  AnsiWrite(CallerCopy, bytes);
}

}  // namespace

void SendToCaller(std::string_view bytes) {
  // The copy is brought up to date before the port is touched. OnCarrierLost turns the carrier
  // event off before its DoorCls, because that clear comes back through here.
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
  // The tables are in PC colour order, where 1 is blue and 4 is red; ANSI numbers those 34 and 31.
  // Fore ends in a semicolon and Back closes the sequence, so they must be sent together and in
  // that order.
  static const char* Fores[16] = {"[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;",
                                  "[0;33;", "[0;37;", "[1;30;", "[1;34;", "[1;32;", "[1;36;",
                                  "[1;31;", "[1;35;", "[1;33;", "[1;37;"};
  static const char* Backs[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};
  // Without graphics any request gives bright white on black, and so does a number outside the
  // tables for its own half.
  if (Caller.AnsiGraphics == 0) return {EscChar + "[1;37;", "40m"};
  return {EscChar + (fore >= 0 && fore < 16 ? Fores[fore] : "[1;37;"),
          back >= 0 && back < 8 ? Backs[back] : "40m"};
}

PrintedText ColourText(std::string_view text, int16_t fore, int16_t back, int16_t blink,
                       int16_t colourCodes) {
  PrintedText t{Pieces(fore, back) + std::string(text), std::string(text)};
  // This blinks only up to the first span, whose reset ends it; ApplySpans blinks each tail again.
  if (blink) t.Coloured = BlinkRule(t.Coloured, fore);
  if (colourCodes) {
    // This must come before ApplySpans, which takes the code characters out of Plain; without them
    // a prefix could not be told from an ordinary star or percent.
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

bool ArtOnScreen = false;

// Used before the timeout, expiry and shell notices, so that they are not printed into a picture.
// DoorCls clears the flag.
void ClearArtForNotice() {
  if (ArtOnScreen) DoorCls(0);
}

void DoorCls(int16_t back) {
  CallerRecord& c = Caller;
  ArtOnScreen = false;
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

namespace {

// The minutes in the door at a second of the day.
int DoorMinutesAt(int32_t secondOfDay) {
  int now = secondOfDay / 60;
  if (now < Caller.StartMinute) now += 1440;
  return now - Caller.StartMinute;
}

}  // namespace

int MinutesRemainingAt(int32_t secondOfDay) {
  const CallerRecord& c = Caller;
  return c.MinutesLeft - c.MinutesAdjust - DoorMinutesAt(secondOfDay);
}

void UpdateTimeFields() {
  CallerRecord& c = Caller;
  int32_t second = SecondOfDay();
  int now = second / 60;
  c.DoorMinutes = int16_t(DoorMinutesAt(second));
  // On the clock of the day: a logon time the BBS wrote beyond 23:59 still gives 0 to 1439.
  c.CallMinutes = int16_t(((now - c.LogonMinute) % 1440 + 1440) % 1440);
  // 0 when below 1; time given by the sysop stops where 16 bits end rather than wrapping.
  c.MinutesRemaining = int16_t(std::clamp(MinutesRemainingAt(second), 0, 32767));
}

void StatusLine() {
  CallerRecord& c = Caller;
  // Done even with the display off, because TimeCheck and WatchStalledSend end the run by
  // MinutesRemaining.
  UpdateTimeFields();
  if (c.LocalDisplay != -1) return;
  TextScreen& s = ConsoleScreen();
  HelpShown = 0;
  // The scroll region is opened to the whole screen for drawing the two rows and narrowed again
  // afterwards, so that door output scrolls above them.
  ScreenSetScrollRegion(s, true);
  ScreenClearRegion(s, 23, 0, 24, 79, StatusAttribute);
  DrawStatusRows();
  ScreenSetScrollRegion(s, false);
  ScreenSetAttribute(s, 0x0F);
  s.CursorVisible = true;
  SetLocalCursor(c.CursorRow, c.CursorCol);
}

void ShowKeyHelp(std::string_view keysRow, std::string_view functionKeysRow) {
  TextScreen& s = ConsoleScreen();
  s.CursorVisible = false;
  ScreenSetScrollRegion(s, true);
  ScreenClearRegion(s, 23, 0, 24, 79, StatusAttribute);
  std::string node = PutNode();
  PutText(24, 1 + int(node.size()), keysRow, StatusAttribute);
  PutText(25, 1, functionKeysRow, StatusAttribute);
  ScreenSetScrollRegion(s, false);
  ScreenSetAttribute(s, 0x0F);
  s.CursorVisible = true;
  SetLocalCursor(Caller.CursorRow, Caller.CursorCol);
}

void ToggleLocalDisplay() {
  CallerRecord& c = Caller;
  TextScreen& s = ConsoleScreen();
  ScreenSetScrollRegion(s, true);
  ScreenSetAttribute(s, 0x07);
  if (c.LocalDisplay != -1) {
    c.LocalDisplay = -1;
    // The whole screen comes back from the door's copy of the caller's, not only what the door
    // writes next.
    const TextScreen& copy = CallerScreenCopy();
    std::copy_n(copy.Cells.begin(), LastRow * LastCol, s.Cells.begin());
    ScreenClearRegion(s, 23, 0, 24, 79, StatusAttribute);
    ScreenSetScrollRegion(s, false);
    s.CursorVisible = true;
    StatusLine();  // which puts the cursor back where the caller's is
    return;
  }
  c.LocalDisplay = 0;
  s.CursorVisible = false;
  SetLocalCursor(1, 1);
  ScreenClearRegion(s, 0, 0, ScreenRows - 1, ScreenCols - 1, 0x07);
}

void LocalPrint(std::string_view text, int16_t fore, int16_t back, int16_t row, int16_t column,
                bool newLine) {
  TextScreen& s = ConsoleScreen();
  // A row or column of 0 keeps the console's own, which counts from 0 and so needs the 1 added.
  // The position tracked in Caller is not changed.
  if (row || column) SetLocalCursor(row ? row : s.Row + 1, column ? column : s.Col + 1);
  ScreenSetAttribute(s, uint8_t(PackAttribute(fore, back)));
  for (char ch : text) ScreenPutChar(s, uint8_t(ch));
  if (newLine) ConsoleWrite(CrLf);
  ScreenSetAttribute(s, 0x0F);
}

void LocalCls() {
  TextScreen& s = ConsoleScreen();
  // Clears the status rows too and leaves the tracked cursor alone, unlike DoorCls.
  ScreenClearRegion(s, 0, 0, ScreenRows - 1, ScreenCols - 1, 0x07);
  ScreenSetCursor(s, 0, 0);
}

void LocalBell() {
  ConsoleBell();
}

namespace {

// The cleared screen, the bell and the block letters both error screens begin with.
void ErrorLetters() {
  LocalCls();
  LocalBell();
  BlockLetters("ERROR!", "#", 8, 20, PackAttribute(31, 4));
}

}  // namespace

std::string ErrorLogLine(ErrorLogForm form, ErrorCode code, int16_t location,
                         const std::string& date, const std::string& time) {
  return "Atrium: ERROR # " + ErrorNumber(CodeNumber(code)) +
         (form == ErrorLogForm::Trap ? " in Line" : " AT LINE ") + ErrorNumber(location) + " ON " +
         date + " AT " + time;
}

void AppendErrorLog(const std::string& line) {
  if (AppendLine("ATRIUM.ERR", line + CrLf)) return;
  // A read-only or full directory, or no descriptor left: the BBS's log still gets the line.
  SayErrorLine(line);
}

namespace {

bool LinesHeld = false;
std::vector<std::string> HeldLines;  // for standard error, once the terminals are back

}  // namespace

void SayErrorLine(std::string_view line) {
  std::string shown = LogLineText(line);
  SystemLogError(shown);
  if (LinesHeld)
    HeldLines.push_back(shown);
  else
    WriteStandardError(shown + "\n");
}

void HoldErrorLines() {
  LinesHeld = true;
}

void ReleaseErrorLines() {
  LinesHeld = false;
  for (const std::string& line : HeldLines) WriteStandardError(line + "\n");
  HeldLines.clear();
}

// Filled in by ErrorTrap before it throws, since RunEnded is thrown with no details of its own.
RunError EndingError;

void ShowErrorScreen(std::string_view message) {
  // Only shows the message: unlike ErrorTrap, it neither logs nor throws.
  ErrorLetters();
  LocalPrint(message, 15, 0, 20, 20, false);
}

std::string ErrorDetail(const RunError& error) {
  std::string place = ErrorPlace(error.Subject, error.Line);
  if (error.Reason.empty()) return place;
  return place.empty() ? error.Reason : place + ": " + error.Reason;
}

std::string ErrorReport(std::string_view program, const RunError& error) {
  return std::string(program) + ": " +
         ErrorMessage(error.Code, error.Subject, error.Reason, error.Line) + " (error " +
         std::to_string(CodeNumber(error.Code)) + ")";
}

void TakeEndingError(ErrorCode code, std::string_view subject, std::string_view reason, int line) {
  // The name as it is on disk where it exists: the drop file's path comes upper-cased.
  const RunError error = {true, code, subject.empty() ? "" : ResolveDosName(subject),
                          std::string(reason), line};
  if (error == EndingError) return;
  EndingError = error;
  // A line held by XOFF takes what it can from now on: the error's pauses and the close never
  // wait on it (the send watch would end the run a second time, unlogged).
  PortDropUndeliverable();
  const std::string program = Caller.ProgramName.empty() ? "tarnlx" : Caller.ProgramName;
  SayErrorLine(ErrorReport(program, EndingError));
  // Nobody sees the error screen: the report first, on a terminal given back, then the pauses.
  if (!ConsoleHasTerminal()) PortClose(ReleaseErrorLines);
}

void ErrorTrap(int16_t location, ErrorCode code, std::string_view subject, std::string_view reason,
               int line) {
  TakeEndingError(code, subject, reason, line);
  std::string text = ErrorText(code);
  ErrorLetters();
  LocalPrint(text, 28, 0, 20, 20, false);
  LocalPrint("  Aborting.......", 15, 0, 0, 0, true);
  std::string detail = ErrorDetail(EndingError);
  if (!detail.empty()) LocalPrint(detail, 15, 0, 22, 1, false);
  // Logged before the pause: a run killed in it still leaves its line, and a line that goes to a
  // host's terminal instead is followed by the pause before the door exits and the host stops
  // reading.
  AppendErrorLog(ErrorLogLine(ErrorLogForm::Trap, code, location, DateText(), TimeText()));
  DelaySecondsOrKey(2);
  throw RunEnded{};
}
