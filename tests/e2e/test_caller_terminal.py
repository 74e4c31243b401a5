"""A drop file that names no port makes a local run, and on Linux a host may have put a network
caller on the door's own terminal: such a caller must never get the sysop's powers. The keys of
xterm, the Linux console and a vt100 typed on that terminal open no shell and change neither the
time nor the level that go back to the BBS, unless the sysop has named the terminal as theirs."""
import time

import pytest

from caller import SysopRun, drop_lines, make_game_dir
from conftest import program

F5 = {"xterm": "\x1b[15~", "linux": "\x1b[[E", "vt100": "\x1bOt"}
UP = {"xterm": "\x1b[A", "linux": "\x1b[A", "vt100": "\x1bOA"}
RIGHT = {"xterm": "\x1b[C", "linux": "\x1b[C", "vt100": "\x1bOC"}
MINUTES, LEVEL = 60, 30


def node(tmp_path):
    game = make_game_dir(tmp_path / "game")
    lines = drop_lines("Eve Caller", minutes=MINUTES)
    lines[0] = "COM0:"  # what several hosts write for a network caller
    lines[14] = str(LEVEL)
    drop = tmp_path / "node1" / "DOOR.SYS"
    drop.parent.mkdir()
    drop.write_bytes("".join(line + "\r\n" for line in lines).encode())
    (game / "TARNLX.CFG").write_bytes(f"{drop}\r\nTest BBS\r\nLIB1\r\nx\r\n".encode())
    shell = tmp_path / "shell.sh"
    mark = tmp_path / "shell-ran"
    shell.write_text(f'#!/bin/sh\ntouch "{mark}"\n')
    shell.chmod(0o755)
    return game, drop, shell, mark


def visit(tmp_path, families, tty_variable=None):
    """Types each family's F5, three Up and three Right at the first pause, then F8; returns the
    written-back DOOR.SYS lines, whether a shell ran, and the door's standard error."""
    game, drop, shell, mark = node(tmp_path)
    run = SysopRun([program("tarnlx"), str(game / "TARNLX.CFG")], cwd=game,
                   env={"SHELL": str(shell)}, tty_variable=tty_variable)
    try:
        run.answer_pauses = False
        end = time.monotonic() + 15
        while "Press" not in run.shown() and time.monotonic() < end:
            run.pump()
        assert "Press" in run.shown(), run.shown()
        for family in families:
            for key in [F5[family]] + [UP[family]] * 3 + [RIGHT[family]] * 3:
                run.send_caller_on_terminal(key)
                time.sleep(0.05)
                run.pump(0.05)
        run.send_caller_on_terminal("\x1b[19~")  # F8: the call ends, the drop file goes back
        code, stderr = run.finish()
    finally:
        run.close()
    assert code == 0
    written = drop.read_bytes().decode("cp437").split("\r\n")
    return written, mark.exists(), stderr


@pytest.mark.parametrize("family", ["xterm", "linux", "vt100"])
def test_no_sysop_power_from_the_callers_terminal(tmp_path, family):
    written, shell_ran, stderr = visit(tmp_path, [family])
    assert not shell_ran, "no key of the caller's opens the shell"
    assert int(written[14]) == LEVEL, "the level goes back as the BBS wrote it"
    assert int(written[18]) <= MINUTES, "no minute is added"
    assert stderr.count("the caller may be on this terminal") == 1, stderr
    assert "/FD" in stderr


def test_the_sysop_who_names_the_terminal_has_the_keys(tmp_path):
    written, shell_ran, stderr = visit(tmp_path, ["xterm"], tty_variable="TARNLX_SYSOP_TTY")
    assert shell_ran, "F5 opens the sysop's shell"
    assert int(written[14]) == LEVEL + 3
    assert int(written[18]) > MINUTES
    assert "the caller may be on this terminal" not in stderr
