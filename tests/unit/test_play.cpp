#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/gamerun.hpp"
#include "game/play.hpp"
#include "game/puzzle.hpp"
#include "remote_caller.hpp"
#include "support/screen.hpp"

namespace {

const std::filesystem::path Content = std::filesystem::path(TARNLX_FIXTURES) / "../../content";

// The keypad digit the caller types for a direction code.
char KeyFor(int direction) {
  for (int key = 1; key <= 9; ++key)
    if (KeypadDirection(key) == direction) return char('0' + key);
  return '5';
}

// A caller in the third game of a run, the play screen in the current directory.
class PlayScreen : public RemoteCaller {
 protected:
  ScratchDir Scratch{ScratchDir::Enter};
  void SetUp() override {
    RemoteCaller::SetUp();
    Caller.MinutesRemaining = Caller.MinutesLeft = 100;
    Caller.StartMinute = Caller.LogonMinute = int16_t(SecondOfDay() / 60);
    Caller.AnsiTerminal = Caller.AnsiGraphics = -1;
    std::filesystem::copy_file(Content / "lxgscr.ANS", "lxgscr.ANS");
    Game = GameRun{};
    SeedGame(7);
    Game.PuzzleWords = {"ELEPHANT", "GIRAFFE", "MONKEY", "TIGER", "ZEBRA",
                        "LION",     "HIPPO",   "RHINO",  "CAMEL", "PANDA"};
    BuildPuzzle();
  }
  // Row, column and direction of a word's own placement, with the direction changed if asked.
  std::string AnswerFor(int index, bool right) {
    const Placement& p = Game.Placements[size_t(index)];
    int direction = p.Direction;
    for (int d = 1; !right && d <= 8; ++d)
      if (!CheckAnswer(index, p.Row, p.Column, d)) direction = d, right = true;
    return std::to_string(p.Row) + std::to_string(p.Column) + KeyFor(direction);
  }
};

TEST_F(PlayScreen, ScoreFieldsAreBlankedToTheirWidth) {
  // A large carry makes a quick right answer worth four digits; the wrong one after it is 0.
  Game.GameNumber = 2;
  Game.BonusCarry = 500;
  Type(AnswerFor(0, true) + AnswerFor(1, false) + "Q");
  PlayGame();
  const TextScreen& s = ConsoleScreen();
  EXPECT_GE(Game.RunTotal, 1000) << "the first answer's points";
  EXPECT_EQ(ScreenRowText(s, 13).substr(60, 7), " 0     ") << "word points";
}

}  // namespace
