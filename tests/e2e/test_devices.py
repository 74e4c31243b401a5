"""Files that are no files: each kind of file the door reads, put in its place as a link to a
device that never ends, a FIFO nobody writes, a link to /dev/urandom, or a regular file larger
than such a file can be. The door reads none of them: the run ends at once with the error on
standard error and in ATRIUM.ERR, and its memory stays small."""
import os
import pathlib
import re
import time

import pytest

from caller import Caller, make_game_dir, make_node

LIMIT_KIB = {"drop file": 64, "configuration": 256, "score list": 64, "screen": 512, "theme": 1024}
MOST_RSS_KIB = 256 * 1024  # a door that reads a device grows past this within a second


def put(path, what, kind):
    """Puts the hostile file at path."""
    if path.exists() or path.is_symlink():
        path.unlink()
    if what == "zero":
        path.symlink_to("/dev/zero")
    elif what == "fifo":
        os.mkfifo(path)
    elif what == "urandom":
        path.symlink_to("/dev/urandom")
    else:
        path.write_bytes(b"\r\n" * (LIMIT_KIB[kind] * 512 + 1))


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_to_its_end(c, timeout=30):
    """Waits for the door to end, killing it should it read on and on."""
    end = time.monotonic() + timeout
    while c.proc.poll() is None and time.monotonic() < end:
        c.pump()
        if c.proc.poll() is None and rss_kib(c.proc.pid) > MOST_RSS_KIB:
            c.proc.kill()
            raise AssertionError("the door read on and on")
        if "Press (ENTER) to Continue" in c.row(22):
            c.send("\r")  # past the intro to the theme menu, which reads the theme names
    assert c.proc.poll() is not None, "the door is still running:\n" + c.dump()
    return c.proc.returncode


@pytest.mark.parametrize("what", ["zero", "fifo", "urandom", "large"])
@pytest.mark.parametrize("kind", list(LIMIT_KIB))
def test_a_file_that_is_no_file_ends_the_run_with_its_error(tmp_path, kind, what):
    game = make_game_dir(tmp_path / "door")
    config = game / "TARNLX.CFG"
    drop = make_node(tmp_path / "node1", config, "ADA LOVELACE")
    target = {"drop file": drop, "configuration": config, "score list": game / "tarnlx.BUL",
              "screen": game / "LXINT.ANS", "theme": game / "LIB1.DAT"}[kind]
    put(target, what, kind)
    if kind == "configuration" and what == "zero":
        config = target = pathlib.Path("/dev/zero")  # a path the sysop gives may be a device
    c = Caller(game, config).start()
    try:
        assert run_to_its_end(c) == 0
        stderr = c.proc.stderr.read().decode("cp437")
    finally:
        c.close()
    reason = "not a regular file" if what != "large" else (
        "larger than " + ("1 MiB" if LIMIT_KIB[kind] == 1024 else f"{LIMIT_KIB[kind]} KiB"))
    # The file as the door names it: a path from TARNLX.CFG or the command line, else its name.
    shown = target.name if target.parent == game and kind != "configuration" else str(target)
    assert re.search(rf"^tarnlx: (.*/)?{re.escape(shown)}: {reason} \(error 57\)$", stderr,
                     re.MULTILINE | re.IGNORECASE), stderr
    log = (game / "ATRIUM.ERR").read_bytes().decode("ascii")
    assert re.fullmatch(r"Atrium: ERROR #  57  in Line +\d+  ON [-\d]+ AT [:\d]+\r\n", log), log
    # Nothing was taken for broken and replaced: the FIFO, the link, the file are as they were.
    if target == pathlib.Path("/dev/zero"):
        pass
    elif what in ("zero", "urandom"):
        assert os.readlink(target) == f"/dev/{what}"
    elif what == "fifo":
        assert target.is_fifo()
    else:
        assert target.stat().st_size == LIMIT_KIB[kind] * 1024 + 2
