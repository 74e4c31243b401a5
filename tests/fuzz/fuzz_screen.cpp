// The shadow screen's ANSI driver, which eats every byte of the screen files.
// Seeds: content/*.ANS content/lxinst.txt
#include "support/screen.hpp"
#include "tests/fuzz/fuzz_target.hpp"

TARNLX_FUZZ_TARGET(screen) {
  TextScreen whole;
  AnsiWrite(whole, input);
  FuzzCheck(whole.Row >= 0 && whole.Row < ScreenRows, "the cursor row stays on the screen");
  FuzzCheck(whole.Col >= 0 && whole.Col < ScreenCols, "the cursor column stays on the screen");
  FuzzCheck(whole.ScrollTop <= whole.ScrollBottom && whole.ScrollBottom < ScreenRows,
            "the scroll region stays on the screen");
  // The door writes a file in pieces: cut anywhere, the bytes must leave the same screen.
  TextScreen pieces;
  size_t cut = input.empty() ? 0 : uint8_t(input[0]) % input.size();
  AnsiWrite(pieces, input.substr(0, cut));
  AnsiWrite(pieces, input.substr(cut));
  FuzzCheck(pieces == whole, "bytes written in two pieces leave the same screen");
}
