// Drives the local console on its own terminal for the end-to-end tests: draws a few coloured
// code page 437 cells and a status row, then shows the KeyCode of each key until "q".
#include <cstdio>
#include <string>

#include "support/clock.hpp"
#include "support/console.hpp"
#include "support/wait.hpp"

int main() {
  if (!ConsoleStart(0, 1)) {
    std::puts("no terminal");
    return 2;
  }
  ConsoleWrite(
      "\033[2J\033[1;33;44m\xC9\xCD\xCD\xBB\033[0m \033[5;31mblink\033[0m \x01\x1E\xB0\r\n");
  for (int c = 0; c < 80; ++c) ScreenPutCell(ConsoleScreen(), 24, c, "status"[c % 6], 0x70);
  ConsoleWrite("\033[10;1Hready");
  for (;;) {
    WaitForInput(MillisecondsToNextSecond());
    std::string key = ConsoleReadKey();
    if (key.empty()) continue;
    if (key == "q") break;
    ConsoleWrite("\033[10;1Hkey " + std::to_string(KeyCode(key)) + "\033[K");
  }
  ConsoleStop();
  std::puts("bye");
  return 0;
}
