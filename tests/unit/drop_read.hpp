// The drop file at DropFilePath read by its name as start-up reads it, before start-up holds the
// host's figures, so each test sees what the format itself gives.
#pragma once

#include <set>

#include "door/getsys.hpp"

// With /FD (onStdio) a DOOR32.SYS's lines 1 and 2 name no line to be looked for.
inline void ReadByName(bool onStdio = false) {
  static const Configuration NoConfiguration;
  static const std::set<int> NoneKnown;
  DoorOptions options;
  options.Fossil = onStdio;
  ReadNamedDropFile({NoConfiguration, options, NoneKnown});
}
