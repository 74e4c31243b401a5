// USERS.SYS in either layout (or neither), read and written back: any bytes.
// Seeds: tests/fixtures/pcboard/USERS*.SYS
#include "door/putsys.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tests/fuzz/pcb_node.hpp"

TARNLX_FUZZ_TARGET(userssys) {
  PutPcboardNode("USERS.SYS", input, "USERS.SYS");
  FuzzReadDropFile();
  FuzzCheck(FuzzPrintable(Caller.FullName) && FuzzPrintable(Caller.FirstName) &&
                FuzzPrintable(Caller.Alias),
            "names reach other callers' screens without control characters");
  WriteDropFileBack();
}
