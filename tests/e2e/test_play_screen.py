"""What the caller sees of a game, on CP437 and UTF-8 terminals: no text of the door drawn over
the play screen's frame, the reveal of the words not found with the game's count, the place of a
wrong answer's word, R drawing back every mark and figure, the visit's points and place at the
top ten, theme names cut to their places, and the sysop's F8 and F5 on a clear screen."""
import time

import pyte
import pytest

from caller import CONTENT, RIGHT, WRONG, SysopRun, find_word, make_game_dir, make_node, spells
from conftest import program
from test_utf8 import Terminal

LONG_NAME = "THE VERY LONG NAME OF A THEME!"  # 30 characters, which lxthm once took
assert len(LONG_NAME) == 30
F5, F8 = "\x1b[15~", "\x1b[19~"


def frame_cells():
    """The cells of lxgscr.ANS's frames and boxes: what no text may ever cover."""
    screen = pyte.Screen(80, 25)
    data = (CONTENT / "lxgscr.ANS").read_bytes().split(b"\x1a")[0]
    pyte.Stream(screen).feed(data.decode("cp437"))
    return {(y, x): screen.buffer[y][x].data for y in range(25) for x in range(80)
            if "\u2500" <= screen.buffer[y][x].data <= "\u259f"}


FRAME = frame_cells()


def assert_frame_whole(c, step):
    broken = [(y, x) for (y, x), ch in FRAME.items() if c.screen.buffer[y][x].data != ch]
    assert not broken, f"after {step} the frame is covered at {broken[:5]}:\n" + c.dump()


def marked(c, missed=False):
    """The grid cells not in the plain letters' cyan: found words are white, and the words shown
    as not found are on red."""
    cells = set()
    for r in range(10):
        for col in range(10):
            ch = c.screen.buffer[4 + r][6 + 2 * col]
            if (ch.bg == "red") if missed else (ch.fg != "cyan"):
                cells.add((r, col))
    return cells


def start(tmp_path, started, encoding, names=None):
    options = ["/UTF8"] if encoding == "utf-8" else []
    c = started(Terminal(tmp_path, options, encoding))
    if names:
        lib = c.cwd / "LIB1.DAT"
        lines = lib.read_bytes().split(b"\r\n")
        for theme, name in names.items():
            lines[theme - 1] = name.encode()
        lib.write_bytes(b"\r\n".join(lines))
    c.start()
    c.wait_for("Press (ENTER) to Continue", row=22)
    c.send("\r")
    c.wait_for("Select Theme 1-24 >", row=19)
    return c


def play(c, theme=3):
    c.send(f"{theme}\r")
    c.wait_word(1)
    c.wait_until(lambda: c.game_number() == 1, "game 1")
    return c.grid()


@pytest.mark.parametrize("encoding", ["cp437", "utf-8"])
def test_a_game_with_every_answer_keeps_the_frame(tmp_path, started, encoding):
    c = start(tmp_path, started, encoding)
    grid = play(c)
    assert_frame_whole(c, "the first word")

    first = c.word()
    assert c.answer_right() == RIGHT
    c.wait_word(2)
    assert_frame_whole(c, "a right answer")
    found = marked(c)
    assert len(found) == len(first), "the found word's letters are marked"

    # A wrong answer shows where the word was, then the grid as it was.
    word = c.word()
    row, col, key = find_word(grid, word)
    wrong = next(k for k in (6, 4, 2, 8, 3, 7, 9, 1) if not spells(grid, word, row, col, k))
    before = c.judged()
    c.send(f"{row}{col}{wrong}")
    c.wait_until(lambda: c.judged() > before, "a judgement")
    c.wait_until(lambda: (row, col) in marked(c), "the wrong answer's word shown")
    assert c.message() in WRONG
    assert_frame_whole(c, "a wrong answer")
    c.wait_word(3)
    c.wait_until(lambda: marked(c) == found, "the grid as it was")

    boxes = [c.row(r)[59:68] for r in range(12, 16)]
    c.send("P")
    c.wait_word(4)
    assert_frame_whole(c, "P")
    c.send("R")
    c.wait_word(5)
    c.pump(0.3)
    assert_frame_whole(c, "R")
    assert marked(c) == found, "R draws the found word's mark again"
    assert [c.row(r)[59:68] for r in range(12, 16)] == boxes, "R draws the figures again"
    assert c.grid() == grid

    total = c.run_total()
    c.send("q")
    c.wait_for("Play Again (Y or N) ? ", row=21)
    c.wait_for("You found 1 of 10 words", row=22)
    assert f"You found 1 of 10 words - {total:,} points" in c.row(22)
    assert_frame_whole(c, "Q")
    # Every word not found is shown apart; the found one keeps its own mark.
    missed = marked(c, missed=True)
    assert len(missed) >= 9 * 3, "the nine words not found are shown"
    assert not missed & found and found <= marked(c), "the found word keeps its own mark"

    c.send("n")
    c.wait_for("Would you like to see the Top Ten List?")
    assert f"You scored {total:,} points on this visit" in c.screen.display[8]
    c.send("y")
    c.wait_for("You are number 1 of 10", row=16)
    c.send("\r")
    c.wait_for("Thank you for using Lexigrid")
    c.hang_up()
    assert c.wait_exit() == 0


def test_a_long_theme_name_is_cut_to_its_places(tmp_path, started):
    c = start(tmp_path, started, "cp437", names={3: LONG_NAME})
    menu = c.row(9)
    assert menu[7:21] == LONG_NAME[:14], c.dump()
    assert menu[21:24] == " 9 " or menu[20:24].strip().startswith("9"), "the next column's number"
    play(c)
    assert c.row(3)[59:77] == LONG_NAME[:18], c.dump()
    assert_frame_whole(c, "the play screen with a long theme name")
    c.hang_up()
    assert c.wait_exit() == 0


def caller_cells(run):
    return {(y, x): run.caller_screen.buffer[y][x].data for y in range(25) for x in range(80)}


def sysop_play(tmp_path, env=None):
    game = make_game_dir(tmp_path / "game")
    make_node(tmp_path / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    run = SysopRun([program("tarnlx"), "TARNLX.CFG"], cwd=game, env=env)
    end = time.monotonic() + 20
    while "Select Theme" not in "\n".join(run.caller_screen.display) and time.monotonic() < end:
        run.pump()
    run.send_caller("3\r")
    while "Find:" not in run.caller_screen.display[3] and time.monotonic() < end:
        run.pump()
    for _ in range(5):
        run.pump()
    assert "Find:" in run.caller_screen.display[3], "\n".join(run.caller_screen.display)
    return run


def test_f8_says_goodbye_on_a_clear_screen(tmp_path):
    run = sysop_play(tmp_path)
    try:
        run.send_caller_on_terminal(F8)
        code, _ = run.finish()
        shown = "\n".join(run.caller_screen.display)
        assert code == 0 and "Thank you for using Lexigrid" in shown
        assert "Find:" not in shown and not any(
            caller_cells(run)[cell] == ch for cell, ch in FRAME.items() if ch != " "), shown
    finally:
        run.close()


def test_f5_tells_the_caller_on_a_clear_screen(tmp_path):
    shell = tmp_path / "shell.sh"
    shell.write_text("#!/bin/sh\nsleep 1\n")
    shell.chmod(0o755)
    run = sysop_play(tmp_path, env={"SHELL": str(shell)})
    try:
        run.answer_pauses = False
        run.send_caller_on_terminal(F5)
        seen = None
        end = time.monotonic() + 10
        while time.monotonic() < end and seen is None:
            run.pump()
            if any("Sysop has exited to DOS" in r for r in run.caller_screen.display):
                seen = "\n".join(run.caller_screen.display)
        assert seen and "Find:" not in seen, seen
        while time.monotonic() < end and "I'm back" not in "\n".join(run.caller_screen.display):
            run.pump()
        run.answer_pauses = True
        run.send_caller("\r")
        while time.monotonic() < end and "Find:" not in run.caller_screen.display[3]:
            run.pump()
        assert "Find:" in run.caller_screen.display[3], "the play screen is back"
    finally:
        run.close()
