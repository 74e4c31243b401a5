"""Today's puzzle (D at the theme menu): the same theme, grid and words for every caller of the
board that day on any node, another the next day, one game of it a day for each caller; its
boards on the screen (T) and in DAILY.TXT and DAILY.ANS; yesterday's winner on the menu; its
points in the caller's total; a damaged results file refused, logged and kept."""
import re

from caller import RIGHT, Caller, make_game_dir, make_node, read_list
from conftest import faked_clock
from test_words_in_view import SLOTS, SLOT

NAMES = {1: "ADA LOVELACE", 2: "GRACE HOPPER"}


def at(when):
    """A frozen clock at that local time: every answer takes 0 seconds."""
    return ("env", "FAKETIME_DONT_FAKE_MONOTONIC=1", *faked_clock(when))


def board(tmp_path):
    game = make_game_dir(tmp_path / "game")
    for node, name in NAMES.items():
        make_node(tmp_path / f"node{node}", game / f"NODE{node}.CFG", name)
    return game


def caller(started, game, node, when):
    c = started(Caller(game, game / f"NODE{node}.CFG", wrap=at(when)))
    c.start()
    c.to_theme_menu()
    return c


def todays_puzzle(c):
    """D, and the puzzle as shown: theme, grid and the list of words."""
    c.send("D\r")
    c.wait_word(1)
    c.wait_until(lambda: c.row(SLOTS[0][0])[SLOTS[0][1]] == ">", "the list of words")
    words = [c.row(y)[x + 1:x + SLOT].strip() for y, x in SLOTS]
    return c.row(3)[59:77].strip(), c.grid(), words


def leave(c, quit_game=True):
    if quit_game:
        c.quit_to_top_ten()
    else:
        c.wait_for("Would you like to see the Top Ten List? [Y/n] >", row=10)
    c.send("N")
    assert c.wait_exit() == 0


def test_one_puzzle_a_day_for_the_whole_board(tmp_path, started):
    game = board(tmp_path)
    ada = caller(started, game, 1, "2027-01-04 09:00:00")
    first = todays_puzzle(ada)
    leave(ada)

    # Another caller, another node, later the same day: the same puzzle, and two words found.
    grace = caller(started, game, 2, "2027-01-04 18:30:00")
    assert todays_puzzle(grace) == first
    for n in (1, 2):
        grace.wait_word(n)
        assert grace.answer_right() == RIGHT
    grace.wait_word(3)
    total = grace.run_total()
    leave(grace)
    assert read_list(game)[1][0] == (total, "Grace Hopper"), "the points count to the total"

    # A second try the same day is refused, saying when the next comes; the boards show both.
    ada = caller(started, game, 1, "2027-01-04 19:00:00")
    ada.send("D\r")
    ada.wait_for("Today's puzzle is played: the next comes at midnight, in 5 h 0 min.", row=18)
    ada.wait_for("Select Theme 1-24 >", row=19)
    ada.send("T\r")
    ada.wait_for("Today's best: 01-04-2027")
    shown = ada.screen.display
    today = next(i for i, r in enumerate(shown) if "Today's best" in r)
    assert re.search(r" 1\. Grace Hopper +2 words +0:00 +[\d,]+$", shown[today + 1].rstrip())
    assert re.search(r" 2\. Ada Lovelace +0 words", shown[today + 2])
    assert any("This month's best: January 2027" in r for r in shown)
    ada.send("\r")
    ada.wait_for("Select Theme 1-24 >", row=19)
    ada.send("E\r")
    assert ada.wait_exit() == 0

    # The bulletins beside the top-ten ones, in their style.
    plain = (game / "DAILY.TXT").read_bytes().decode("cp437").split("\r\n")
    assert "Lexigrid  Today's Puzzle" in plain[0] and plain[2] == "=" * 79
    assert plain[4].startswith("           1. Grace Hopper") and "2 words" in plain[4]
    ansi = (game / "DAILY.ANS").read_bytes().decode("cp437")
    assert "\x1b[1;31;40m\x1b[11C1. Grace Hopper" in ansi and "\u2550" * 79 in ansi

    # The next day: another puzzle, yesterday's winner named on the menu, and the bulletin
    # made the new day's at the first menu.
    ada = caller(started, game, 1, "2027-01-05 09:00:00")
    assert "Yesterday's puzzle: Grace Hopper won with 2 words in 0:00" in ada.row(2)
    plain = (game / "DAILY.TXT").read_bytes().decode("cp437").split("\r\n")
    assert "Today's best: 01-05-2027" in plain[3] and "Nobody has finished it yet." in plain[4]
    second = todays_puzzle(ada)
    assert second[1] != first[1]
    leave(ada)


def test_a_damaged_results_file_is_refused_and_kept(tmp_path, started):
    game = board(tmp_path)
    damaged = b"LEXIGRID DAILY RESULTS\r\n2027-01-04,12,3\r\n"
    (game / "DAILY.DAT").write_bytes(damaged)
    c = caller(started, game, 1, "2027-01-04 09:00:00")
    c.send("D\r")
    c.wait_for("Sorry, today's puzzle is not available.", row=18)
    c.send("3\r")  # the other themes play on
    c.wait_word(1)
    leave(c)
    assert (game / "DAILY.DAT").read_bytes() == damaged
    log = (game / "ATRIUM.ERR").read_text()
    assert log.count("DAILY.DAT:2: not a daily result") == 1, log
