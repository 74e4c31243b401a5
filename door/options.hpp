// The door's command line and its configuration file (TARNLX.CFG), each read once into a record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the command line says. Options are whole words after the configuration file name, in any
// letter case, so a path that holds "local" or "fd" is no option.
struct DoorOptions {
  std::string ConfigurationName;    // the first word, upper-cased as DOS passes it
  bool Local = false;               // LOCAL, or "tarnlx LOCAL" with no configuration file
  bool Fossil = false;              // /FD: the caller is on stdin/stdout
  bool Telnet = false;              // /TELNET
  bool Utf8 = false;                // /UTF8
  bool Detect = false;              // /DETECT
  bool IrqFromEnvironment = false;  // %IRQ%: the IRQ line comes from the variable IRQ
  int16_t Irq = 0;                  // the first /<digits> word's number, or IRQ's with %IRQ%
  bool Reset = false;               // the whole line is RESET: the score list is emptied
};

// The command line of argv[1..argc-1], as one record. IRQ is read from the environment here.
DoorOptions ReadDoorOptions(int argc, const char* const* argv);

// TARNLX.CFG as read: its name, every line of it (line ends removed), and what lines 1 to 3 give
// the caller record.
struct Configuration {
  std::string Name;
  std::vector<std::string> Lines;
  std::string DropFilePath;  // line 1 trimmed, upper-cased, its %PCBDIR%-style tokens replaced
  std::string BbsName;       // line 2 trimmed
  std::string LibraryName;   // line 3 trimmed
  // Line n (1-based) as read, empty where the file has none.
  std::string Line(size_t n) const { return n >= 1 && n <= Lines.size() ? Lines[n - 1] : ""; }
};

// The location code of the errors of the configuration file, and of the drop-file name it gives.
constexpr int16_t ConfigurationLocation = 8;

// Reads the configuration file: every line, at least the four the door needs (else DoorError 62,
// "fewer than 4 lines"; a file that cannot be read raises its file error).
Configuration ReadConfiguration(const std::string& name);
