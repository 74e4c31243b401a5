// PCBOARD.DAT, which names the USERS file and the sysop-next default: any lines.
// Seeds: tests/fixtures/pcboard/PCBOARD.DAT
#include "door/putsys.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tests/fuzz/pcb_node.hpp"

TARNLX_FUZZ_TARGET(pcbdat) {
  PutPcboardNode("PCBOARD.DAT", input, "PCBOARD.SYS");
  FuzzReadDropFile();
  FuzzCheck(FuzzPrintable(Caller.FullName) && FuzzPrintable(Caller.FirstName) &&
                FuzzPrintable(Caller.Alias),
            "names reach other callers' screens without control characters");
  WriteDropFileBack();
}
