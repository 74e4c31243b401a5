"""SFDOORS.DAT, TRIBBS.SYS and GTUSER.BBS end to end: a caller on COM1 (a pty the test holds)
comes in under each, reaches the theme menu and leaves, and the BBS gets its file back as it
expects: every line as it wrote it but the minutes left, or, for GTUSER.BBS, not touched."""
import os
import re
import subprocess

import pytest

from caller import Caller, make_game_dir
from conftest import ROOT, program

FIXTURES = ROOT / "tests" / "fixtures" / "dropfiles" / "from-format"

# The GTUSER.BBS caller logged on at 10:05 with 45 minutes; the door's clock starts at 10:10, so
# the caller has 40 left (by the real clock the time would be long gone and the run would end).
AT_TEN_PAST_TEN = ("faketime", "-f", "@2026-12-20 10:10:00")


def lines_of(data):
    assert data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b""), data
    return data.decode("cp437").split("\r\n")[:-1]


# (fixture, drop-file name, line of the minutes left or None when never written, clock, minutes
# left, whether the caller is asked for colour: TRIBBS.SYS says nothing of it)
FORMATS = [
    ("SFDOORS-remote-33line.DAT", "SFDOORS.DAT", 7, (), 45, False),
    ("TRIBBS-remote-18line.SYS", "TRIBBS.SYS", 7, (), 45, True),
    ("GTUSER-remote.BBS", "GTUSER.BBS", None, AT_TEN_PAST_TEN, None, False),
]


@pytest.mark.parametrize("fixture,name,minutes_line,clock,minutes,asks_colour", FORMATS,
                         ids=[f[1] for f in FORMATS])
def test_a_caller_leaves_at_the_theme_menu(tmp_path, fixture, name, minutes_line, clock, minutes,
                                           asks_colour):
    node = tmp_path / "node1"
    node.mkdir()
    drop = node / name
    sample = (FIXTURES / fixture).read_bytes()
    drop.write_bytes(sample)
    before = drop.stat()
    game = make_game_dir(tmp_path / "game")
    # Lines 5 and 6 are read for GTUSER.BBS only: port 1, node 2.
    (game / "TARNLX.CFG").write_bytes(f"{drop}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n1\r\n2\r\n".encode())
    c = Caller(game, game / "TARNLX.CFG", wrap=clock).start()
    try:
        if asks_colour:
            c.wait_for("Type Y to switch to COLOR")
            c.send("Y")
        c.to_theme_menu()
        c.send("E\r")
        c.wait_for("Thank you for using Lexigrid")
        assert c.wait_exit() == 0
    finally:
        c.close()
    assert sorted(os.listdir(node)) == [name]
    assert not (game / "ATRIUM.ERR").exists()
    if minutes_line is None:
        after = drop.stat()
        assert drop.read_bytes() == sample
        assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)
        return
    written, read = lines_of(drop.read_bytes()), lines_of(sample)
    assert minutes - 1 <= int(written[minutes_line - 1]) <= minutes, written
    written[minutes_line - 1] = read[minutes_line - 1]
    assert written == read


@pytest.mark.parametrize("name,location", [("SFDOORS.DAT", 120), ("TRIBBS.SYS", 73),
                                           ("GTUSER.BBS", 45)])
def test_a_missing_drop_file_is_logged_at_its_place(tmp_path, name, location):
    (tmp_path / "node1").mkdir()
    config = tmp_path / "TARNLX.CFG"
    config.write_bytes(f"{tmp_path / 'node1' / name}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n".encode())
    run = subprocess.run([program("door_probe"), str(config)], cwd=tmp_path,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, timeout=20)
    assert run.returncode == 0
    log = (tmp_path / "ATRIUM.ERR").read_bytes().decode("ascii")
    line = rf"Atrium: ERROR #  53  in Line {location}  ON \d\d-\d\d-\d{{4}} AT \d\d:\d\d:\d\d\r\n"
    assert re.fullmatch(line, log), repr(log)
    assert os.listdir(tmp_path / "node1") == []
