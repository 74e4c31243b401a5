// DOOR32.SYS as the BBS left it: any bytes, any number of lines.
// Seeds: tests/fixtures/dropfiles/**/door32.sys tests/fixtures/dropfiles/DOOR32.SYS/*.SYS
#include "door/caller.hpp"
#include "tests/fuzz/fuzz_target.hpp"

TARNLX_FUZZ_TARGET(door32) {
  Caller.DropFilePath = PutScratchFile("DOOR32.SYS", input);
  FuzzReadDropFile();
  FuzzCheck(FuzzPrintable(Caller.FullName) && FuzzPrintable(Caller.Alias),
            "names reach other callers' screens without control characters");
  FuzzCheck(Caller.CommType >= -1 && Caller.CommType <= 2, "the comm type is 0-2, or unknown");
  FuzzCheck(Caller.CommType == 0 ? Caller.ConnectRate == "LOCAL" : Caller.ComPort == 1,
            "comm type 0 is a local caller, any other the door's one line");
  FuzzCheck(Caller.DropFileType == DropDoor32Sys, "its own format code");
}
