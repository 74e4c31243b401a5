"""Two nodes of one BBS that run as different users of one group, set up the way the README tells
the sysop: a set-group-ID door directory and a umask of 002. Each node makes and replaces the
files of the other (the error log, the score list, its bulletins and lock), and every one of
them stays usable by both."""
import os
import pathlib
import shutil
import stat
import tempfile

import pytest

from caller import RIGHT, Caller, make_game_dir, make_node, read_list

GROUP = 4242  # the BBS's group; the node users have groups of their own besides
USERS = (65534, 65533)
SHARED = ["ATRIUM.ERR", "tarnlx.BUL", "tarnlx.BLT", "tarnlxG.BLT", "tarnlx.LCK"]

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="needs root to run two node users")


def as_node(uid):
    return ("sh", "-c", f'chown {uid} "$TARNLX_COM1" && umask 002 && exec setpriv --reuid={uid} '
            f'--regid={uid} --groups={GROUP} "$@"', "node")


@pytest.fixture
def bbs():
    root = pathlib.Path(tempfile.mkdtemp(prefix="tarnlx-users-"))
    root.chmod(0o755)
    yield root
    shutil.rmtree(root)


def visit(c):
    """Theme 5, whose word file is gone (a line in ATRIUM.ERR), then one right answer of theme 2."""
    c.start()
    c.to_theme_menu()
    c.send("5\r")
    c.wait_for("Sorry, that theme is not available.", row=18)
    c.wait_for("Select Theme 1-24 >", row=19)
    c.send("2\r")
    c.wait_word(1)
    assert c.answer_right() == RIGHT, c.dump()
    c.wait_word(2)
    total = c.run_total()
    c.send("Q")
    c.wait_for("Play Again (Y or N) ? ", row=21)
    c.send("N")
    c.wait_for("Would you like to see the Top Ten List? [Y/n] >", row=10)
    c.send("N")
    assert c.wait_exit() == 0
    return total


def test_nodes_of_two_users_keep_the_shared_files_usable(bbs):
    game = make_game_dir(bbs / "game")
    (game / "LIB1.005").unlink()
    os.chown(game, 0, GROUP)
    game.chmod(0o2775)
    totals = []
    for n, uid in enumerate(USERS, 1):
        node = bbs / f"node{n}"
        make_node(node, node / "TARNLX.CFG", f"NODE {n} CALLER")
        for path in (node, *node.iterdir()):
            os.chown(path, uid, uid)
        c = Caller(game, node / "TARNLX.CFG", wrap=as_node(uid))
        try:
            totals.append(visit(c))
            assert b"Atrium" not in c.proc.stderr.read(), "a log line missed ATRIUM.ERR"
        finally:
            c.close()

    log = (game / "ATRIUM.ERR").read_bytes().decode("cp437").split("\r\n")
    assert len(log) == 3 and all("LIB1.005" in line for line in log[:2]), log
    _, entries = read_list(game)
    assert sorted(entries[:2]) == sorted(zip(totals, ["Node 1 Caller", "Node 2 Caller"])), entries
    for name in SHARED:
        st = (game / name).stat()
        assert (st.st_gid, stat.S_IMODE(st.st_mode)) == (GROUP, 0o664), (name, oct(st.st_mode))
    # The first node made the files, the second replaced the list and the bulletins.
    assert (game / "ATRIUM.ERR").stat().st_uid == USERS[0]
    assert (game / "tarnlx.BUL").stat().st_uid == USERS[1]
