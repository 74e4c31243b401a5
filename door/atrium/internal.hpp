// What the files of the door run share among themselves; nothing outside door/atrium/ sees it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace atrium {

// Location codes of the places that raise errors of their own.
constexpr int16_t PortLocation = 14;
constexpr int16_t ShowFileLocation = 90;
constexpr int TicksPerSecondUnit = 18;
constexpr int32_t SecondsPerDay = 86400;
constexpr int16_t MinutesPerDay = 1440;

bool Holds(std::string_view text, std::string_view what);

// The terminal's answer to the cursor-position query, ESC [ row ; column R, read a byte at a
// time (detect.cpp).
struct CursorReport {
  enum Step : uint8_t { Start, Escape, InRow, InColumn, Done };
  Step At = Start;
  int Row = 0, Col = 0;
  int Digits = 0;  // of the number being read
};
// Takes the next byte: false when it cannot go on the report (the bytes so far are then none).
bool FeedCursorReport(CursorReport& r, char ch);

// Opens the caller's line for the run (and again after an idle re-open).
void OpenCallerPort();
// The watches while a send waits for a line that takes nothing.
void WatchStalledSend(int32_t stalledSeconds);
// Refreshes the status lines once in each half minute of the clock: at its first second, when
// lastHalfMinute (-1 at first) is not that half minute yet.
void StatusRefresh(int32_t& lastHalfMinute);
// Seconds from `since` to now on the clock of the day, counted across midnight.
int32_t SecondsSince(int32_t since);
// Closes and re-opens an idle line.
void ReopenPort();

// The goodbye lines.
void ShowGoodbye();
// The end of every run: the sysop's terminal and the caller's line given back, the run's error
// lines written on them (where the host still reads them), then the line's last output drained.
// Never throws.
void GiveBackTerminals();

}  // namespace atrium
