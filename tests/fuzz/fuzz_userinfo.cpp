// USERINFO.DAT read over what its DOOR.SYS gave.
// Seeds: tests/fixtures/dropfiles/**/userinfo*.dat
#include "door/caller.hpp"
#include "tests/fuzz/fuzz_target.hpp"

TARNLX_FUZZ_TARGET(userinfo) {
  PutScratchFile("DOOR.SYS", "COM1:\r\n");  // read first, from beside it
  Caller.DropFilePath = PutScratchFile("USERINFO.DAT", input);
  FuzzReadDropFile();
  FuzzCheck(FuzzPrintable(Caller.FullName), "the name reaches the screen without controls");
}
