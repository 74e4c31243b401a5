// What the caller's terminal is: ANSI by the cursor query, UTF-8 by a probe.
#include "door/atrium.hpp"

#include "door/atrium/internal.hpp"
#include "door/caller.hpp"
#include "door/display.hpp"
#include "door/run.hpp"
#include "support/clock.hpp"
#include "support/port.hpp"
#include "support/wait.hpp"

using namespace atrium;

namespace {

// The caller's answer to the query as far as it came: any "[" says the terminal speaks ANSI; the
// report from it on gives the position.
struct CursorReply {
  bool Bracket = false, Complete = false;
  CursorReport Report;
  int Row = 0, Col = 0;
};

void FeedCursorReply(CursorReply& r, char ch) {
  if (r.Complete) return;
  if (ch == '[') {
    r.Bracket = true;
    r.Report = CursorReport{.At = CursorReport::InRow};
  } else if (r.Bracket && !FeedCursorReport(r.Report, ch)) {
    r.Report = CursorReport{};
  }
  r.Complete = r.Report.At == CursorReport::Done;
  r.Row = r.Report.Row, r.Col = r.Report.Col;
}

// Sends the query and waits about 2 seconds for the reply; a whole reply ends the wait at once.
CursorReply AskCursor() {
  SendToCaller(EscChar + "[6n");
  CursorReply reply;
  int64_t end = TickCount() + 2 * TicksPerSecondUnit;
  while (!reply.Complete && TickCount() < end) {
    WaitForInput(std::min<int>(MillisecondsToNextSecond(), 100), false);
    while (!reply.Complete && PortCharReady() != 0) FeedCursorReply(reply, char(PortReadChar()));
    PortRunCarrierEvent();
  }
  return reply;
}

// One character of three bytes in UTF-8 (U+2820, a braille cell): a UTF-8 terminal shows one,
// a byte terminal three. None of its bytes is a C1 control a Latin-1 terminal would act on.
const std::string Utf8Probe = "\xe2\xa0\xa0";

// Sends the probe and asks again: a cursor one column on is a UTF-8 terminal. The probe's cells
// are blanked and the cursor put back.
void ProbeUtf8(const CursorReply& before) {
  SendToCaller(Utf8Probe);
  CursorReply after = AskCursor();
  int moved = after.Complete && after.Row == before.Row ? after.Col - before.Col : 0;
  Door.CallerOnUtf8 = moved == 1;
  std::string back =
      EscChar + "[" + std::to_string(before.Row) + ";" + std::to_string(before.Col) + "H";
  SendToCaller(back + std::string(Door.CallerOnUtf8 ? 1 : 3, ' ') + back);
  PortPurgeInput();
  if (Door.CallerOnUtf8) PortSetUtf8(true);
}

}  // namespace

namespace atrium {

bool FeedCursorReport(CursorReport& r, char ch) {
  constexpr int MaxDigits = 4;  // rows and columns up to 9999
  bool digit = ch >= '0' && ch <= '9';
  switch (r.At) {
    case CursorReport::Start:
      r = CursorReport{.At = CursorReport::Escape};
      return ch == '\x1b';
    case CursorReport::Escape:
      r.At = CursorReport::InRow;
      return ch == '[';
    case CursorReport::InRow:
    case CursorReport::InColumn: {
      int& n = r.At == CursorReport::InRow ? r.Row : r.Col;
      if (digit && r.Digits < MaxDigits) {
        n = n * 10 + (ch - '0'), ++r.Digits;
        return true;
      }
      bool ends = r.Digits > 0 && ch == (r.At == CursorReport::InRow ? ';' : 'R');
      r.At = r.At == CursorReport::InRow ? CursorReport::InColumn : CursorReport::Done;
      r.Digits = 0;
      return ends;
    }
    case CursorReport::Done:
      return false;
  }
  return false;
}

}  // namespace atrium

void DetectTerminal() {
  CallerRecord& c = Caller;
  if (c.LocalMode == 1) {
    c.AnsiTerminal = -1;
    return;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    PortPurgeInput();
    CursorReply reply = AskCursor();
    if (reply.Bracket) {
      c.AnsiTerminal = -1;
      PortPurgeInput();
      bool placed = reply.Complete && reply.Row > 0 && reply.Col > 0;
      if (Door.Options.Detect && !Door.Options.Utf8 && placed) ProbeUtf8(reply);
      return;
    }
  }
}
