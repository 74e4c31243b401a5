// A PCBoard node for the record-file targets: the file being fuzzed, and plain copies of the
// others beside it (PCBOARD.SYS naming user record 1, a PCBOARD.DAT naming the USERS file, a USERS
// file of two records), so each reader gets as far as its input lets it.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "door/caller.hpp"
#include "tests/fuzz/fuzz_target.hpp"

inline std::string PlainPcboardSys() {
  std::string r(128, ' ');
  r.replace(18, 5, "14400");  // the connect rate: an empty one ends the run without a word
  r[23] = 1, r[24] = 0;       // user record 1, little-endian
  r.replace(25, 3, "ADA");
  r[111] = 3;  // node 3
  return r;
}

inline std::string PlainPcbDat() {
  std::string text;
  for (int line = 1; line <= 119; ++line)
    text += (line == 29 ? std::string("USERS") : line == 78 ? "-1" : "x") + "\r\n";
  return text;
}

inline std::string PlainUsers() {
  return std::string(800, 'u');
}

// Puts the node in the scratch directory with the file named `fuzzed` holding the input, and
// points the drop file at `drop`. PCBDAT would name another PCBOARD.DAT: it is unset.
inline void PutPcboardNode(const std::string& fuzzed, std::string_view input,
                           const std::string& drop) {
  unsetenv("PCBDAT");
  auto put = [&](const std::string& name, const std::string& plain) {
    return PutScratchFile(name, fuzzed == name ? input : std::string_view(plain));
  };
  std::string path = put("PCBOARD.SYS", PlainPcboardSys());
  put("PCBOARD.DAT", PlainPcbDat());
  put("USERS", PlainUsers());
  if (fuzzed == "USERS.SYS") put("USERS.SYS", "");
  Caller.DropFilePath = path.substr(0, path.rfind('/') + 1) + drop;
}
