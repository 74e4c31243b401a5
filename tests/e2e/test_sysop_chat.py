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

F5 = b"\x1b[15~"
F10 = b"\x1b[21~"
ESC = b"\x1b"


def take_terminal():
    """The sysop's pty as the door's controlling terminal, as a login session has it."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class WatchedCaller(Caller):
    """A caller on COM1 while the sysop watches at an xterm of 80 x 25 on the door's stdio."""

    def __init__(self, game_dir, config, env):
        super().__init__(game_dir, config)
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
        self.proc = subprocess.Popen(self.argv, env=env, cwd=self.cwd, stdin=sysop_slave,
                                     stdout=sysop_slave, stderr=subprocess.PIPE,
                                     preexec_fn=take_terminal)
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
    def __init__(self, root, env):
        self.game = make_game_dir(root / "game")
        self.drop = make_node(root / "node1", self.game / "TARNLX.CFG", "GRACE HOPPER")
        self.inode = self.drop.stat().st_ino
        self.caller = WatchedCaller(self.game, "TARNLX.CFG", env)


@pytest.fixture
def playing(tmp_path):
    """A caller at the first word of a game, the play screen settled."""
    made = []

    def start(env=None):
        node = Node(tmp_path, env or {})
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
    mark = tmp_path / "shell-ran"
    shell = tmp_path / "shell.sh"
    # What the shell had: its terminal's mode and its open descriptors.
    shell.write_text(f'#!/bin/sh\nstty -a > "{mark}"\nls -l /proc/$$/fd >> "{mark}"\n')
    shell.chmod(0o755)
    node = playing({"SHELL": str(shell)})
    c = node.caller
    before = c.cells()
    c.sysop_types(F5)
    c.wait_for("Sysop has exited to DOS ...")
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
