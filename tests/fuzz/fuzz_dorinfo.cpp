// DORINFO1.DEF as the BBS left it, read and written back: any bytes, any number of lines.
// Seeds: tests/fixtures/dropfiles/**/dorinfo*.def
#include "door/caller.hpp"
#include "door/putsys.hpp"
#include "tests/fuzz/fuzz_target.hpp"

TARNLX_FUZZ_TARGET(dorinfo) {
  Caller.DropFilePath = PutScratchFile("DORINFO1.DEF", input);
  FuzzReadDropFile();
  FuzzCheck(FuzzPrintable(Caller.FullName) && FuzzPrintable(Caller.FirstName) &&
                FuzzPrintable(Caller.Alias),
            "names reach other callers' screens without control characters");
  WriteDropFileBack();  // and back, as the BBS reads it
}
