// CALLINFO.BBS as the BBS left it, read and written back: any bytes, any number of lines.
// Seeds: tests/fixtures/dropfiles/**/callinfo*.bbs
#include "door/caller.hpp"
#include "door/putsys.hpp"
#include "tests/fuzz/fuzz_target.hpp"

TARNLX_FUZZ_TARGET(callinfo) {
  Caller.DropFilePath = PutScratchFile("CALLINFO.BBS", input);
  FuzzReadDropFile();
  FuzzCheck(FuzzPrintable(Caller.FullName) && FuzzPrintable(Caller.FirstName) &&
                FuzzPrintable(Caller.Alias),
            "names reach other callers' screens without control characters");
  WriteDropFileBack();  // and back, as the BBS reads it
}
