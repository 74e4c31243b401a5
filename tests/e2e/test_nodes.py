"""Many nodes of one BBS running Lexigrid at once from one game directory: the top-ten list they
share stays whole while they all write it, and ends up with the best of all their scores; no
node's points are lost when the nodes finish at once, whatever the lock file is."""
import fcntl
import os
import pathlib
import re
import shutil
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from caller import AS_NODE_USER, NODE_UID, RIGHT, Caller, make_game_dir, make_node, read_list

NODES = 32
WAIT = 120  # seconds: 32 doors may share two cores
# /proc/locks: a lock held, "<id>: FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> ...", and
# under it each request it blocks, "<id>: -> FLOCK ..." (indented further when blocked behind
# another request), with the same id.
HELD = re.compile(r"^(\d+): FLOCK +\S+ +\S+ +(\d+) +\S+:(\d+) ")
WAITER = re.compile(r"^(\d+): +-> FLOCK ")


def read_whole_list(path):
    """None when the file reads as a whole list, else what was wrong with it."""
    try:
        data = path.read_bytes()
    except FileNotFoundError:
        return "missing"
    lines = data.decode("cp437").split("\r\n")
    if len(lines) != 12 or lines[-1] != "" or lines[0] != "tarnlx.BLT":
        return repr(data)
    if not all(re.fullmatch(r" ?-?\d+ ,.+", line) for line in lines[1:11]):
        return repr(data)
    return None


def play_first_word(c, think):
    """Theme 2, the first word answered right after `think` seconds, then Q: the run total the
    caller was shown."""
    c.start()
    c.to_theme_menu()
    c.send("2\r")
    c.wait_word(1)
    time.sleep(think)  # slower answers score less: the nodes do not all tie
    assert c.answer_right() == RIGHT, c.dump()
    c.wait_word(2)
    total = c.run_total()
    c.send("Q")
    c.wait_for("Play Again (Y or N) ? ", row=21)
    return total


def finish(c):
    c.wait_for("Would you like to see the Top Ten List? [Y/n] >", row=10)
    c.send("N")
    return c.wait_exit()


def test_nodes_share_the_list(tmp_path):
    game = make_game_dir(tmp_path / "game")
    names, callers = [], []
    for n in range(1, NODES + 1):
        node = tmp_path / f"node{n:02d}"
        make_node(node, node / "TARNLX.CFG", f"NODE {n:02d} CALLER")
        names.append(f"Node {n:02d} Caller")
        callers.append(Caller(game, node / "TARNLX.CFG", timeout=WAIT))
    stop = threading.Event()
    damaged, reads = [], [0]

    def watch_list():
        while not stop.is_set():
            problem = read_whole_list(game / "tarnlx.BUL")
            if problem:
                damaged.append(problem)
            reads[0] += 1

    reader = threading.Thread(target=watch_list, daemon=True)
    pool = ThreadPoolExecutor(NODES)
    try:
        thinking = [n % 4 for n in range(NODES)]
        totals = list(pool.map(play_first_word, callers, thinking, timeout=WAIT * 2))
        assert all(t and t > 0 for t in totals), totals

        reader.start()
        for c in callers:  # every node at once, as near as the writes allow
            c.send("N")
        codes = list(pool.map(finish, callers, timeout=WAIT * 2))
        stop.set()
        reader.join(10)
        assert codes == [0] * NODES
        assert reads[0] > 0 and not damaged, f"{len(damaged)} of {reads[0]} reads: {damaged[:3]}"

        _, entries = read_list(game)
        assert [s for s, _ in entries] == sorted(totals, reverse=True)[:10], (entries, totals)
        listed = [name for _, name in entries]
        assert len(set(listed)) == 10, listed
        by_name = dict(zip(names, totals))
        for score, name in entries:
            assert by_name.get(name) == score, (name, score, by_name)
    finally:
        stop.set()
        for c in callers:
            c.abort()
        pool.shutdown(wait=True)
        for c in callers:
            c.close()


def make_callers(tmp_path, game, names, wrap=()):
    """One node per caller name, all playing from the one game directory."""
    callers = []
    for n, name in enumerate(names, 1):
        node = tmp_path / f"node{n:02d}"
        make_node(node, node / "TARNLX.CFG", name)
        callers.append(Caller(game, node / "TARNLX.CFG", timeout=WAIT, wrap=wrap))
    return callers


def lock_waiters(path):
    """How many requests wait for the flock this process holds on path. Only the waiters listed
    under this process's own lock count: an inode number alone also matches files on other file
    systems, whose locks other programs hold and wait for meanwhile."""
    inode, pid = str(os.stat(path).st_ino), str(os.getpid())
    with open("/proc/locks") as locks:
        lines = locks.read().splitlines()
    ours = {m.group(1) for line in lines
            if (m := HELD.match(line)) and m.group(2) == pid and m.group(3) == inode}
    assert len(ours) == 1, f"this process holds the lock on {path} once: {lines}"
    return sum(1 for line in lines if (m := WAITER.match(line)) and m.group(1) in ours)


def answer_n_together(lock, callers):
    """Every caller answers N while the test holds the list's lock, which is let go once all their
    doors wait for it: the nodes then finish as nearly at once as they can."""
    fd = os.open(lock, os.O_RDONLY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        for c in callers:
            c.send("N")
        end = time.monotonic() + WAIT
        while lock_waiters(lock) < len(callers) and time.monotonic() < end:
            callers[0].pump(0.1)
        assert lock_waiters(lock) == len(callers), "the nodes did not wait for the list's lock"
    finally:
        os.close(fd)


def play_then_finish_together(tmp_path, game, names, wrap=()):
    """Every caller plays, then all finish while the test holds the lock: the totals shown."""
    callers = make_callers(tmp_path, game, names, wrap)
    pool = ThreadPoolExecutor(len(callers))
    try:
        totals = list(pool.map(play_first_word, callers, [n % 4 for n in range(len(callers))],
                               timeout=WAIT * 2))
        assert all(t and t > 0 for t in totals), totals
        answer_n_together(game / "tarnlx.LCK", callers)
        assert list(pool.map(finish, callers, timeout=WAIT * 2)) == [0] * len(callers)
        return totals
    finally:
        for c in callers:
            c.abort()
        pool.shutdown(wait=True)
        for c in callers:
            c.close()


def test_one_caller_on_two_nodes_keeps_both_visits(tmp_path):
    game = make_game_dir(tmp_path / "game")
    totals = play_then_finish_together(tmp_path, game, ["ADA LOVELACE"] * 2)
    _, entries = read_list(game)
    assert entries[0] == (sum(totals), "Ada Lovelace"), (entries, totals)
    assert entries[1:] == [(0, "NO NAME")] * 9


@pytest.fixture
def node_user_dir():
    """A directory the node user owns and may reach (a test as root runs the doors as nobody)."""
    root = pathlib.Path(tempfile.mkdtemp(prefix="tarnlx-nodes-"))
    root.chmod(0o755)
    yield root
    shutil.rmtree(root)


# A lock file the nodes may not write: a directory, or a file of root's (mode 0644, as a RESET run
# as root leaves it; when the tests do not run as root, one of our own of mode 0444).
@pytest.mark.parametrize("kind", ["directory", "root-owned file"])
def test_eight_nodes_finish_at_once_on_a_lock_file_they_cannot_write(node_user_dir, kind):
    game = make_game_dir(node_user_dir / "game")
    names = [f"NODE {n} CALLER" for n in range(1, 9)]
    callers_dir = node_user_dir / "nodes"
    # The nodes are made here to be given to the node user; make_callers writes them again in
    # place, which keeps their owner.
    for n in range(1, 9):
        make_node(callers_dir / f"node{n:02d}", callers_dir / f"node{n:02d}" / "TARNLX.CFG",
                  names[n - 1])
    for path in [node_user_dir, *node_user_dir.rglob("*")]:
        os.chown(path, NODE_UID, -1)
    lock = game / "tarnlx.LCK"
    if kind == "directory":
        lock.mkdir()
    else:
        lock.write_bytes(b"")
        lock.chmod(0o644 if os.geteuid() == 0 else 0o444)
    totals = play_then_finish_together(callers_dir, game, names, wrap=AS_NODE_USER)
    _, entries = read_list(game)
    listed = sorted((score, name) for score, name in entries if name != "NO NAME")
    assert listed == sorted(zip(totals, (n.title() for n in names))), (entries, totals)
