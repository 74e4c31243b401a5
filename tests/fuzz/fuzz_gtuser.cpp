// GTUSER.BBS as the BBS left it (never written back): one line of fields between blanks.
// Seeds: tests/fixtures/dropfiles/**/gtuser*.bbs
#include "door/caller.hpp"
#include "tests/fuzz/fuzz_target.hpp"

TARNLX_FUZZ_TARGET(gtuser) {
  Caller.DropFilePath = PutScratchFile("GTUSER.BBS", input);
  FuzzReadDropFile();
  FuzzCheck(FuzzPrintable(Caller.FullName) && FuzzPrintable(Caller.FirstName) &&
                FuzzPrintable(Caller.Alias),
            "names reach other callers' screens without control characters");
  FuzzCheck(Caller.SecurityLevel >= 1 && Caller.SecurityLevel <= 63,
            "the level comes from the character table");
}
