"""Lexigrid under PCBoard: a caller on COM1 comes in through PCBOARD.SYS (or USERS.SYS with its
PCBOARD.SYS), with the BBS's PCBOARD.DAT naming its USERS file in DOS form, reaches the theme
menu and leaves; the BBS then finds each record as it wrote it but for the door's fields."""
import re
import shutil
import struct
import time

import pytest

from caller import Caller, make_game_dir
from conftest import QUICK_PAUSES, ROOT

RECORDS = ROOT / "tests" / "fixtures" / "pcboard"
WWIV = ROOT / "tests" / "fixtures" / "dropfiles" / "bbs-written" / "wwiv-5.9" / "pcboard.sys"
USERS_RECORD = 400


def minute_now():
    t = time.localtime()
    return t.tm_hour * 60 + t.tm_min


def make_node(node, pcboard_sys, users_sys=None):
    """The node as PCBoard leaves it. PCBOARD.DAT names the USERS file with backslashes, the way
    the BBS writes its paths, and asks for "X" when the sysop-next flag is blank."""
    node.mkdir()
    shutil.copy(pcboard_sys, node / "PCBOARD.SYS")
    shutil.copy(RECORDS / "USERS", node / "USERS")
    if users_sys:
        shutil.copy(RECORDS / users_sys, node / "USERS.SYS")
    lines = [f"line {n}" for n in range(1, 131)]
    lines[28] = str(node / "USERS").replace("/", "\\")
    lines[77] = "-1"
    (node / "PCBOARD.DAT").write_bytes("".join(line + "\r\n" for line in lines).encode())
    return {name: (node / name).read_bytes() for name in ("PCBOARD.SYS", "USERS", "USERS.SYS")
            if (node / name).exists()}


def int16(data, at):
    return struct.unpack_from("<h", data, at)[0]


def differing(got, want):
    return [i for i in range(max(len(got), len(want)))
            if i >= len(got) or i >= len(want) or got[i] != want[i]]


def assert_only(got, want, changed, what):
    """got is want with bytes changed only at the offsets given, and with the bytes given."""
    expected = bytearray(want)
    for at, data in changed.items():
        expected[at:at + len(data)] = data
    assert got == bytes(expected), f"{what}: bytes differ at {differing(got, bytes(expected))}"


# (drop file, the PCBOARD.SYS put, USERS.SYS fixture, minutes left in PCBOARD.SYS, what the
# door writes at sysop-next, the USERS record's changes, USERS.SYS's changes but the time)
CASES = {
    "pcboard-sys": ("PCBOARD.SYS", RECORDS / "PCBOARD.SYS", None, 45, b"X", 2, {}, {}),
    "wwiv-pcboard-sys": ("PCBOARD.SYS", WWIV, None, 597, b"\0", 3, {}, {}),
    "users-sys-1500-alias": ("USERS.SYS", RECORDS / "PCBOARD.SYS", "USERS-1500-alias.SYS", 45,
                             b"X", 2, {98: b"Y"}, {39: b"\x01"}),
    "users-sys-1500-nul-alias": ("USERS.SYS", RECORDS / "PCBOARD.SYS", "USERS-1500-nulalias.SYS",
                                 45, b"X", 2, {98: b"Y"}, {39: b"\x01", 259: b" " * 26}),
    "users-sys-1400": ("USERS.SYS", RECORDS / "PCBOARD.SYS", "USERS-1400.SYS", 45, b"X", 2,
                       {98: b"Y"}, {39: b"\x01"}),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_a_pcboard_caller_leaves_at_the_theme_menu(tmp_path, case):
    drop_name, pcboard_sys, users_sys, minutes, sysop_next, record, users_changes, sys_changes = case
    node = tmp_path / "node3"
    before = make_node(node, pcboard_sys, users_sys)
    users_inode = (node / "USERS").stat().st_ino
    game = make_game_dir(tmp_path / "game")
    (game / "TARNLX.CFG").write_bytes(f"{node / drop_name}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n"
                                      .encode())
    first_minute, first_clock = minute_now(), time.strftime("%H:%M")
    c = Caller(game, game / "TARNLX.CFG").start()
    try:
        c.leave_at_menu()
    finally:
        c.close()
    last_minute, last_clock = minute_now(), time.strftime("%H:%M")
    assert not (game / "ATRIUM.ERR").exists()
    assert sorted(p.name for p in node.iterdir()) == sorted([*before, "PCBOARD.DAT"])

    # PCBOARD.SYS: the sysop-next flag, the minutes of the call so far and the minutes left.
    got = (node / "PCBOARD.SYS").read_bytes()
    logon = int16(before["PCBOARD.SYS"], 52)
    call_minutes = int16(got, 54)
    assert call_minutes in {(m - logon) % 1440 for m in (first_minute, last_minute)}, call_minutes
    assert int16(got, 109) in (minutes - 1, minutes), int16(got, 109)
    assert_only(got, before["PCBOARD.SYS"],
                {8: sysop_next, 54: got[54:56], 109: got[109:111]}, "PCBOARD.SYS")

    # The USERS file: rewritten in place, the caller's record alone touched.
    assert (node / "USERS").stat().st_ino == users_inode
    at = (record - 1) * USERS_RECORD
    assert_only((node / "USERS").read_bytes(), before["USERS"],
                {at + offset: data for offset, data in users_changes.items()}, "USERS")

    # USERS.SYS: the door-ran byte, the clock time of the call, and what the layout rewrites.
    if users_sys:
        got = (node / "USERS.SYS").read_bytes()
        assert got[134:140] in {f"{t} ".encode() for t in (first_clock, last_clock)}, got[134:140]
        assert_only(got, before["USERS.SYS"], {**sys_changes, 134: got[134:140]}, "USERS.SYS")


# Each spoils the node and gives the error code and location the error log must show.
def cut_users_file(node):
    (node / "USERS").write_bytes((node / "USERS").read_bytes()[:USERS_RECORD])  # no record 2
    return 62, 52


def cut_users_sys(node):
    (node / "USERS.SYS").write_bytes((node / "USERS.SYS").read_bytes()[:270])
    return 62, 53


def cut_pcboard_dat(node):
    lines = (node / "PCBOARD.DAT").read_bytes().split(b"\r\n")
    (node / "PCBOARD.DAT").write_bytes(b"\r\n".join(lines[:100]))
    return 62, 51


def remove_pcboard_sys(node):
    (node / "PCBOARD.SYS").unlink()
    return 53, 50


ERROR_LINE = r"Atrium: ERROR #  {code}  in Line {location}  ON \d\d-\d\d-\d{{4}} AT \d\d:\d\d:\d\d\r\n"


@pytest.mark.parametrize("drop_name, spoil", [("PCBOARD.SYS", cut_users_file),
                                               ("USERS.SYS", cut_users_sys),
                                               ("PCBOARD.SYS", cut_pcboard_dat),
                                               ("PCBOARD.SYS", remove_pcboard_sys)],
                         ids=["users-file-without-the-record", "users-sys-cut-short",
                              "pcboard-dat-of-100-lines", "pcboard-sys-missing"])
def test_a_missing_record_ends_the_run_through_the_error_trap(tmp_path, drop_name, spoil):
    node = tmp_path / "node3"
    make_node(node, RECORDS / "PCBOARD.SYS", "USERS-1500-alias.SYS")
    code, location = spoil(node)
    before = {p.name: p.read_bytes() for p in node.iterdir()}
    game = make_game_dir(tmp_path / "game")
    (game / "TARNLX.CFG").write_bytes(f"{node / drop_name}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n"
                                      .encode())
    c = Caller(game, game / "TARNLX.CFG", wrap=QUICK_PAUSES).start()
    try:
        assert c.wait_exit() == 0
    finally:
        c.close()
    assert "Select Theme" not in c.text()
    log = (game / "ATRIUM.ERR").read_bytes().decode()
    assert re.fullmatch(ERROR_LINE.format(code=code, location=location), log), log
    assert {p.name: p.read_bytes() for p in node.iterdir()} == before, "nothing written back"
