"""Signals from the host and the caller's keys, and a run that has nobody to play it.
- A Ctrl-C, Ctrl-\\ or Ctrl-Z that a cooked pty turns into SIGINT, SIGQUIT or SIGTSTP is the
  caller's key, never the end of the run.
- A SIGHUP that the host left ignored (a door started under nohup) is still a hang-up.
- A run that a drop file makes local, with no terminal on standard input and output, ends at
  once with a line on standard error and the drop file back, instead of waiting for nobody."""
import os
import signal
import subprocess
import time

import pytest

from caller import Caller, make_game_dir, make_node
from conftest import program


def node(tmp_path):
    game = make_game_dir(tmp_path / "game")
    drop = make_node(tmp_path / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    return game, drop


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP],
                         ids=["SIGINT", "SIGQUIT", "SIGTSTP"])
def test_the_keys_signals_end_nothing(tmp_path, started, sig):
    game, drop = node(tmp_path)
    c = started(Caller(game, "TARNLX.CFG").start())
    c.to_theme_menu()
    c.proc.send_signal(sig)
    time.sleep(0.2)
    c.send("E\r")
    c.wait_for("Thank you for using Lexigrid")
    assert c.wait_exit() == 0


def test_a_hangup_the_host_left_ignored_still_ends_the_run(tmp_path, started):
    game, drop = node(tmp_path)
    os.utime(drop, (0, 0))
    c = started(Caller(game, "TARNLX.CFG", wrap=("sh", "-c", 'trap "" HUP; exec "$@"', "nohup"))
                .start())
    c.to_theme_menu()
    c.proc.send_signal(signal.SIGHUP)
    assert c.wait_exit(timeout=5) == 0
    assert drop.stat().st_mtime > 0, "the drop file went back"


def test_a_local_run_without_a_terminal_ends_at_once(tmp_path):
    game, drop = node(tmp_path)
    lines = drop.read_bytes().split(b"\r\n")
    lines[0] = b"COM0:"
    drop.write_bytes(b"\r\n".join(lines))
    os.utime(drop, (0, 0))
    start = time.monotonic()
    run = subprocess.run([program("tarnlx"), "TARNLX.CFG"], cwd=game, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
    assert time.monotonic() - start < 5
    assert run.returncode == 2
    assert "none is there on standard input and output, so the door ends" in run.stderr.decode()
    written = drop.read_bytes().split(b"\r\n")
    assert written[0] == b"COM0:" and written[9] == lines[9], "the drop file went back whole"
    assert drop.stat().st_mtime > 0
