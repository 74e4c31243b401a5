"""The door under each drop-file format a BBS may hand it: a caller on COM1 reaches the theme
menu and leaves, and the BBS gets its file back as it expects it, byte for byte but for the lines
the run changes."""
import os
import shutil
from dataclasses import dataclass, field

import pytest

from caller import Caller, make_game_dir
from conftest import ROOT

FIXTURES = ROOT / "tests" / "fixtures" / "dropfiles"
# The run starts at 12:50:00 and lasts seconds: no minute passes in the door, so the time left
# goes back as the BBS wrote it, and a caller who logged on at 12:44 has been on for 6 minutes.
CLOCK = ("faketime", "-f", "@2026-12-22 12:50:00")


@dataclass
class Format:
    name: str  # the drop file as the BBS names it
    fixture: str  # under tests/fixtures/dropfiles, line ends CR LF
    changed: dict = field(default_factory=dict)  # line number -> the text written there


FORMATS = [
    # Line 9 is the minutes on the call so far.
    Format("CALLINFO.BBS", "written-from-format/CALLINFO-remote-com1.BBS", {9: "6"}),
    # The security level and time left are written as BASIC prints numbers.
    Format("DORINFO1.DEF", "format-doc-examples/DORINFO1-synchronet-wiki-example.DEF",
           {11: " 10", 12: " 60"}),
]


@pytest.mark.parametrize("fmt", FORMATS, ids=lambda f: f.name)
def test_the_bbs_gets_its_file_back_after_a_call(tmp_path, fmt):
    game = make_game_dir(tmp_path / "door")
    node = tmp_path / "node1"
    node.mkdir()
    drop = node / fmt.name
    shutil.copy(FIXTURES / fmt.fixture, drop)
    config = game / "TARNLX.CFG"
    config.write_bytes(f"{drop}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n".encode())
    c = Caller(game, config, wrap=CLOCK).start()
    try:
        c.to_theme_menu()
        c.send("E\r")
        c.wait_for("Thank you for using Lexigrid")
        assert c.wait_exit() == 0
    finally:
        c.close()
    lines = (FIXTURES / fmt.fixture).read_bytes().split(b"\r\n")
    for number, text in fmt.changed.items():
        lines[number - 1] = text.encode("cp437")
    assert drop.read_bytes() == b"\r\n".join(lines)
    assert os.listdir(node) == [fmt.name]
    assert not (game / "ATRIUM.ERR").exists()
