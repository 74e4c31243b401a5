// A theme library's names file (LIB1.DAT): the 24 names, drawn on the theme menu.
// Seeds: content/LIB*.DAT
#include "door/caller.hpp"
#include "door/display.hpp"
#include "game/screenplaces.hpp"
#include "game/theme.hpp"
#include "tests/fuzz/fuzz_target.hpp"

TARNLX_FUZZ_TARGET(themenames) {
  Caller.LocalMode = 1;  // the menu is drawn on the sysop's screen alone
  PutScratchFile(ThemeNamesFileName(), input);
  std::array<std::string, ThemeCount> names = ReadThemeNames();
  for (int i = 0; i < ThemeCount; ++i) {
    FuzzCheck(names[size_t(i)].size() >= 10, "a theme name is padded to 10 characters");
    ScreenPlace place = ThemeNamePlace(i + 1);
    DoorPrint(names[size_t(i)],
              {.Fore = 15, .Back = 1, .Row = place.Row, .Column = place.Column, .NewLine = 1});
  }
}
