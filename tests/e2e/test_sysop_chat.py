"""The sysop at the door's own terminal while a caller plays on COM1: the chat (F10, Esc ends
it) and the shell (F5), each giving the caller the play screen back as it was, and a caller who
hangs up in the middle of either."""
import fcntl
import os
import struct
import subprocess
import termios
import time
import tty

import pyte
import pytest

from caller import RIGHT, Caller, make_game_dir, make_node
from conftest import program
from test_words_in_view import CLOCK

F5 = b"\x1b[15~"
F9 = b"\x1b[20~"
F10 = b"\x1b[21~"
ESC = b"\x1b"


def take_terminal():
    """The sysop's pty as the door's controlling terminal, as a login session has it."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class WatchedCaller(Caller):
    """A caller on COM1 while the sysop watches at an xterm of 80 x 25 on the door's stdio."""

    def __init__(self, game_dir, config, env, wrap=()):
        super().__init__(game_dir, config, wrap=wrap)
        self.env = env
        self.sysop = pyte.Screen(80, 25)
        self.sysop_stream = pyte.ByteStream(self.sysop)
        self.sysop_master = None

    def start(self):
        self.master, self.slave = os.openpty()
        os.set_blocking(self.master, False)
        tty.setraw(self.slave)
        self.sysop_master, sysop_slave = os.openpty()
        os.set_blocking(self.sysop_master, False)
        fcntl.ioctl(sysop_slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TARNLX_COM1=os.ttyname(self.slave), TERM="xterm",
                   LANG="C.UTF-8", **self.env)
        # Run from the sysop's shell, which gives the door a process group of its own.
        self.proc = subprocess.Popen([program("sysop_shell"), *self.argv], env=env, cwd=self.cwd,
                                     stdin=sysop_slave, stdout=sysop_slave,
                                     stderr=subprocess.PIPE, preexec_fn=take_terminal)
        os.close(sysop_slave)
        return self

    def pump(self, timeout=0.1):
        while self.sysop_master is not None:
            try:
                data = os.read(self.sysop_master, 65536)
            except (BlockingIOError, OSError):
                break
            self.sysop_stream.feed(data)
        return super().pump(timeout)

    def sysop_sees(self, text):
        self.wait_until(lambda: any(text in r for r in self.sysop.display), f"{text!r} locally")

    def sysop_shows(self, text, rows=slice(0, 25)):
        """Waits for text on the sysop's screen, read across the ends of the rows given."""
        self.wait_until(lambda: text in "".join(self.sysop.display[rows]), f"{text!r} locally")

    def sysop_types(self, keys):
        os.write(self.sysop_master, keys)

    def settled(self):
        """Reads until the door has sent nothing for half a second."""
        end = time.monotonic() + 0.5
        while time.monotonic() < end:
            if self.pump(0.1):
                end = time.monotonic() + 0.5

    def cells(self):
        """Every cell the caller sees, with its colours, and the cursor. The terminal's default
        colours count as the PC's grey on black: a saved text screen holds colours only."""
        def cell(ch):
            fg = "white" if ch.fg == "default" else ch.fg
            bg = "black" if ch.bg == "default" else ch.bg
            return (ch.data, fg, bg, *tuple(ch)[3:])
        rows = [[cell(self.screen.buffer[y][x]) for x in range(80)] for y in range(25)]
        return rows, (self.screen.cursor.y, self.screen.cursor.x)

    def close(self):
        super().close()
        if self.sysop_master is not None:
            os.close(self.sysop_master)
            self.sysop_master = None


class Node:
    def __init__(self, root, env, wrap=()):
        self.game = make_game_dir(root / "game")
        self.drop = make_node(root / "node1", self.game / "TARNLX.CFG", "GRACE HOPPER")
        self.inode = self.drop.stat().st_ino
        self.caller = WatchedCaller(self.game, "TARNLX.CFG", env, wrap)


@pytest.fixture
def playing(tmp_path):
    """A caller at the first word of a game, the play screen settled."""
    made = []

    def start(env=None, wrap=()):
        node = Node(tmp_path, env or {}, wrap)
        made.append(node)
        c = node.caller.start()
        c.to_theme_menu()
        c.send("1\r")
        c.wait_word(1)
        c.settled()
        return node

    yield start
    for node in made:
        node.caller.close()


def differences(before, after):
    (rows_a, cur_a), (rows_b, cur_b) = before, after
    out = [f"row {y + 1} col {x + 1}: {rows_a[y][x]} -> {rows_b[y][x]}"
           for y in range(25) for x in range(80) if rows_a[y][x] != rows_b[y][x]]
    if cur_a != cur_b:
        out.append(f"cursor {cur_a} -> {cur_b}")
    return "\n".join(out[:20])


def without_clock(cells):
    """The caller's cells with those of the word's clock left out."""
    rows, cursor = cells
    row, col, width, _ = CLOCK
    rows = [list(r) for r in rows]
    rows[row - 1][col - 1:col - 1 + width] = [None] * width
    return rows, cursor


def screen_back(c, before):
    """The caller's screen comes back cell for cell, colours and cursor included."""
    try:
        c.wait_until(lambda: c.cells() == before, "the play screen as before")
    except AssertionError:
        raise AssertionError(differences(before, c.cells()) + "\n" + c.dump())


def test_chat_both_sides_and_the_screen_back(playing):
    c = playing().caller
    before = c.cells()
    c.sysop_types(F10)
    c.wait_for("Sysop CHAT active at ", row=0)
    c.sysop_sees("Sysop CHAT active at ")
    c.send("hello sysop\r")
    c.wait_for("hello sysop", row=2)
    c.sysop_sees("hello sysop")
    c.sysop_types(b"hi caller\r")
    c.wait_for("hi caller", row=3)
    c.sysop_sees("hi caller")
    c.send("\x1b")  # the caller's Esc is no end of the chat
    c.send("more\r")
    c.wait_for("more", row=4)
    c.sysop_types(F10)  # nor is a second F10 another chat
    c.sysop_types(ESC)
    c.wait_for("Sysop CHAT ended at ")
    assert c.count("Sysop CHAT active at ") == 1
    c.wait_for("Press (ENTER) to Continue", row=22)
    c.send("\r")
    screen_back(c, before)
    assert c.answer_right() == RIGHT, "the game goes on where it was"


def test_shell_runs_on_the_sysop_terminal(playing, tmp_path):
    mark, release = tmp_path / "shell-ran", tmp_path / "release"
    shell = tmp_path / "shell.sh"
    # What the shell had: its terminal's mode and its open descriptors. It ends only once the
    # test has seen the caller told, or a quick shell's "I'm back" could come in the same read.
    shell.write_text(f'#!/bin/sh\nstty -a > "{mark}"\nls -l /proc/$$/fd >> "{mark}"\n'
                     f'while [ ! -e "{release}" ]; do sleep 0.01; done\n')
    shell.chmod(0o755)
    node = playing({"SHELL": str(shell)})
    c = node.caller
    before = c.cells()
    c.sysop_types(F5)
    c.wait_for("Sysop has exited to DOS ...")
    release.touch()
    c.wait_for("I'm back. Thanks for waiting!")
    c.wait_for("Press (ENTER) to Continue", row=22)
    ran = mark.read_text()
    assert " icanon " in ran and " echo " in ran, "the shell gets the terminal in its own mode"
    # Whole link targets: /dev/pts/2 is no descriptor of the shell's when it holds /dev/pts/29.
    targets = {line.split(" -> ", 1)[1] for line in ran.splitlines() if " -> " in line}
    assert targets, "the shell listed its descriptors"
    assert os.ttyname(c.slave) not in targets, "the caller's line is not the shell's"
    lflag = termios.tcgetattr(c.sysop_master)[3]
    assert not lflag & termios.ICANON and not lflag & termios.ECHO, "the door's mode is back"
    c.sysop_sees("HOME=Help")  # the sysop's screen is painted again
    c.send("\r")
    screen_back(c, before)
    assert c.answer_right() == RIGHT


def quick_shell(tmp_path):
    shell = tmp_path / "quick.sh"
    shell.write_text("#!/bin/sh\nexit 0\n")
    shell.chmod(0o755)
    return str(shell)


def hold_and_give_back(c, key, before, meanwhile=lambda: None):
    """One chat (the sysop ends it at once) or one shell, and the caller's Enter after it."""
    c.sysop_types(key)
    if key == F10:
        c.wait_for("Sysop CHAT active at ", row=0)
        meanwhile()
        c.sysop_types(ESC)
        c.wait_for("Sysop CHAT ended at ")
    else:
        c.wait_for("I'm back. Thanks for waiting!")
    c.wait_for("Press (ENTER) to Continue", row=22)
    c.send("\r")
    screen_back(c, before)


# With the sysop's display off the door puts back its own copy of the caller's screen, which an
# earlier chat or shell (display on or off) must have left as the caller's terminal shows it.
@pytest.mark.parametrize("keys", [
    (F10, F9, F10),
    (F5, F9, F10),
    (F9, F10, F5),
    (F9, F10, F10, F10),
], ids=["chat-off-chat", "shell-off-chat", "off-chat-shell", "off-three-chats"])
def test_screen_back_with_the_display_off_after_earlier_holds(playing, tmp_path, keys):
    c = playing({"SHELL": quick_shell(tmp_path)}).caller
    before = c.cells()
    for key in keys:
        if key == F9:
            c.sysop_types(F9)
            c.wait_until(lambda: not any(r.strip() for r in c.sysop.display),
                         "the sysop's screen blank")
        else:
            hold_and_give_back(c, key, before)
    assert c.answer_right() == RIGHT


def set_clock(clock, offset):
    """Moves the door's clock of the day: libfaketime reads the offset from the file each time."""
    scratch = clock.with_suffix(".new")
    scratch.write_text(f"{offset}\n")
    scratch.replace(clock)


# The sysop holds the caller half a minute (the clock of the day jumps on meanwhile); the answer
# that follows is timed without it, quick enough for the bonus of an answer under ten seconds.
@pytest.mark.parametrize("key", [F10, F5], ids=["chat", "shell"])
def test_the_sysop_s_hold_is_no_answer_time(playing, tmp_path, key):
    clock = tmp_path / "clock"
    set_clock(clock, "+0")
    shell = tmp_path / "hold.sh"
    shell.write_text(f'#!/bin/sh\necho +30 > "{clock}"\n')
    shell.chmod(0o755)
    c = playing({"SHELL": str(shell), "LD_PRELOAD": "/usr/$LIB/faketime/libfaketime.so.1",
                 "FAKETIME_TIMESTAMP_FILE": str(clock), "FAKETIME_NO_CACHE": "1",
                 "FAKETIME_DONT_FAKE_MONOTONIC": "1"}).caller
    before = c.cells()
    hold_and_give_back(c, key, before, meanwhile=lambda: set_clock(clock, "+30"))
    assert clock.read_text() == "+30\n"
    assert c.answer_right() == RIGHT
    points = c.wait_until(c.word_points, "the word's points")  # blank until the first answer
    assert points > 200, "the hold was taken for answer time:\n" + c.dump()


# A $SHELL that cannot run gives the sysop /bin/sh, with a word on the sysop's screen why.
@pytest.mark.parametrize("named, why", [
    ("missing", "SHELL={}: no such file"),
    ("plain", "SHELL={}: not executable"),
    ("", "SHELL={}: a directory"),
    ("sh", "SHELL={}: not a full path"),
    ("noprogram", "{}: Exec format error"),  # passes every look, and its exec fails
], ids=["missing", "not-executable", "directory", "relative", "no-program"])
def test_a_bad_shell_gives_the_sysop_bin_sh(playing, tmp_path, named, why):
    (tmp_path / "plain").write_text("#!/bin/sh\n")
    (tmp_path / "noprogram").write_text("not a program\n")
    (tmp_path / "noprogram").chmod(0o755)
    shell = named if named == "sh" else str(tmp_path / named)
    mark = tmp_path / "mark"
    c = playing({"SHELL": shell}).caller
    before = c.cells()
    c.sysop_types(F5)
    c.wait_for("Sysop has exited to DOS ...")
    c.sysop_shows(f"tarnlx: {why.format(shell)}; running /bin/sh")
    c.sysop_types(f"echo ran > {mark}\nexit\n".encode())
    c.wait_for("I'm back. Thanks for waiting!")
    assert mark.read_text() == "ran\n", "the sysop's commands went to /bin/sh"
    c.wait_for("Press (ENTER) to Continue", row=22)
    c.send("\r")
    screen_back(c, before)
    assert c.answer_right() == RIGHT


def without_bin_sh(cover):
    """A command prefix that runs a program in a mount namespace of its own where the file cover
    lies over /bin/sh, which then does not run; the program's exec needs no shell."""
    return ("unshare", "-rm", "sh", "-c",
            f'mount --bind "{cover}" /bin/sh && ! /bin/sh -c true 2>/dev/null && exec "$@"', "sh")


def can_hide_bin_sh():
    """Whether this system lets a test hide /bin/sh so (an unprivileged user namespace)."""
    try:
        done = subprocess.run([*without_bin_sh("/dev/null"), "true"], capture_output=True,
                              timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return done.returncode == 0


HIDE_BIN_SH = pytest.mark.skipif(not can_hide_bin_sh(),
                                 reason="no user namespace to hide /bin/sh in")


# Where no shell can run, F5 tells the sysop and the caller sees nothing at all.
@HIDE_BIN_SH
def test_no_shell_at_all_is_told_to_the_sysop_alone(playing, tmp_path):
    missing = tmp_path / "missing"
    c = playing({"SHELL": str(missing)}, wrap=without_bin_sh("/dev/null")).caller
    before = c.cells()
    shown = len(c.raw)
    c.sysop_types(F5)
    c.sysop_shows(f"F5: no shell can run: SHELL={missing}: no such file; /bin/sh: not a regular "
                  "file", rows=slice(23, 25))
    c.settled()
    # No hold began, so the word's clock went on ticking: every other cell is as it was.
    assert without_clock(c.cells()) == without_clock(before), differences(before, c.cells())
    assert b"Sysop has exited" not in c.raw[shown:], "the caller was told the sysop left"
    assert c.answer_right() == RIGHT


# A /bin/sh that looks like a program and will not start: the caller has been told the sysop
# left by then, and gets the screen back; the sysop is told why no shell ran.
@HIDE_BIN_SH
def test_a_fallback_that_will_not_start_is_told_to_the_sysop(playing, tmp_path):
    cover = tmp_path / "noprogram"
    cover.write_text("not a program\n")
    cover.chmod(0o755)
    c = playing({"SHELL": ""}, wrap=without_bin_sh(cover)).caller
    before = c.cells()
    c.sysop_types(F5)
    c.wait_for("I'm back. Thanks for waiting!")
    c.wait_for("Press (ENTER) to Continue", row=22)
    c.send("\r")
    screen_back(c, before)
    c.sysop_shows("F5: no shell can run: /bin/sh: Exec format error", rows=slice(23, 25))
    assert c.answer_right() == RIGHT


@pytest.mark.parametrize("key, shown", [(F10, "Sysop CHAT active at "),
                                        (F5, "Sysop has exited to DOS ...")])
def test_caller_hangs_up_in_chat_or_shell(playing, tmp_path, key, shown):
    shell = tmp_path / "slow.sh"
    shell.write_text("#!/bin/sh\nsleep 2\n")
    shell.chmod(0o755)
    node = playing({"SHELL": str(shell)})
    c = node.caller
    c.sysop_types(key)
    c.wait_for(shown)
    c.hang_up()
    assert c.wait_exit(timeout=15) == 0
    assert node.drop.stat().st_ino != node.inode, "DOOR.SYS was not written back"
