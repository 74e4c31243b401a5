"""The play screen's list of the game's words and the clock of the word asked, on CP437 and UTF-8
terminals, drawn again cell for cell by R; and the forgiving answer box (Backspace, a comma or a
blank between row and column)."""
import re
import time

import pytest

from caller import RIGHT, WRONG, find_word, spells
from conftest import ROOT, faked_clock, program
from test_utf8 import Terminal

PLACE = re.compile(r"constexpr ScreenPlace (\w+)\{(\d+), (\d+), (\d+)(?:, (\d+))?\};")
PLACES = {name: tuple(int(v or 1) for v in values) for name, *values in
          PLACE.findall((ROOT / "game" / "screenplaces.hpp").read_text())}
SLOT = 9


def slots():
    """(row, column) of each word of the list, 0-based, as the screen-places table lays them."""
    found = []
    for k in range(1, 6):
        row, col, width, _ = PLACES[f"PlayWords{k}"]
        found += [(row - 1, col - 1 + SLOT * i) for i in range(width // SLOT)]
    return found[:10]


SLOTS = slots()
CLOCK = PLACES["PlayClock"]


def worth(t, game=1, carry=0):
    """What a right answer gets after t seconds: the game's scoring, its bonus included."""
    m = game + 1
    points = (100 - t + 10) * m
    return points + m * (points - 100 * m) + carry + game if points > 100 * m else points


def clock_text(t, **kw):
    return f"{t:>4}s worth {worth(t, **kw)}".ljust(CLOCK[2])


def listed(c):
    """The list as shown: (text of each slot, its colour, bold)."""
    out = []
    for y, x in SLOTS:
        cells = [c.screen.buffer[y][x + i] for i in range(SLOT)]
        first = cells[1]
        out.append(("".join(ch.data for ch in cells).rstrip(), first.fg, first.bold))
    return out


def clock(c):
    row, col, width, _ = CLOCK
    return c.row(row - 1)[col - 1:col - 1 + width]


def start(tmp_path, started, encoding, fake):
    options = ["/UTF8"] if encoding == "utf-8" else []
    c = Terminal(tmp_path, options, encoding)
    c.argv = ["env", "FAKETIME_DONT_FAKE_MONOTONIC=1", *faked_clock(fake), program("tarnlx"),
              str(c.config), *options]
    started(c).start()
    c.wait_for("Press (ENTER) to Continue", row=22)
    c.send("\r")
    c.wait_for("Select Theme 1-24 >", row=19)
    c.send("3\r")
    c.wait_word(1)
    c.wait_until(lambda: listed(c)[0][0].startswith(">"), "the list")
    return c


def screen_after_r(tmp_path, started, encoding):
    """A game on a frozen clock: word 1 right, word 2 wrong, word 3 passed; then the screen
    before and after R."""
    c = start(tmp_path, started, encoding, "2026-12-22 12:00:00")
    grid = c.grid()
    words = [w for w, _, _ in listed(c)]
    assert [w[1:] for w in words] == sorted((w[1:] for w in words), key=len, reverse=True)
    assert words[0] == ">" + c.word() and all(w.startswith(" ") for w in words[1:])
    assert c.answer_right() == RIGHT
    c.wait_word(2)
    word = c.word()
    row, col, key = find_word(grid, word)
    wrong = next(k for k in (6, 4, 2, 8, 3, 7, 9, 1) if not spells(grid, word, row, col, k))
    assert c.answer(f"{row}{col}{wrong}") in WRONG
    c.wait_word(3)
    c.send("P")
    c.wait_word(4)
    c.pump(0.3)
    before = c.cells()
    shown = listed(c)
    # Found: dimmed; missed (wrong, passed): red; asked now: marked; the rest plain.
    assert shown[0][1:] == ("black", True) and shown[0][0] == " " + words[0][1:]
    assert shown[1][1] == shown[2][1] == "red" and shown[1][2] and shown[2][2]
    assert shown[3][0] == ">" + c.word() and shown[3][1:] == ("brown", True)
    assert all(s[1:] == ("white", False) for s in shown[4:])
    assert clock(c) == clock_text(0, carry=1), "word 1 earned a bonus"
    c.send("R")
    c.wait_word(5)
    c.pump(0.3)
    after = c.cells()
    c.hang_up()
    assert c.wait_exit() == 0
    return before, after


@pytest.mark.parametrize("encoding", ["cp437", "utf-8"])
def test_r_draws_the_list_and_the_clock_cell_for_cell(tmp_path, started, encoding):
    before, after = screen_after_r(tmp_path, started, encoding)
    # R skips word 4 (red now) and asks word 5; every other cell is as it was, but the last
    # answer's message, which a redraw has never shown again.
    changed = {(y, x) for y in range(25) for x in range(80)
               if before[y][x] != after[y][x]}
    allowed = {(3, x) for x in range(34, 48)} | {(7, x) for x in range(59, 63)}
    allowed |= {(18, x) for x in range(13, 26)}
    for y, x in SLOTS[3:5]:
        allowed |= {(y, x + i) for i in range(SLOT)}
    assert changed and changed <= allowed, sorted(changed - allowed)[:10]
    (y4, x4), (y5, x5) = SLOTS[3], SLOTS[4]
    assert after[y4][x4].data == " " and after[y4][x4 + 1].fg == "red"
    assert after[y5][x5].data == ">"


def test_the_screen_after_r_is_the_same_on_utf8(tmp_path, started):
    cp437 = screen_after_r(tmp_path / "a", started, "cp437")[1]
    utf8 = screen_after_r(tmp_path / "b", started, "utf-8")[1]
    assert cp437 == utf8


def test_the_clock_ticks_with_a_few_bytes_a_second(tmp_path, started):
    c = start(tmp_path, started, "utf-8", "@2026-12-22 12:00:00")
    c.wait_until(lambda: clock(c) == clock_text(2), "two seconds on the clock", timeout=6)
    sent = len(c.raw)
    c.wait_until(lambda: clock(c) == clock_text(5), "five seconds on the clock", timeout=6)
    ticks = bytes(c.raw[sent:])
    assert b"\x1b[2J" not in ticks and len(ticks) < 4 * 80, ticks
    # The answer typed meanwhile goes where it belongs: the cursor is back in the field.
    c.send("7")
    c.wait_until(lambda: c.row(8)[39:41] == "7,", "the row typed in its field")
    c.hang_up()
    assert c.wait_exit() == 0


# Each answer as typed: r, c and k are the word's row, column and keypad key; x a digit that is
# not the column; every one must be judged right.
TYPED = ["{r},{c}{k}", "{r} {c}{k}", "{x}\x7f{r}{c}{k}", "{r}{x}\x08{c}{k}", "{r}, {c}{k}"]


def test_backspace_and_a_comma_in_the_answer_box(tmp_path, started):
    c = start(tmp_path, started, "cp437", "2026-12-22 12:00:00")
    grid = c.grid()
    for n, typed in enumerate(TYPED, start=1):
        c.wait_word(n)
        r, col, k = find_word(grid, c.word())
        keys = typed.format(r=r, c=col, k=k, x=(col + 1) % 10)
        assert c.answer(keys) == RIGHT, f"{keys!r}:\n" + c.dump()
    c.hang_up()
    assert c.wait_exit() == 0
