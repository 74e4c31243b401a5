// The run of the game from start to exit: reset command, start-up, colour check, intro, up to
// three games, the top-ten entry and the sign-off.
#pragma once

#include <cstdint>
#include <string>

#include "bulletin/callers.hpp"

// Empties the score list: deletes the score lists and bulletins here (and stale temporary files
// of them) and writes a fresh list naming the bulletin tarnlx.BLT.
void ResetCommand();
// What `tarnlx --help` (or no argument) prints: the command line and its options, one a line.
std::string UsageText();
// What `tarnlx --version` prints: the program and its version as the door shows them.
std::string VersionText();
// The visit's points (Game: the games finished and the one in progress so far, the words found)
// to the caller's record and the top ten, under the score list's one lock: the record gives the
// caller's previous total; a refused record leaves it to the score list. Every ending of the run
// does this once.
VisitOutcome KeepVisitPoints(int32_t bestGame, const std::string& bestTheme);
// The previous score of the caller in the score list: the last line naming them wins; 0 when the
// list is missing.
int32_t PreviousScore();
// The whole door run (DoorMain calls it).
void RunGame();
