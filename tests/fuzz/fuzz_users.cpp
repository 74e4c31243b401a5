// The PCBoard USERS file the caller's record is read from and rewritten in: any bytes.
// Seeds: tests/fixtures/pcboard/USERS
#include "door/putsys.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tests/fuzz/pcb_node.hpp"

TARNLX_FUZZ_TARGET(users) {
  PutPcboardNode("USERS", input, "PCBOARD.SYS");
  FuzzReadDropFile();
  FuzzCheck(FuzzPrintable(Caller.FullName) && FuzzPrintable(Caller.FirstName) &&
                FuzzPrintable(Caller.Alias),
            "names reach other callers' screens without control characters");
  WriteDropFileBack();
}
