// The system log: the lines a run's error leaves there (syslog(3), identity "tarnlx", so that
// `journalctl -t tarnlx` shows them), and the form a line takes in any log.
#pragma once

#include <string>
#include <string_view>

// A text as a log line shows it: control bytes in caret form (ESC as ^[, BEL as ^G, DEL as ^?),
// so that a name taken from a file cannot move, retitle or clear the terminal it is read on.
std::string LogLineText(std::string_view text);
// Gives one line (no line end) to the system log as an error of the door's. Nothing is said
// where there is no system log.
void SystemLogError(std::string_view line);
