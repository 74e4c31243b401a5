"""Whose the door's terminal is. A caller never reaches the sysop's powers (the shell, time, level,
the toggles and marks written back, the chat) through it:
- a drop file that names no port makes a local run, and on Linux a host may have put a network
  caller on the door's own terminal: no setting of the environment or name of a terminal makes
  it the sysop's (the sysop plays with those keys by "tarnlx LOCAL");
- a terminal a host made for the door (openpty, setsid and TIOCSCTTY, as Magicka does, or
  forkpty, as Synchronet does), relayed to a caller on a socket, is the caller's, never a sysop
  screen, with or without /FD, with or without a start script between;
- the caller's line named as the door's own terminal is the caller's.
A terminal the door inherited from a sysop's shell keeps the keys."""
import fcntl
import os
import subprocess
import termios
import time
import tty

import pytest

from caller import SysopRun, drop_lines, make_game_dir
from conftest import program
from test_socket import SocketCaller

F5 = {"xterm": "\x1b[15~", "linux": "\x1b[[E", "vt100": "\x1bOt"}
UP = {"xterm": "\x1b[A", "linux": "\x1b[A", "vt100": "\x1bOA"}
RIGHT = {"xterm": "\x1b[C", "linux": "\x1b[C", "vt100": "\x1bOC"}
TOGGLES = ["\x1bOR", "\x1bOS", "\x1b[18~", "\x1b[21~", "\x1bx", "\x1bn"]  # F3 F4 F7 F10 Alt-X -N
MINUTES, LEVEL = 60, 30


def marking_shell(tmp_path):
    """A $SHELL that leaves a mark when it runs."""
    shell, mark = tmp_path / "shell.sh", tmp_path / "shell-ran"
    shell.write_text(f'#!/bin/sh\ntouch "{mark}"\n')
    shell.chmod(0o755)
    return shell, mark


def local_node(tmp_path):
    game = make_game_dir(tmp_path / "game")
    lines = drop_lines("Eve Caller", minutes=MINUTES)
    lines[0] = "COM0:"  # what several hosts write for a network caller
    lines[14] = str(LEVEL)
    drop = tmp_path / "node1" / "DOOR.SYS"
    drop.parent.mkdir()
    drop.write_bytes("".join(line + "\r\n" for line in lines).encode())
    (game / "TARNLX.CFG").write_bytes(f"{drop}\r\nTest BBS\r\nLIB1\r\nx\r\n".encode())
    return game, drop, lines


def local_visit(tmp_path, families, wrap=(), env=None):
    """Types each family's F5, three Up and three Right, and the toggles, at the first pause,
    then F8; returns the BBS's lines, the written-back ones, whether a shell ran, and stderr."""
    game, drop, lines = local_node(tmp_path)
    shell, mark = marking_shell(tmp_path)
    run = SysopRun([*wrap, program("tarnlx"), str(game / "TARNLX.CFG")], cwd=game,
                   env={"SHELL": str(shell), **(env or {})})
    try:
        run.answer_pauses = False
        end = time.monotonic() + 15
        while "Press" not in run.shown() and time.monotonic() < end:
            run.pump()
        assert "Press" in run.shown(), run.shown()
        for family in families:
            for key in [F5[family]] + [UP[family]] * 3 + [RIGHT[family]] * 3 + TOGGLES:
                run.send_caller_on_terminal(key)
                time.sleep(0.05)
                run.pump(0.05)
        run.send_caller_on_terminal("\x1b[19~")  # F8: the call ends, the drop file goes back
        code, stderr = run.finish()
    finally:
        run.close()
    assert code == 0, stderr
    written = drop.read_bytes().decode("cp437").split("\r\n")
    return lines, written, mark.exists(), stderr


def assert_no_power(lines, written, shell_ran):
    assert not shell_ran, "no key of the caller's opens the shell"
    assert written[5:8] == lines[5:8], "printer, page bell and caller alarm go back as written"
    assert int(written[14]) == LEVEL, "the level goes back as the BBS wrote it"
    assert int(written[18]) <= MINUTES, "no minute is added"


@pytest.mark.parametrize("family", ["xterm", "linux", "vt100"])
def test_no_sysop_power_from_the_callers_terminal(tmp_path, family):
    lines, written, shell_ran, stderr = local_visit(tmp_path, [family])
    assert_no_power(lines, written, shell_ran)
    assert stderr.count("the caller may be on this terminal") == 1, stderr
    assert "/FD" in stderr and "tarnlx LOCAL" in stderr


# Every name of the door's terminal that a setting could give, the old TARNLX_SYSOP_TTY among
# them: none makes the terminal the sysop's.
@pytest.mark.parametrize("name", ["/dev/stdin", "/proc/self/fd/0", "$(tty)", "a link to $(tty)"])
def test_no_name_of_the_terminal_gives_the_keys(tmp_path, name):
    script = tmp_path / "named.sh"
    value = {"a link to $(tty)": f'"{tmp_path}/sysop-tty"', "$(tty)": '"$(tty)"'}.get(name, name)
    link = f'ln -sf "$(tty)" "{tmp_path}/sysop-tty"\n' if name.startswith("a link") else ""
    script.write_text(f'#!/bin/sh\n{link}TARNLX_SYSOP_TTY={value} exec "$@"\n')
    script.chmod(0o755)
    lines, written, shell_ran, _ = local_visit(tmp_path, ["xterm"], wrap=[str(script)])
    assert_no_power(lines, written, shell_ran)


class HostPtyCaller(SocketCaller):
    """A caller on a socket named by DOOR32.SYS (comm type 2), the door started on a pty the host
    made for it: the pty is the door's controlling terminal and the door (or the start script
    before it) leads its session, as after Magicka's openpty, setsid and TIOCSCTTY. The host
    copies the caller's keys into the pty too (host_types)."""

    def __init__(self, root, wrap=(), options=(), env=None):
        super().__init__(root)
        self.argv = [*wrap, *self.argv, *options]
        self.extra_env = env or {}
        self.pty_seen = bytearray()

    def start(self):
        self.pty, pty_slave = os.openpty()
        tty.setraw(pty_slave)  # the host's relay: the door's own mode settles it anyway
        os.set_blocking(self.pty, False)
        old_popen = subprocess.Popen

        def made_for_the_door():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        def popen(argv, **kwargs):
            kwargs.update(stdin=pty_slave, stdout=pty_slave, preexec_fn=made_for_the_door,
                          env={**os.environ, "TERM": "xterm", **self.extra_env})
            return old_popen(argv, **kwargs)

        subprocess.Popen = popen
        try:
            super().start()
        finally:
            subprocess.Popen = old_popen
            os.close(pty_slave)
        return self

    def host_types(self, keys):
        os.write(self.pty, keys.encode())

    def read_pty(self):
        try:
            while data := os.read(self.pty, 65536):
                self.pty_seen += data
        except OSError:  # nothing more now, or the door has closed it
            pass
        return bytes(self.pty_seen)

    def close(self):
        super().close()
        os.close(self.pty)


@pytest.mark.parametrize("wrap", [(), ("sh", "-c", '"$@"; exit $?', "start-script")],
                         ids=["the door leads the session", "a start script leads it"])
def test_a_terminal_the_host_made_is_never_the_sysops(tmp_path, started, wrap):
    shell, mark = marking_shell(tmp_path)
    c = started(HostPtyCaller(tmp_path, wrap=wrap, env={"SHELL": str(shell)}).start())
    c.to_theme_menu()
    for key in [F5["xterm"], UP["xterm"], "\x1b[21~"]:  # the host copies the caller's keys
        c.host_types(key)
        time.sleep(0.1)
        c.pump(0.1)
    c.send("E\r")
    assert c.wait_exit() == 0
    assert not mark.exists(), "the caller's F5 ran no shell"
    shown = c.read_pty()
    assert b"Lexigrid" not in shown and b"\x1b[" not in shown, "no sysop screen on the pty"
    stderr = c.proc.stderr.read().decode()
    assert stderr.count("made for the door by the BBS") == 1, stderr
    assert "/FD" in stderr


def test_with_fd_the_host_made_terminal_is_the_callers_line(tmp_path):
    """With /FD the caller plays on that pty; F5 is one of the caller's keys."""
    shell, mark = marking_shell(tmp_path)
    c = HostPtyCaller(tmp_path, options=["/FD"], env={"SHELL": str(shell)}).start()
    try:
        c.master, c.pty = c.pty, os.dup(c.pty)  # the caller is the pty's far end now
        c.to_theme_menu()
        c.send(F5["xterm"])
        c.send("E\r")
        assert c.wait_exit() == 0
    finally:
        c.close()
    assert not mark.exists()


def test_a_sysops_shell_keeps_the_keys(tmp_path, started):
    """The same socket run from a sysop's shell on that terminal: F5 is the sysop's."""
    shell, mark = marking_shell(tmp_path)
    c = started(HostPtyCaller(tmp_path, wrap=[program("sysop_shell")],
                              env={"SHELL": str(shell)}).start())
    c.to_theme_menu()
    end = time.monotonic() + 10
    while b"Lexigrid" not in c.read_pty() and time.monotonic() < end:
        c.pump(0.1)
    c.host_types(F5["xterm"])
    end = time.monotonic() + 10
    while not mark.exists() and time.monotonic() < end:
        c.pump(0.1)
        c.read_pty()
    assert mark.exists(), "the sysop's F5 runs the shell"
    c.wait_for("Press (ENTER) to Continue", row=22)
    c.send("\r")  # the screen the shell interrupted comes back
    c.wait_for("Select Theme 1-24 >", row=19)
    c.send("E\r")
    assert c.wait_exit() == 0


def test_the_callers_line_named_as_the_doors_terminal(tmp_path):
    """TARNLX_COM1=/dev/tty on a COM1 run: the door's terminal is the caller's line."""
    game, drop, lines = local_node(tmp_path)
    lines[0] = "COM1:"
    drop.write_bytes("".join(line + "\r\n" for line in lines).encode())
    shell, mark = marking_shell(tmp_path)
    run = SysopRun([program("tarnlx"), str(game / "TARNLX.CFG")], cwd=game,
                   env={"SHELL": str(shell), "TARNLX_COM1": "/dev/tty"})
    try:
        end = time.monotonic() + 5
        while b"made" not in run.raw and run.proc.poll() is None and time.monotonic() < end:
            run.pump()
        run.send_caller_on_terminal(F5["xterm"])
        run.pump(0.5)
        run.send_caller_on_terminal("\x1b[19~")
        run.proc.terminate()
        code, stderr = run.finish()
    finally:
        run.close()
    assert not mark.exists()
    assert "the caller's line is the door's own terminal" in stderr, stderr
