// DOOR.SYS as the BBS left it: any bytes, any number of lines.
// Seeds: tests/fixtures/dropfiles/**/door*.sys tests/fixtures/dropfiles/DOOR.SYS/**/*.SYS
#include "door/caller.hpp"
#include "tests/fuzz/fuzz_target.hpp"

TARNLX_FUZZ_TARGET(doorsys) {
  Caller.DropFilePath = PutScratchFile("DOOR.SYS", input);
  FuzzReadDropFile();
  FuzzCheck(FuzzPrintable(Caller.FullName) && FuzzPrintable(Caller.Alias) &&
                FuzzPrintable(Caller.SysopName),
            "names reach other callers' screens without control characters");
  FuzzCheck(Caller.ComPort >= 0 && Caller.ComPort <= 15, "the port is one a PC had, or local");
  FuzzCheck(Caller.LocalMode == 1 || Caller.ComPort >= 1, "port 0 is a local caller");
}
