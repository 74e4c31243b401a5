"""The door under each drop-file format a BBS may hand it: a caller on COM1 reaches the theme
menu and leaves, and the BBS gets its file back as it expects it, byte for byte but for the lines
the run changes."""
import os
import re
import shutil
import subprocess
from dataclasses import dataclass, field

import pytest

from caller import Caller, make_game_dir
from conftest import QUICK_PAUSES, ROOT, faked_clock, program

FIXTURES = ROOT / "tests" / "fixtures" / "dropfiles"
# The run starts at 12:50:00 and lasts seconds: no minute passes in the door, so the time left
# goes back as the BBS wrote it, and a caller who logged on at 12:44 has been on for 6 minutes.
CLOCK = faked_clock("@2026-12-22 12:50:00")


@dataclass
class Format:
    name: str  # the drop file as the BBS names it
    fixture: str  # under tests/fixtures/dropfiles, line ends CR LF
    changed: dict = field(default_factory=dict)  # line number -> the text written there
    config: str = ""  # TARNLX.CFG lines after line 4
    asks_colour: bool = False  # the file says nothing of graphics: the caller is asked
    written: bool = True  # False: the BBS's file is never touched


FORMATS = [
    # Line 9 is the minutes on the call so far.
    Format("CALLINFO.BBS", "written-from-format/CALLINFO-remote-com1.BBS", {9: "6"}),
    # The security level and time left are written as BASIC prints numbers.
    Format("DORINFO1.DEF", "format-doc-examples/DORINFO1-synchronet-wiki-example.DEF",
           {11: " 10", 12: " 60"}),
    # Line 16 goes back as the number read; the logon in seconds (line 15) as read.
    Format("SFDOORS.DAT", "written-from-format/SFDOORS-remote-33line.DAT"),
    # Blanks at the line ends go back as the BBS wrote them.
    Format("TRIBBS.SYS", "written-from-format/TRIBBS-remote-18line.SYS", asks_colour=True),
    # Logged on at 12:44 with 45 minutes; TARNLX.CFG gives the port (1) and node (2).
    Format("GTUSER.BBS", "written-from-format/GTUSER-remote.BBS", config="1\r\n2\r\n",
           written=False),
]


@pytest.mark.parametrize("fmt", FORMATS, ids=lambda f: f.name)
def test_the_bbs_gets_its_file_back_after_a_call(tmp_path, fmt):
    game = make_game_dir(tmp_path / "door")
    node = tmp_path / "node1"
    node.mkdir()
    drop = node / fmt.name
    shutil.copy(FIXTURES / fmt.fixture, drop)
    config = game / "TARNLX.CFG"
    config.write_bytes(f"{drop}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n{fmt.config}".encode())
    before = drop.stat()
    c = Caller(game, config, wrap=CLOCK).start()
    try:
        if fmt.asks_colour:
            c.wait_for("Type Y to switch to COLOR")
            c.send("Y")
        c.leave_at_menu()
    finally:
        c.close()
    lines = (FIXTURES / fmt.fixture).read_bytes().split(b"\r\n")
    for number, text in fmt.changed.items():
        lines[number - 1] = text.encode("cp437")
    assert drop.read_bytes() == b"\r\n".join(lines)
    assert os.listdir(node) == [fmt.name]
    assert not (game / "ATRIUM.ERR").exists()
    if not fmt.written:
        after = drop.stat()
        assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)


@pytest.mark.parametrize("name,location", [("SFDOORS.DAT", 120), ("TRIBBS.SYS", 73),
                                           ("GTUSER.BBS", 45)])
def test_a_missing_drop_file_is_logged_at_its_place(tmp_path, name, location):
    (tmp_path / "node1").mkdir()
    config = tmp_path / "TARNLX.CFG"
    config.write_bytes(f"{tmp_path / 'node1' / name}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n".encode())
    run = subprocess.run([*QUICK_PAUSES, program("door_probe"), str(config)], cwd=tmp_path,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, timeout=20)
    assert run.returncode == 0
    log = (tmp_path / "ATRIUM.ERR").read_bytes().decode("ascii")
    line = rf"Atrium: ERROR #  53  in Line {location}  ON \d\d-\d\d-\d{{4}} AT \d\d:\d\d:\d\d\r\n"
    assert re.fullmatch(line, log), repr(log)
    assert os.listdir(tmp_path / "node1") == []


# A host that writes more lines than the format has (this one 55, its line ends mixed) gets every
# one back in its place, those past line 52 too.
def test_every_line_of_a_long_door_sys_goes_back(tmp_path):
    game = make_game_dir(tmp_path / "door")
    node = tmp_path / "node1"
    node.mkdir()
    sample = (FIXTURES / "DOOR.SYS" / "space-ace-55line-mixed-eol.SYS").read_bytes()
    assert sample.startswith(b"COM0:\n")
    wrote = b"COM1:" + sample[len(b"COM0:"):]  # on the caller's line rather than the console
    drop = node / "DOOR.SYS"
    drop.write_bytes(wrote)
    config = game / "TARNLX.CFG"
    config.write_bytes(f"{drop}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n".encode())
    c = Caller(game, config, wrap=CLOCK).start()
    try:
        c.leave_at_menu()
    finally:
        c.close()
    back = drop.read_bytes()
    assert back.endswith(b"\r\n")
    back = back[:-2].split(b"\r\n")
    lines = re.split(rb"\r\n|\r|\n", wrote)[:-1]
    assert len(lines) == 55 and len(back) == 55
    # A run of seconds changes no line: each comes back as the BBS wrote it, ended by CR LF.
    assert back == lines
