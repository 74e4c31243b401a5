// TARNLX.CFG: the drop file's path with its tokens, the BBS name and the library.
// Seeds: content/TARNLX.CFG
#include <stdlib.h>

#include "door/atrium.hpp"
#include "tests/fuzz/fuzz_target.hpp"

TARNLX_FUZZ_TARGET(config) {
  // The tokens' values as a PCBoard node sets them.
  setenv("PCBDRIVE", "C:", 1);
  setenv("PCBDIR", "\\PCB\\NODE1\\", 1);
  setenv("PCBNODE", "1", 1);
  setenv("WCNODEID", "1", 1);
  ReadConfiguration(PutScratchFile("TARNLX.CFG", input));
}
