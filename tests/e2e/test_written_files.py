"""The files a Lexigrid run writes, left the ways BBSes and sysops leave them: a drop file behind a
symbolic link or in a directory the door may not add files to, a score list gone or unreadable
when the run needs it, a reset between runs. The door runs as a node's own user (nobody when the
tests run as root, who may write anything)."""
import os
import pathlib
import re
import shutil
import subprocess
import tempfile

import pytest

from caller import AS_NODE_USER, NODE_UID, RIGHT, Caller, drop_lines, make_game_dir, read_list
from conftest import gone_pid, program, temporary_name

NAME = "ADA LOVELACE"
ERROR_LINE = r"Atrium: ERROR #  {code}  in Line {location}  ON \d\d-\d\d-\d{{4}} AT \d\d:\d\d:\d\d\r\n"


@pytest.fixture
def bbs():
    """A directory the node user may reach, removed afterwards."""
    root = pathlib.Path(tempfile.mkdtemp(prefix="tarnlx-bbs-"))
    root.chmod(0o755)
    yield root
    for path in [root, *root.rglob("*")]:
        if path.is_dir() and not path.is_symlink():
            path.chmod(0o755)
    shutil.rmtree(root)


def give_to_node(*paths):
    for path in paths:
        os.chown(path, NODE_UID, -1, follow_symlinks=False)


def write_drop(path):
    """DOOR.SYS with LF line ends: the door's CR LF shows that it wrote the file."""
    path.write_bytes("".join(line + "\n" for line in drop_lines(NAME)).encode())
    give_to_node(path)


def start(game, drop):
    (game / "TARNLX.CFG").write_bytes(f"{drop}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n".encode())
    give_to_node(game, *game.iterdir())
    c = Caller(game, game / "TARNLX.CFG")
    c.argv = [*AS_NODE_USER, *c.argv]
    return c.start()


def assert_time_charged(path):
    data = path.read_bytes()
    assert b"\n" not in data.replace(b"\r\n", b""), "the drop file was not written back"
    lines = data.decode("cp437").split("\r\n")[:-1]
    assert len(lines) == 52 and lines[9] == NAME
    assert 58 <= int(lines[18]) <= 60, lines[18]


def drop_behind_a_link(root):
    """The BBS keeps DOOR.SYS in its own data directory and links it into the node's."""
    (root / "data").mkdir()
    (root / "node").mkdir()
    write_drop(root / "data" / "DOOR.SYS")
    (root / "node" / "DOOR.SYS").symlink_to("../data/DOOR.SYS")
    (root / "data" / temporary_name("DOOR.SYS", gone_pid(), 1)).write_bytes(b"half")  # a killed run's
    give_to_node(root / "data", root / "node", root / "node" / "DOOR.SYS")
    return root / "node" / "DOOR.SYS", root / "data" / "DOOR.SYS"


def drop_in_a_read_only_directory(root):
    (root / "node").mkdir()
    write_drop(root / "node" / "DOOR.SYS")
    give_to_node(root / "node")
    (root / "node").chmod(0o555)
    return root / "node" / "DOOR.SYS", root / "node" / "DOOR.SYS"


@pytest.mark.parametrize("place", [drop_behind_a_link, drop_in_a_read_only_directory],
                         ids=["symlink", "read-only-directory"])
def test_the_drop_file_is_written_where_the_bbs_reads_it(bbs, place):
    given, real = place(bbs)
    inode = real.stat().st_ino
    c = start(make_game_dir(bbs / "game"), given)
    try:
        c.leave_at_menu()
    finally:
        c.close()
    assert_time_charged(real)
    assert given.is_symlink() == (given != real), "the link stays a link"
    assert sorted(os.listdir(real.parent)) == ["DOOR.SYS"]
    if given == real:
        assert real.stat().st_ino == inode, "rewritten in place"
    assert not (bbs / "game" / "ATRIUM.ERR").exists()


def test_a_list_deleted_before_the_end_keeps_the_points(bbs):
    # Another node's S deletes a list shorter than 10 bytes; or the sysop removes it.
    game = make_game_dir(bbs / "game")
    drop, _ = drop_in_a_read_only_directory(bbs)
    c = start(game, drop)
    try:
        c.to_theme_menu()
        c.send("2\r")
        c.wait_word(1)
        assert c.answer_right() == RIGHT, c.dump()
        c.wait_word(2)
        total = c.run_total()
        c.send("Q")
        c.wait_for("Play Again (Y or N) ? ", row=21)
        (game / "tarnlx.BUL").unlink()
        c.send("N")
        c.wait_for("Would you like to see the Top Ten List? [Y/n] >", row=10)
        c.send("N")
        assert c.wait_exit() == 0
    finally:
        c.close()
    assert not (game / "ATRIUM.ERR").exists()
    _, entries = read_list(game)
    assert entries[0] == (total, "Ada Lovelace") and total > 0, entries
    assert_time_charged(drop)


def spoil_with_a_directory(game):
    (game / "tarnlx.BUL").mkdir()
    (game / "tarnlx.BUL" / "scores").write_bytes(b"kept")
    return 75


def spoil_with_mode_000(game):
    # A list the node user may not read (the mode of another user's file, or its own made so).
    (game / "tarnlx.BUL").write_bytes(b"tarnlx.BLT\r\n" + b" 500 ,Old Caller\r\n" * 10)
    (game / "tarnlx.BUL").chmod(0)
    return 70


@pytest.mark.parametrize("spoil", [spoil_with_a_directory, spoil_with_mode_000],
                         ids=["directory", "mode-000"])
def test_an_unreadable_list_is_left_and_the_run_reports_it(bbs, spoil):
    game = make_game_dir(bbs / "game")
    drop, _ = drop_behind_a_link(bbs)
    before = drop.read_bytes()
    code = spoil(game)
    c = start(game, drop)
    try:
        assert c.wait_exit() == 0
    finally:
        c.close()
    log = (game / "ATRIUM.ERR").read_bytes().decode("ascii")
    assert re.fullmatch(ERROR_LINE.format(code=code, location=100), log), repr(log)
    if code == 75:
        assert os.listdir(game / "tarnlx.BUL") == ["scores"]
    else:
        assert (game / "tarnlx.BUL").stat().st_mode & 0o777 == 0
        (game / "tarnlx.BUL").chmod(0o644)
        assert read_list(game)[1] == [(500, "Old Caller")] * 10
    assert drop.read_bytes() == before, "the error trap leaves the drop file alone"


def test_a_reset_between_runs_keeps_the_bulletin_names(bbs):
    game = make_game_dir(bbs / "game")
    drop, _ = drop_behind_a_link(bbs)
    for run in ("first", "after the reset"):
        c = start(game, drop)
        try:
            c.leave_at_menu()
        finally:
            c.close()
        bulletins = sorted(n for n in os.listdir(game) if n.lower().endswith(".blt"))
        assert bulletins == ["tarnlx.BLT", "tarnlxG.BLT"], (run, bulletins)
        assert b"Top Ten Scores" in (game / "tarnlx.BLT").read_bytes()
        # The sysop resets as root (or as whoever runs it): the nodes keep their list.
        done = subprocess.run([program("tarnlx"), "RESET"], cwd=game, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=20)
        assert done.returncode == 0 and done.stderr == b"", done.stderr
        # The BBS is never without its bulletins: the reset writes them, under their names.
        bulletins = sorted(n for n in os.listdir(game) if n.lower().endswith(".blt"))
        assert bulletins == ["tarnlx.BLT", "tarnlxG.BLT"], ("reset", bulletins)
        assert b"NO NAME" in (game / "tarnlx.BLT").read_bytes()
        assert (game / "tarnlx.BUL").stat().st_uid == NODE_UID
