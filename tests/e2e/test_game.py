"""Lexigrid played end to end by a caller on COM1: whole games read off the screen, the answer
commands, the top-ten list and bulletins it leaves, RESET, and the sysop's local run."""
import os
import re
import subprocess
import time

import pytest

from caller import (CONTENT, RIGHT, WRONG, Caller, find_word, make_game_dir, make_node, read_list,
                    spells)
from conftest import program

NAME = "ADA LOVELACE"
LISTED = "Ada Lovelace"


class Run:
    """A game directory and one node, and the caller on it."""

    def __init__(self, root, graphics="GR"):
        self.game = make_game_dir(root / "game")
        self.drop = make_node(root / "node1", self.game / "TARNLX.CFG", NAME, graphics)
        self.inode = self.drop.stat().st_ino
        self.caller = Caller(self.game, "TARNLX.CFG")

    def assert_drop_rewritten(self):
        assert self.drop.stat().st_ino != self.inode, "DOOR.SYS was not written back"
        data = self.drop.read_bytes()
        assert data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b"")
        lines = data.decode("cp437").split("\r\n")[:-1]
        assert len(lines) == 52
        assert lines[0] == "COM1:" and lines[9].upper() == NAME


@pytest.fixture
def run(tmp_path):
    made = []

    def start(graphics="GR", prepare=None):
        r = Run(tmp_path, graphics)
        made.append(r)
        if prepare:
            prepare(r.game)
        r.caller.start()
        return r

    yield start
    for r in made:
        r.caller.close()


def choose_theme(c, theme):
    c.send(f"{theme}\r")
    c.wait_word(1)
    # the game number is drawn after the word's: wait for it rather than catch the screen between
    c.wait_until(lambda: c.game_number() == 1, "game 1")
    return c.grid()


def grid_row_text(grid, r):
    return " ".join(grid[r])


def test_whole_game_answered_right(run):
    r = run()
    c = r.caller
    c.to_theme_menu()
    grid = choose_theme(c, 2)
    assert all(re.fullmatch(r"[A-Z]{10}", row) for row in grid), grid
    totals = []
    for number in range(1, 11):
        assert c.wait_word(number)
        assert c.answer_right() == RIGHT, c.dump()
        if number < 10:
            c.wait_word(number + 1)
        else:
            c.wait_for("Play Again (Y or N) ? ", row=21)
        totals.append(c.run_total())
    # Every right answer scores: the total climbs each word.
    assert all(b > a > 0 for a, b in zip(totals, totals[1:])), totals
    total = totals[-1]
    c.send("N")
    c.wait_for("Would you like to see the Top Ten List? [Y/n] >", row=10)
    c.send("Y")
    c.wait_for("Lexigrid  Top Ten Scores", row=0)
    c.wait_for("Press (ENTER) to Continue", row=22)
    first = c.row(3)
    assert "1. " + LISTED in first and re.search(rf"\b{total}\b", first), c.dump()
    c.send("\r")
    c.wait_for("Thank you for using Lexigrid")
    c.wait_for("Please wait while Tarn Test BBS reloads.")
    assert c.wait_exit() == 0

    path, entries = read_list(r.game)
    assert path == "tarnlx.BLT"
    assert entries[0] == (total, LISTED)
    assert entries[1:] == [(0, "NO NAME")] * 9
    plain = (r.game / "tarnlx.BLT").read_bytes().decode("cp437").split("\r\n")
    assert plain[-1] == "" and len(plain) == 15, plain
    assert plain[0].strip() == "Lexigrid  Top Ten Scores"
    assert set(plain[2]) == {"="} and set(plain[13]) == {"="}
    assert re.fullmatch(rf" +1\. {LISTED} +{total}", plain[3]), plain[3]
    ansi = (r.game / "tarnlxG.BLT").read_bytes().decode("cp437")
    assert "\x1b[" in ansi and LISTED in ansi and str(total) in ansi
    r.assert_drop_rewritten()


def test_wrong_wipe_pass_redraw_quit(run):
    r = run()
    c = r.caller
    c.to_theme_menu()
    grid = choose_theme(c, 3)

    # A right start cell read the wrong way.
    word = c.word()
    row, col, key = find_word(grid, word)
    wrong = next(k for k in (6, 4, 2, 8, 3, 7, 9, 1) if not spells(grid, word, row, col, k))
    assert c.answer(f"{row}{col}{wrong}") in WRONG, c.dump()
    c.wait_word(2)
    assert c.run_total() == 0

    # A wrong row typed, wiped from the column field, then the right answer.
    word = c.word()
    row, col, key = find_word(grid, word)
    slip = (row + 5) % 10
    c.send(str(slip))
    c.wait_until(lambda: c.row(8)[39:42] == f"{slip}, ", "the row echoed")
    c.send("W")
    c.wait_until(lambda: c.row(8)[39:42] == "   ", "the field wiped")
    assert c.answer(f"{row}{col}{key}") == RIGHT, c.dump()
    c.wait_word(3)
    total = c.run_total()
    assert total > 0

    judged = c.judged()
    c.send("P")
    c.wait_word(4)
    assert c.judged() == judged and c.message() == RIGHT and c.run_total() == total

    drawn = c.count(grid_row_text(grid, 0))
    c.send("R")
    c.wait_word(5)
    assert c.count(grid_row_text(grid, 0)) == drawn + 1, "the grid was not drawn again"
    assert c.judged() == judged
    assert c.grid() == grid

    c.send("q")
    c.wait_for("Play Again (Y or N) ? ", row=21)
    # The question stands on a row of its own, not over the play screen's frame.
    assert c.row(21).rstrip() == " " * 9 + "Play Again (Y or N) ?", c.dump()
    c.send("y")
    c.wait_for("Select Theme 1-24 >", row=19)
    c.send("E\r")
    c.wait_for("Thank you for using Lexigrid")
    assert c.wait_exit() == 0
    assert "Would you like to see" not in c.text()
    _, entries = read_list(r.game)
    assert entries[0] == (total, LISTED)
    r.assert_drop_rewritten()


def test_exit_at_first_menu(run):
    r = run()
    c = r.caller
    c.leave_at_menu()
    assert "Would you like to see" not in c.text()
    _, entries = read_list(r.game)
    assert entries == [(0, "NO NAME")] * 10
    r.assert_drop_rewritten()


def break_themes(game, how):
    """Every theme but 2 unplayable: its word file gone, or nine usable words among bad lines."""
    for n in range(3, 25):
        path = game / f"LIB1.{n:03d}"
        if how == "missing":
            path.unlink()
        else:
            words = path.read_bytes().split(b"\r\n")[:9]
            path.write_bytes(b"".join(w + b"\r\n" for w in [b"cat", b"AB", *words]))


@pytest.mark.parametrize("how, code", [("missing", 53), ("short", 62)])
def test_broken_theme_back_at_menu(run, how, code):
    r = run(prepare=lambda game: break_themes(game, how))
    c = r.caller
    c.to_theme_menu()
    c.send("5\r")
    c.wait_for("Sorry, that theme is not available.", row=18)
    c.wait_for("Select Theme 1-24 >", row=19)
    assert "Ocean Life" in c.row(11), c.dump()
    log = (r.game / "ATRIUM.ERR").read_bytes().decode("cp437")
    assert re.search(rf"Atrium: ERROR # +{code} +in Line 125 +ON \d\d-\d\d-\d{{4}} AT [\d:]{{8}} "
                     r"LIB1\.005: ", log), log

    # The random pick lands on the one theme left, and the run goes on to its end.
    c.send("1\r")
    c.wait_word(1)
    assert "FRUIT" in c.row(3), c.dump()
    c.send("q")
    c.wait_for("Play Again (Y or N) ? ", row=21)
    c.send("n")
    c.wait_for("Would you like to see the Top Ten List? [Y/n] >", row=10)
    c.send("n")
    c.wait_for("Thank you for using Lexigrid")
    assert c.wait_exit() == 0
    r.assert_drop_rewritten()
    log = (r.game / "ATRIUM.ERR").read_bytes().decode("cp437")
    assert all(f"LIB1.{n:03d}: " in log for n in range(3, 25)), log
    assert "LIB1.002" not in log


def test_colour_refused(run):
    r = run("NG")
    c = r.caller
    c.wait_for("Type Y to switch to COLOR or N to return to the BBS [Y/n] > ", row=13)
    c.send("N")
    c.wait_for("Thank you for using Lexigrid")
    assert c.wait_exit() == 0
    shown = c.text()
    assert "to Continue" not in shown and "File not found!" not in shown
    r.assert_drop_rewritten()


def test_colour_accepted(run):
    r = run("NG")
    c = r.caller
    c.wait_for("[Y/n] > ", row=13)
    c.send("Y")
    c.to_theme_menu()
    c.send("E\r")
    assert c.wait_exit() == 0


# The reset empties the list under the name it has and writes both bulletins of the empty list at
# once: the BBS shows a bulletin all the time. Other lists and bulletins go.
def test_reset(tmp_path):
    game = make_game_dir(tmp_path)
    for line, name in (("  reset", "tarnlx.BUL"), ("RESET", "Tarnlx.bul")):
        for old in os.listdir(game):
            if old.lower().endswith((".bul", ".blt")):
                os.unlink(game / old)
        (game / name).write_bytes(b"tarnlx.BLT\r\n" + b" 500 ,Old Caller\r\n" * 10)
        (game / "tarnlx.BLT").write_bytes(b"old\r\n")
        (game / "tarnlxG.BLT").write_bytes(b"old\r\n")
        (game / "OTHER.Blt").write_bytes(b"old\r\n")
        (game / "OLD.BUL").write_bytes(b"old\r\n")
        done = subprocess.run([program("tarnlx"), line], cwd=game, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=20)
        assert done.returncode == 0
        assert done.stdout.decode().strip() == "Reset Tarn Lexigrid 1.92"
        names = os.listdir(game)
        assert sorted(n for n in names if n.lower().endswith(".blt")) == ["tarnlx.BLT",
                                                                          "tarnlxG.BLT"], names
        assert [n for n in names if n.lower().endswith(".bul")] == [name]
        assert (game / name).read_bytes() == b"tarnlx.BLT\r\n" + b" 0, NO NAME\r\n" * 10
        for bulletin in ("tarnlx.BLT", "tarnlxG.BLT"):
            text = (game / bulletin).read_bytes()
            assert b"Top Ten Scores" in text and text.count(b"NO NAME") == 10, bulletin
            assert b"Old Caller" not in text
        assert (game / "LIB1.DAT").exists()


def test_reset_needs_the_word_alone(tmp_path):
    game = make_game_dir(tmp_path)
    old = b"tarnlx.BLT\r\n" + b" 500 ,Old Caller\r\n" * 10
    (game / "tarnlx.BUL").write_bytes(old)
    done = subprocess.run([program("tarnlx"), "RESET X"], cwd=game, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30)
    assert done.returncode == 0
    assert b"Reset" not in done.stdout
    assert (game / "tarnlx.BUL").read_bytes() == old


def test_local_run(tmp_path, terminal):
    game = make_game_dir(tmp_path / "game")
    t = terminal([program("tarnlx"), "LOCAL"], cwd=str(game))
    end = time.monotonic() + 15
    while time.monotonic() < end:
        if "Press (ENTER) to Continue" in t.row(22) or "Select Theme 1-24 >" in t.row(19):
            break
        t.pump()
    if "Press (ENTER) to Continue" in t.row(22):
        t.send("\r")
    t.wait_for("Select Theme 1-24 >", row=19, timeout=15)
    t.pump(0.5)
    status = t.row(23), t.row(24)
    assert status[0].startswith("1 (LOCAL) SysOp") and "HOME=Help" in status[1], \
        "\n".join(t.screen.display)
    t.send("2\r")
    end = time.monotonic() + 20
    grid = []
    while time.monotonic() < end:
        grid = ["".join(t.row(4 + r)[6 + 2 * c] for c in range(10)) for r in range(10)]
        if all(re.fullmatch(r"[A-Z]{10}", g) for g in grid):
            break
        t.pump()
    assert all(re.fullmatch(r"[A-Z]{10}", g) for g in grid), "\n".join(t.screen.display)
    t.send("q")
    t.wait_for("Play Again (Y or N) ? ", row=21, timeout=15)
    t.send("n")
    t.wait_for("Would you like to see the Top Ten List?", row=10, timeout=15)
    t.send("n")
    end = time.monotonic() + 15
    while t.child.isalive() and time.monotonic() < end:
        t.pump()
    assert not t.child.isalive(), "\n".join(t.screen.display)
    t.child.close()
    assert t.child.exitstatus == 0


def test_help_starts_at_the_top_of_a_terminal_that_does_not_home_on_clear(run):
    # pyte, like xterm and PuTTY, leaves the cursor in place on ESC[2J.
    r = run()
    c = r.caller
    c.to_theme_menu()
    c.send("H\r")
    c.wait_for("Press (ENTER) to Continue", row=22)
    lines = (CONTENT / "lxinst.txt").read_bytes().decode("cp437").split("\r\n")[:-1]
    shown = [c.row(i).rstrip() for i in range(len(lines))]
    assert shown == [line.rstrip() for line in lines], c.dump()
    assert all(not c.row(i).strip() for i in range(len(lines), 22)), c.dump()
    c.send("\r")
    c.wait_for("Select Theme 1-24 >", row=19)
    assert lines[1].strip() not in "".join(c.screen.display), "the menu did not clear the help"
    c.send("E\r")
    assert c.wait_exit() == 0


HOSTILE = "\x1b[2J\x1b[HEVE\x1b]0;pwned\x07 \x1b[5mMALLORY"
CONTROL = re.compile(rb"[\x00-\x09\x0b\x0c\x0e-\x1f\x7f]")
DOOR_SEQUENCES = re.compile(rb"\x1b\[\d+;\d+f|\x1b\[[\d;]*m|\x1b\[\d*K")


def test_a_name_with_escapes_reaches_no_file_and_no_other_caller(tmp_path):
    game = make_game_dir(tmp_path / "game")
    callers = []
    try:
        make_node(tmp_path / "node1", tmp_path / "node1" / "TARNLX.CFG", HOSTILE)
        c = Caller(game, tmp_path / "node1" / "TARNLX.CFG")
        callers.append(c.start())
        c.to_theme_menu()
        choose_theme(c, 2)
        assert c.answer_right() == RIGHT, c.dump()
        c.wait_word(2)
        total = c.run_total()
        c.send("Q")
        c.wait_for("Play Again (Y or N) ? ", row=21)
        c.send("N")
        c.wait_for("Would you like to see the Top Ten List? [Y/n] >", row=10)
        c.send("N")
        assert c.wait_exit() == 0

        _, entries = read_list(game)
        assert entries[0][0] == total and "allory" in entries[0][1], entries
        for name in ("tarnlx.BUL", "tarnlx.BLT"):
            data = (game / name).read_bytes().replace(b"\r\n", b"")
            assert not CONTROL.search(data) and b"\r" not in data, (name, data)
        ansi = DOOR_SEQUENCES.sub(b"", (game / "tarnlxG.BLT").read_bytes()).replace(b"\r\n", b"")
        ansi = re.sub(rb"\x1b\[\d+C", b"", ansi)
        assert not CONTROL.search(ansi) and b"\x1b" not in ansi, ansi

        # Another node's caller looks at the list from the theme menu.
        make_node(tmp_path / "node2", tmp_path / "node2" / "TARNLX.CFG", NAME)
        other = Caller(game, tmp_path / "node2" / "TARNLX.CFG")
        callers.append(other.start())
        other.to_theme_menu()
        other.send("S\r")
        other.wait_for("Press (ENTER) to Continue", row=22)
        assert "Top Ten Scores" in other.row(0), other.dump()
        for rank in range(1, 11):
            assert f"{rank}. " in other.row(2 + rank), other.dump()
        assert "allory" in other.row(3) and str(total) in other.row(3), other.dump()
        assert other.screen.title == "", "the window title was set"
        raw = bytes(other.raw)
        shown = raw[raw.rindex(b"Top Ten Scores"):raw.rindex(b"to Continue")]
        assert not DOOR_SEQUENCES.sub(b"", shown).count(b"\x1b"), shown
        other.send("\r")
        other.wait_for("Select Theme 1-24 >", row=19)
        other.send("E\r")
        assert other.wait_exit() == 0
    finally:
        for c in callers:
            c.close()


def test_fields_are_blanked_to_their_width(run):
    # A long word, then short ones: the Find field shrinks from 8 letters to 3.
    r = run()
    c = r.caller
    (r.game / "LIB1.002").write_bytes(
        b"".join(w + b"\r\n" for w in b"ELEPHANT CAT DOG EMU OWL APE YAK ELK GNU BAT".split()))
    c.to_theme_menu()
    # A theme number out of range is refused and asked again over a blanked field.
    prompt = "Select Theme 1-24 > "
    field = lambda: c.row(19)[c.row(19).index(prompt) + len(prompt):][:2]
    c.send("9")
    c.wait_until(lambda: field() == "9 ", "the first digit typed")
    c.send("9")
    c.wait_until(lambda: field() == "  ", "the refused 99 blanked")
    grid = choose_theme(c, 2)
    assert c.word() == "ELEPHANT"
    assert c.answer_right() == RIGHT, c.dump()
    word = c.wait_word(2)
    assert len(word) == 3 and c.row(3)[34:48].split() == [word], c.dump()

    row, col, key = find_word(grid, word)
    wrong = next(k for k in (6, 4, 2, 8, 3, 7, 9, 1) if not spells(grid, word, row, col, k))
    message = c.answer(f"{row}{col}{wrong}")
    assert message in WRONG, c.dump()
    assert c.row(18)[13:26] == f" {message} ".ljust(13), c.dump()
    c.send("Q")
    c.wait_for("Play Again (Y or N) ? ", row=21)
    # A refused answer is asked again: the field shows nothing of it.
    asked = c.count("Play Again")
    c.send("X")
    c.wait_until(lambda: c.count("Play Again") > asked, "the question again")
    c.pump()
    at = c.row(21).index("? ") + 2
    assert c.row(21)[at] != "X", c.dump()
    c.send("N")
    c.wait_for("[Y/n] >", row=10)
    c.send("N")
    assert c.wait_exit() == 0
