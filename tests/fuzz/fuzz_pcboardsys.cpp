// PCBOARD.SYS as PCBoard left it, read and written back with the USERS record: any bytes.
// Seeds: tests/fixtures/pcboard/PCBOARD*.SYS tests/fixtures/dropfiles/**/pcboard.sys
#include "door/putsys.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tests/fuzz/pcb_node.hpp"

TARNLX_FUZZ_TARGET(pcboardsys) {
  PutPcboardNode("PCBOARD.SYS", input, "PCBOARD.SYS");
  FuzzReadDropFile();
  FuzzCheck(FuzzPrintable(Caller.FullName) && FuzzPrintable(Caller.FirstName) &&
                FuzzPrintable(Caller.Alias),
            "names reach other callers' screens without control characters");
  WriteDropFileBack();
}
