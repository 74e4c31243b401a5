// TARNLX.CFG: the drop file's path with its tokens, the BBS name and the library.
// Seeds: content/TARNLX.CFG
#include <stdlib.h>

#include "door/atrium.hpp"
#include "tests/fuzz/fuzz_target.hpp"

namespace {

// The tokens' values as a PCBoard node sets them, for this input only.
struct NodeVariables {
  static constexpr const char* Names[] = {"PCBDRIVE", "PCBDIR", "PCBNODE", "WCNODEID"};
  NodeVariables() {
    const char* values[] = {"C:", "\\PCB\\NODE1\\", "1", "1"};
    for (size_t i = 0; i < std::size(Names); ++i) setenv(Names[i], values[i], 1);
  }
  ~NodeVariables() {
    for (const char* name : Names) unsetenv(name);
  }
};

}  // namespace

TARNLX_FUZZ_TARGET(config) {
  NodeVariables variables;
  ReadConfiguration(PutScratchFile("TARNLX.CFG", input));
}
