"""The local console drawn on a real terminal: glyphs, colours, status row, keys, and the
terminal given back afterwards; the sysop's screen and keys on the terminals sysops have."""
import os
import re
import subprocess
import termios
import time

import pexpect
import pytest

from caller import XTERM_KEYS, WatchedCaller, make_game_dir, make_node
from conftest import program


@pytest.mark.parametrize("term", ["xterm", "xterm-256color"])
def test_screen_keys_and_terminal_given_back(terminal, term):
    t = terminal([program("console_probe")], env={"TERM": term})
    t.wait_for("ready", row=9)

    assert t.row(0).startswith("╔══╗ blink ☺▲░")
    corner = t.screen.buffer[0][0]
    assert (corner.fg, corner.bg, corner.bold) == ("brown", "blue", True)
    if term == "xterm-256color":
        assert b"\x1b[93m" in t.raw, "sixteen colours: bright yellow is a colour of its own"
    blink = t.screen.buffer[0][5]
    assert blink.fg == "red"
    blink_on = rb"\x1b\[(?:\d+;)*5(?:;\d+)*m(?:\x1b\[[\d;]*m)*blink"
    assert re.search(blink_on, bytes(t.raw)), "blink is sent as blink"
    t.wait_for("status", row=24)  # drawn after row 10, perhaps in a later read
    assert t.row(24) == ("status" * 14)[:80]
    status = t.screen.buffer[24][0]
    assert (status.fg, status.bg) == ("black", "white")

    for keys, code in [("\x1bOR", 15616), ("\x1b[19~", 16896), ("\x1bx", 11520), ("A", 65)]:
        t.send(keys)
        t.wait_for(f"key {code}", row=9)

    t.send("q")
    t.child.expect("bye")
    lflag = termios.tcgetattr(t.child.child_fd)[3]
    assert lflag & termios.ECHO and lflag & termios.ICANON, "echo and line mode given back"
    t.child.expect(pexpect.EOF)
    t.child.close()
    assert t.child.exitstatus == 0


# The sysop's terminals: the door's run with a caller on COM1, watched on terminals of every size
# and TERM a sysop really has, each pressing the keys its emulator family sends.

FAMILIES = {
    "xterm": XTERM_KEYS,
    "vt220 / PuTTY": {**XTERM_KEYS, "Home": "\x1b[1~", "Up": "\x1b[A", "Down": "\x1b[B",
                      "Right": "\x1b[C", "Left": "\x1b[D"},
    "Linux console": {**XTERM_KEYS, "F5": "\x1b[[E", "Home": "\x1b[1~", "Up": "\x1b[A",
                      "Down": "\x1b[B", "Right": "\x1b[C", "Left": "\x1b[D"},
    "rxvt": {**XTERM_KEYS, "Home": "\x1b[7~", "Up": "\x1b[A", "Down": "\x1b[B",
             "Right": "\x1b[C", "Left": "\x1b[D"},
    "PuTTY SCO": {**XTERM_KEYS, "F5": "\x1b[Q", "F8": "\x1b[T", "F9": "\x1b[U", "F10": "\x1b[V",
                  "Home": "\x1b[H", "Up": "\x1b[A", "Down": "\x1b[B", "Right": "\x1b[C",
                  "Left": "\x1b[D"},
    "PuTTY VT100+": {**XTERM_KEYS, "F5": "\x1bOT", "F8": "\x1bOW", "F9": "\x1bOX",
                     "F10": "\x1bOY", "Home": "\x1b[1~"},
    "screen / tmux": {**XTERM_KEYS, "Home": "\x1b[1~"},
}
# Sequences no key of the door's sends: each must vanish whole, its Esc ending no chat.
UNKNOWN = ["\x1b[1;5A", "\x1b[15;2~", "\x1b[25~", "\x1bO2P", "\x1b[Z"]

TERMINALS = [  # rows, columns, TERM (None: unset), key family
    (25, 80, "xterm-256color", "xterm"),
    (24, 80, "vt100", "xterm"),  # ssh from an xterm with a TERM of long ago
    (30, 100, "screen", "screen / tmux"),
    (20, 60, "linux", "Linux console"),
    (24, 80, None, "PuTTY SCO"),
    (25, 80, "nosuch", "rxvt"),
    (30, 100, "xterm-256color", "PuTTY VT100+"),
    (24, 80, "screen", "vt220 / PuTTY"),
    (20, 60, None, "xterm"),
    (24, 80, "dumb", "xterm"),
    (25, 80, "dumb", "Linux console"),
]

THEME_PROMPT = "Select Theme 1-24 >"


def nothing_typed(c):
    """The caller's theme field holds nothing: no byte of a sysop's key reached it."""
    row = c.row(19)
    field = row[row.index(THEME_PROMPT) + len(THEME_PROMPT):].rstrip().removesuffix("║")
    return field.strip() == ""


def door_rows_shown(c):
    """Checks the sysop's rows above the status lines against the caller's screen: all 23 on a
    terminal of 80x25 or more, else the rows the small-terminal line names, cut to its width."""
    shown = c.sysop.display
    if c.rows >= 25 and c.columns >= 80:
        return [r[:80].rstrip() for r in shown[:23]] == [r.rstrip() for r in c.screen.display[:23]]
    note = re.search(r"(\d+)x(\d+) is smaller than 80x25: rows (\d+)-(\d+) of 25 shown", shown[0])
    if not note or (int(note[1]), int(note[2])) != (c.columns, c.rows):
        return False
    first, last = int(note[3]), int(note[4])
    assert last - first + 1 == c.rows - 3, shown[0]
    want = [r[:c.columns].rstrip() for r in c.screen.display[first - 1:last]]
    return [r.rstrip() for r in shown[1:c.rows - 2]] == want


def clear_of_the_half_minute():
    """Waits while the clock is within 3 s of a half minute, when the door redraws the status
    lines over the key help: the key help is then seen before it goes."""
    while time.time() % 30 > 27:
        time.sleep(0.2)


def status_row(c, n):
    """Row 24 (n 0) or 25 (n 1) of the door on the sysop's terminal: where it is on the PC on a
    terminal of 80x25 or more, else the last two rows."""
    return c.sysop_row(min(c.rows, 25) - 2 + n)


def status_lines_shown(c):
    return "HOME=Help" in status_row(c, 1) and status_row(c, 0).startswith("1 (57600E) ADA")


@pytest.mark.parametrize("rows,columns,term,family", TERMINALS,
                         ids=[f"{c}x{r}-{t or 'unset'}-{f}" for r, c, t, f in TERMINALS])
def test_the_sysops_terminal(tmp_path, started, rows, columns, term, family):
    game = make_game_dir(tmp_path / "game")
    drop = make_node(tmp_path / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    c = started(WatchedCaller(game, "TARNLX.CFG", rows=rows, columns=columns, term=term,
                              keys=FAMILIES[family]).start())
    c.to_theme_menu()
    if term == "dumb":
        return check_no_sysop_screen(c, drop)

    c.sysop_wait(lambda: status_lines_shown(c) and door_rows_shown(c), "the theme menu")
    since, left, _ = c.status_numbers()
    c.press("Up", "Up", "Down", "Right", *UNKNOWN)
    c.sysop_wait(lambda: c.status_numbers()[2] == 31, "level 31")
    since2, left2, _ = c.status_numbers()
    assert (since2 + left2) - (since + left) == 5, "two Ups and a Down give five minutes"
    clear_of_the_half_minute()
    c.press("Home")
    c.sysop_wait(lambda: status_row(c, 1).startswith("  F3=Print[Y]"), "the key help")
    c.press("Home")
    c.sysop_wait(lambda: status_lines_shown(c), "the status lines back")

    c.press("F9")  # blank, but for the line saying the terminal is small
    small = 1 if rows < 25 or columns < 80 else 0
    c.sysop_wait(lambda: all(r.strip() == "" for r in c.sysop.display[small:]), "a blank screen")
    c.press("F9")
    c.sysop_wait(lambda: status_lines_shown(c) and door_rows_shown(c), "the screen back")
    c.settle(0.3)
    assert nothing_typed(c), c.dump()

    # A chat: an unknown sequence types nothing and ends nothing; the lone Esc ends it.
    c.press("F10")
    c.wait_for("Sysop CHAT active")
    c.press(*UNKNOWN)
    c.type_at_sysop("hi")
    c.wait_for("hi", row=2)
    c.settle(0.2)
    assert "Sysop CHAT ended" not in c.text(), "an unknown sequence's Esc ended the chat"
    assert c.row(2).rstrip() == "hi", "bytes of a sequence reached the chat: " + c.row(2)
    c.press("Esc")
    c.wait_for("Sysop CHAT ended")
    c.wait_for("Press (ENTER) to Continue")
    c.send("\r")
    c.wait_for(THEME_PROMPT, row=19)

    # The shell, left with its own exit; then F8 ends the run.
    c.press("F5")
    c.wait_for("Sysop has exited to DOS")
    time.sleep(0.3)
    c.type_at_sysop("exit\r")
    c.wait_for("I'm back. Thanks for waiting!")
    c.wait_for("Press (ENTER) to Continue")
    c.send("\r")
    c.wait_for(THEME_PROMPT, row=19)
    c.sysop_wait(lambda: status_lines_shown(c) and door_rows_shown(c), "the screen after a shell")
    assert nothing_typed(c), c.dump()
    c.press("F8")
    assert c.wait_exit() == 0
    lines = drop.read_bytes().decode("cp437").split("\r\n")
    assert lines[14] == "31", "the level the sysop's Right gave"
    told = c.stderr_text()
    if term in (None, "nosuch"):
        why = "TERM is not set" if term is None else "TERM=nosuch is not in the terminfo database"
        assert told.count(why + ": the sysop's screen is drawn as TERM=ansi") == 1, told
    else:
        assert told == "", told


def check_no_sysop_screen(c, drop):
    """TERM=dumb: no screen and no keys for the sysop, said once; the caller plays on."""
    c.press("F10", "F9", "Up", "F8")
    c.settle(0.5)
    assert "CHAT" not in c.text() and nothing_typed(c)
    # The terminal's own echo of the keys (as ^[[21~) is all it shows: no byte of the door's.
    drawn = bytes(c.sysop_raw)
    assert b"\x1b" not in drawn and b"Lexigrid" not in drawn, drawn
    c.send("E\r")
    c.wait_for("Thank you for using Lexigrid")
    assert c.wait_exit() == 0
    told = c.stderr_text()
    assert told.count("TERM=dumb cannot move its cursor: no sysop screen") == 1, told
    assert drop.read_bytes().decode("cp437").split("\r\n")[14] == "30", "no key reached the door"


def test_a_resize_redraws(tmp_path, started):
    game = make_game_dir(tmp_path / "game")
    make_node(tmp_path / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    c = started(WatchedCaller(game, "TARNLX.CFG").start())
    c.to_theme_menu()
    c.sysop_wait(lambda: status_lines_shown(c) and door_rows_shown(c), "the whole screen")
    for rows, columns in [(20, 60), (24, 80), (30, 100), (25, 80)]:
        c.resize(rows, columns)
        c.sysop_wait(lambda: status_lines_shown(c) and door_rows_shown(c),
                     f"the screen redrawn at {columns}x{rows}", timeout=5)
    c.send("E\r")
    assert c.wait_exit() == 0


def test_local_without_a_terminal_ends_at_once(tmp_path):
    """`tarnlx LOCAL | tee log`: nobody could see or play the game, so the door says so and ends."""
    start = time.monotonic()
    done = subprocess.run([program("tarnlx"), "LOCAL"], cwd=make_game_dir(tmp_path / "game"),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=10)
    assert done.returncode == 2
    assert time.monotonic() - start < 3
    assert done.stderr.decode() == ("tarnlx: LOCAL needs a terminal that can show the game on "
                                    "standard input and output; none is there, so the door ends\n")
    assert done.stdout == b""


def test_the_terminal_line_stays_seen_on_the_sysops_own_terminal(tmp_path, sysop):
    """With standard error on the terminal the door draws on, the line about TERM comes once the
    terminal is given back, below the last screen, rather than under the first drawing."""
    run = sysop([program("tarnlx"), "LOCAL"], make_game_dir(tmp_path / "game"),
                stderr_on_terminal=True, env={"TERM": ""})
    end = time.monotonic() + 20
    while THEME_PROMPT not in run.shown() and time.monotonic() < end:
        if "Press (ENTER) to Continue" in run.shown():
            os.write(run.sysop, b"\r")
        run.pump()
    assert THEME_PROMPT in run.shown(), run.shown()
    os.write(run.sysop, b"E\r")
    code, _ = run.finish()
    assert code == 0
    line = "tarnlx: TERM is not set: the sysop's screen is drawn as TERM=ansi"
    assert run.raw.count(line.encode()) == 1
    rows = [row.rstrip() for row in run.screen.display]
    said = next(i for i, row in enumerate(rows) if row.startswith(line))
    assert any("Thanks for playing Lexigrid" in row for row in rows[:said]), run.shown()
    assert rows[said - 1].startswith("G ("), "the status lines stay whole above the line"
