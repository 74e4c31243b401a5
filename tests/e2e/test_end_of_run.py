"""What the sysop can read when the door ends: the usage and version, the line on standard error
that says why a run ended, and the last screen left on the terminal once the door has let it go.
The sysop's terminal keeps xterm's alternate screen (SysopRun in caller.py), so what the door
drew there is gone when it leaves it, as on a real xterm."""
import os
import re
import time

import pytest

from caller import make_game_dir, make_node
from conftest import QUICK_PAUSES, program

USAGE_OPTIONS = ["LOCAL", "/FD", "/<irq>", "%IRQ%", "/TELNET", "/UTF8", "/DETECT"]


# Asking how to run the door is no door run: it takes no terminal, writes no file, logs nothing.
@pytest.mark.parametrize("args, wanted", [
    ([], "usage"), (["--help"], "usage"), (["-h"], "usage"), (["--version"], "version"),
])
def test_usage_and_version_touch_nothing(tmp_path, sysop, args, wanted):
    run = sysop([program("tarnlx"), *args], tmp_path)
    started = time.monotonic()
    code, stderr = run.finish()
    assert (code, stderr) == (0, "")
    assert time.monotonic() - started < 2, "no error screen and no delay"
    assert os.listdir(tmp_path) == []
    assert b"\x1b" not in run.raw, "the terminal was taken"
    out = run.raw.decode().replace("\r\n", "\n")
    if wanted == "version":
        assert out == "tarnlx Lexigrid v1.92\n"
        return
    lines = out.splitlines()
    assert lines[0].startswith("usage: tarnlx CONFIG-FILE [options]")
    assert any(line.split()[:2] == ["tarnlx", "RESET"] for line in lines)
    for option in USAGE_OPTIONS:
        assert sum(line.split()[:1] == [option] for line in lines) == 1, (option, out)
    assert all(len(line) < 80 for line in lines)


def game_dir_without(root, name):
    game = make_game_dir(root / "game")
    (game / name).unlink()
    return game


NO_PORT = "/dev/tarnlx-no-such-port"


def missing_config(root):
    return make_game_dir(root / "game"), "tarnlx.cfg", "TARNLX.CFG", {}


def missing_drop_file(root):
    game = make_game_dir(root / "game")
    drop = make_node(root / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    drop.unlink()
    return game, "TARNLX.CFG", str(drop), {}


def missing_theme_file(root):
    game = game_dir_without(root, "LIB1.DAT")
    make_node(root / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    return game, "TARNLX.CFG", "LIB1.dat", {}


def missing_port(root):
    game = make_game_dir(root / "game")
    make_node(root / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    return game, "TARNLX.CFG", NO_PORT, {"TARNLX_COM1": NO_PORT}


# The error that ends the run, as people read it, on standard error alone: the BBS's log or the
# sysop's console gets the reason, while ATRIUM.ERR keeps its line as it always was.
@pytest.mark.parametrize("setup, code, location, text", [
    (missing_config, 53, 8, "File not found"),
    (missing_drop_file, 53, 30, "File not found"),
    (missing_theme_file, 53, 120, "File not found"),
    (missing_port, 68, 14, "Device unavailable"),
], ids=["configuration", "drop-file", "theme-file", "port"])
def test_the_error_that_ended_the_run_on_stderr(tmp_path, sysop, setup, code, location, text):
    game, config, subject, env = setup(tmp_path)
    run = sysop([*QUICK_PAUSES, program("tarnlx"), config], game, env=env)
    status, stderr = run.finish()
    assert status == 0
    assert stderr == f"tarnlx: {subject}: {text.lower()} (error {code})\n"
    log = (game / "ATRIUM.ERR").read_bytes().decode("ascii")
    line = (rf"Atrium: ERROR #  {code}  in Line {location}  ON \d\d-\d\d-\d{{4}} AT "
            r"\d\d:\d\d:\d\d\r\n")
    assert re.fullmatch(line, log), repr(log)
    assert f"{text}  Aborting" in run.shown(), "the error screen stays readable"


# A drop file of no known format ends the run through its own screen; it is reported the same way.
def test_an_unknown_drop_file_is_reported(tmp_path, sysop):
    game = make_game_dir(tmp_path / "game")
    drop = tmp_path / "node1" / "chain.txt"
    drop.parent.mkdir()
    drop.write_bytes(b"1\r\n")
    (game / "TARNLX.CFG").write_bytes(f"{drop}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n".encode())
    run = sysop([*QUICK_PAUSES, program("tarnlx"), "TARNLX.CFG"], game)
    code, stderr = run.finish()
    assert (code, stderr) == (0, f"tarnlx: {drop}: bad file name (error 64)\n")


# A sysop who started the door by hand has standard error on the same terminal: the line comes
# after the terminal is given back, below the last screen, and both stay.
def test_the_line_follows_the_last_screen(tmp_path, sysop):
    game, config, subject, _ = missing_drop_file(tmp_path)
    run = sysop([*QUICK_PAUSES, program("tarnlx"), config], game, stderr_on_terminal=True)
    code, _ = run.finish()
    assert code == 0
    report = f"tarnlx: {subject}: file not found (error 53)".encode()
    left = run.raw.rindex(b"\x1b[?1049l")
    assert run.raw.index(report) > left, "the line was printed inside the door's screen"
    rows = [row.rstrip() for row in run.screen.display]
    # The error screen ends with the file at fault on row 22; the report comes right below it.
    at = next(i for i, row in enumerate(rows) if "File not found  Aborting" in row)
    named = next(i for i in range(at, len(rows)) if rows[i].strip() == subject)
    assert rows[named + 1:named + 2] == [report.decode()[:80]], run.shown()


# A local game's goodbye stays on the terminal after the door has ended.
def test_a_local_runs_goodbye_stays(tmp_path, sysop):
    game = make_game_dir(tmp_path / "game")
    run = sysop([program("tarnlx"), "LOCAL"], game)
    end = time.monotonic() + 20
    while "Select Theme 1-24 >" not in run.shown() and time.monotonic() < end:
        if "Press (ENTER) to Continue" in run.shown():
            os.write(run.sysop, b"\r")
        run.pump()
    assert "Select Theme 1-24 >" in run.shown(), run.shown()
    os.write(run.sysop, b"E\r")
    code, stderr = run.finish()
    assert (code, stderr) == (0, "")
    shown = run.shown()
    assert "Thanks for playing Lexigrid v1.92 by Tarn" in shown, shown
    assert "Returning you to DOS" in shown, shown
    assert "Select Theme" not in shown, "only the last screen is left"
