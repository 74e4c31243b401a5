// The score list (tarnlx.BUL) and the two bulletins made from it.
// Seeds: tests/fixtures/scorelist/*.BUL
#include "bulletin/bltsubs.hpp"
#include "tests/fuzz/fuzz_target.hpp"

TARNLX_FUZZ_TARGET(scorelist) {
  PutScratchFile(ScoreListName(), input);
  ScoreList list = LoadScoreList();
  BulletinTexts texts = MakeBulletins(list, "01-15-1994", "10:30");
  // Whatever the list held, the plain bulletin is lines of text for any caller's screen.
  for (size_t i = 0; i < texts.Plain.size(); ++i) {
    uint8_t c = uint8_t(texts.Plain[i]);
    bool lineEnd =
        c == '\r' ? texts.Plain[i + 1] == '\n' : c == '\n' && i > 0 && texts.Plain[i - 1] == '\r';
    FuzzCheck(lineEnd || (c >= 32 && c != 127), "the plain bulletin holds no control character");
  }
  // The list as written back reads as the same list.
  PutScratchFile(ScoreListName(), texts.List);
  ScoreList again = LoadScoreList();
  FuzzCheck(again.BulletinPath == list.BulletinPath && again.Scores == list.Scores &&
                again.Names == list.Names,
            "the rewritten score list reads back as the list it was made from");
}
