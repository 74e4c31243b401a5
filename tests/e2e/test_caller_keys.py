"""The caller's function, cursor and keypad keys, as each emulator family sends them, on every kind
of line the door takes: a key that sends an escape sequence is one key or none, never its letters.
The keypad in application mode types its digits and its Enter; every other key is nothing, so it
neither quits, passes nor skips a word, starts no theme and is no answer."""
import re

import pytest

from caller import RIGHT, CSI, Caller, HostCaller, find_word, make_game_dir, make_node
from conftest import program
from test_socket import SocketCaller as Door32Caller
from test_telnet import SocketCaller as TelnetCaller

# Keys that must type nothing, by emulator family.
FAMILIES = {
    "xterm": {"F1": "\x1bOP", "F5": "\x1b[15~", "Up": "\x1b[A", "Home": "\x1b[H",
              "Left (application)": "\x1bOD", "Ctrl-Up": "\x1b[1;5A", "keypad 5": "\x1b[E"},
    "VTE / konsole": {"F2": "\x1bOQ", "F12": "\x1b[24~", "End": "\x1b[F", "Home": "\x1bOH",
                      "Delete": "\x1b[3~", "Shift-Tab": "\x1b[Z"},
    "PuTTY": {"F1": "\x1b[11~", "F4": "\x1b[14~", "Home": "\x1b[1~", "Page Up": "\x1b[5~"},
    "PuTTY SCO": {"F1": "\x1b[M", "F5": "\x1b[Q", "Page Down": "\x1b[G", "Insert": "\x1b[L"},
    "PuTTY VT100+": {"F5": "\x1bOT", "F10": "\x1bOY"},
    "Linux console": {"F1": "\x1b[[A", "F5": "\x1b[[E", "Home": "\x1b[1~", "Right": "\x1b[C"},
    "rxvt": {"F1": "\x1b[11~", "Home": "\x1b[7~", "Shift-F5": "\x1b[28$"},
    "vt100 / vt220": {"PF1": "\x1bOP", "PF4": "\x1bOS", "Down": "\x1bOB", "F6": "\x1b[17~"},
    "screen / tmux": {"Home": "\x1b[1~", "End": "\x1b[4~", "F3": "\x1bOR"},
}
NOTHING = "".join(key for family in FAMILIES.values() for key in family.values())
KEYPAD_ENTER = "\x1bOM"


def keypad(digits):
    """Digits as the keypad sends them in application mode."""
    return "".join("\x1bO" + chr(ord("p") + int(d)) for d in str(digits))


def start(kind, tmp_path):
    """The game with its caller on COM1's pty, on a pty as stdin and stdout (/FD), on the socket
    a DOOR32.SYS names, or on a telnet connection (/FD /TELNET)."""
    if kind == "door32":
        return Door32Caller(tmp_path).start()
    door = make_game_dir(tmp_path / "door")
    config = door / "TARNLX.CFG"
    make_node(tmp_path / "node1", config, "Ada Lovelace")
    if kind == "com1":
        return Caller(door, config).start()
    if kind == "fd":
        return HostCaller([program("tarnlx"), str(config), "/FD"], door).start()
    return TelnetCaller(door, config, ["/TELNET"], via="stdio").start()


LINES = pytest.mark.parametrize("kind", ["com1", "fd", "door32", "telnet"])


def playing(kind, tmp_path, started):
    c = started(start(kind, tmp_path))
    c.to_theme_menu()
    c.send("1\r")
    c.wait_word(1)
    return c


def answer_once(c, keys):
    """Types an answer to word 1: it is judged right, once, and word 2 comes."""
    assert c.answer(keys) == RIGHT, c.dump()
    assert c.wait_word_change(1) == 2
    assert c.judged() == 1, "no key of another judged an answer"


@LINES
def test_theme_menu(tmp_path, started, kind):
    c = started(start(kind, tmp_path))
    c.to_theme_menu()
    c.send(NOTHING + keypad(1) + NOTHING + KEYPAD_ENTER)
    c.wait_word(1)
    text = CSI.sub("", c.text())
    assert text.count("Select Theme 1-24 >") == 1, "the menu was never asked again"
    assert re.search(r"Select Theme 1-24 > 1(?!\d)", text), "only the keypad's 1 was typed"


@LINES
def test_row_and_column_fields(tmp_path, started, kind):
    c = playing(kind, tmp_path, started)
    row, col, key = find_word(c.grid(), c.word())
    answer_once(c, NOTHING + keypad(row) + NOTHING + keypad(col) + str(key))


@LINES
def test_direction_prompt(tmp_path, started, kind):
    c = playing(kind, tmp_path, started)
    row, col, key = find_word(c.grid(), c.word())
    answer_once(c, f"{row}{col}" + NOTHING + keypad(key))
