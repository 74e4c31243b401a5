// USERINFO.DAT read over what its DOOR.SYS gave.
// Seeds: tests/fixtures/dropfiles/**/userinfo*.dat
#include "door/caller.hpp"
#include "door/getsys.hpp"
#include "tests/fuzz/fuzz_target.hpp"

TARNLX_FUZZ_TARGET(userinfo) {
  Caller.DropFilePath = PutScratchFile("USERINFO.DAT", input);
  ReadUserInfoDat();
  FuzzCheck(FuzzPrintable(Caller.FullName), "the name reaches the screen without controls");
}
