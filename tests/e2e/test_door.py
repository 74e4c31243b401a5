"""The door run end to end: a caller on a COM port (a pty the test holds) or on stdin/stdout,
the terminal query, one field, carrier loss, line noise, and the drop file written back."""
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pexpect
import pytest

from caller import QUERY, REPLY, ComCaller
from conftest import QUICK, QUICK_PAUSES, faked_clock, program, program_for_anyone

# A DOOR.SYS as a BBS writes it; the lines the door must read or keep are set here.
DROP_LINES = [
    "COM1:", "38400", "8", "1", "57600", "Y", "Y", "Y", "Y", "Ada Lovelace",
    "London", "123-456-7890", "123-456-7890", "NOPE", "30", "2", "12/22/26", "2700", "45",
    "GR", "25", "N", "1,2,3,4,5,6,7", "1", "01/01/99", "6", "Z", "0", "0", "0",
    "999999", "01/02/80", "X:\\MAIN\\", "X:\\GEN\\", "ada", "caller6", "00:05", "Y", "Y",
    "Y", "7", "256", "07/07/90", "01:29", "01:29", "9999", "0", "0", "0", "None", "0", "0",
]
assert len(DROP_LINES) == 52


class Bbs:
    """A node directory with its drop file, and the door's own directory with its config."""

    def __init__(self, root, eol="\r\n", drop=True, node="node1", door="door", port="COM1:",
                 drop_name="DOOR.SYS"):
        self.node = root / node
        self.door = root / door
        self.port = port
        self.node.mkdir(parents=True)
        self.door.mkdir(parents=True)
        self.drop = self.node / drop_name
        self.config = self.door / "TARNLX.CFG"
        self.config.write_bytes(f"{self.drop}\r\nTarn Test BBS\r\nTHEMES\r\nunused\r\n".encode())
        if drop:
            lines = [port] + DROP_LINES[1:]
            self.drop.write_bytes("".join(line + eol for line in lines).encode())
            self.inode = self.drop.stat().st_ino

    def assert_rewritten(self):
        # Written whole beside the old file and renamed over it: a new inode, nothing left over.
        assert sorted(os.listdir(self.node)) == ["DOOR.SYS"]
        assert self.drop.stat().st_ino != self.inode, "DOOR.SYS was not written back"
        data = self.drop.read_bytes()
        assert data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b"")
        lines = data.decode("cp437").split("\r\n")[:-1]
        assert len(lines) == 52
        assert lines[0] == self.port and lines[9] == "Ada Lovelace"
        assert 43 <= int(lines[18]) <= 45, lines[18]


@pytest.fixture
def caller():
    made = []

    def start(bbs, answer=True, wrap=()):
        c = ComCaller([program("door_probe"), str(bbs.config)], bbs.door, answer, wrap).start()
        made.append(c)
        return c

    yield start
    for c in made:
        c.close()


@pytest.mark.parametrize("answer", [True, False], ids=["ansi", "plain"])
def test_field_and_goodbye(tmp_path, caller, answer):
    bbs = Bbs(tmp_path)
    # A plain terminal sits through the query's two waits, on the quick clock.
    c = caller(bbs, answer, wrap=() if answer else QUICK_PAUSES)
    # Positioned on rows 2, 4 and 6 for ANSI; a plain terminal gets one line after another.
    greeting, prompt, echo = (1, 3, 5) if answer else (0, 1, 2)
    c.wait_for("Welcome, Ada!", row=greeting)
    c.wait_for("Your word: ", row=prompt)
    c.send(b"hello\r")
    c.wait_for("You typed: hello", row=echo)
    c.wait_for("Thank you for using Lexigrid")
    c.wait_for("Please wait while Tarn Test BBS reloads.")
    assert c.wait_exit() == 0
    raw = bytes(c.raw)
    after_query = raw[raw.rindex(QUERY) + len(QUERY):]
    if answer:
        assert raw.count(QUERY) == 1, "an answered query is not asked again"
        assert b"\x1b[2;1f" in after_query and b"\x1b[1;37;40m" in after_query
    else:
        assert raw.count(QUERY) == 2
        assert b"\x1b" not in after_query, after_query
        assert b"\x0c" in after_query
    assert c.row(prompt).rstrip().endswith("Your word: hello"), "the field echoes what was typed"
    bbs.assert_rewritten()


def test_carrier_lost_at_prompt(tmp_path, caller):
    bbs = Bbs(tmp_path, eol="\n")
    c = caller(bbs)
    c.wait_for("Your word: ", row=3)
    c.hang_up()
    assert c.wait_exit(timeout=10) == 0
    bbs.assert_rewritten()  # CR LF where the BBS wrote LF: the door wrote it


def test_missing_drop_file(tmp_path):
    bbs = Bbs(tmp_path, drop=False)
    before = sorted(os.listdir(bbs.node))
    run = subprocess.run([*QUICK_PAUSES, program("door_probe"), str(bbs.config)], cwd=bbs.door,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, timeout=20)
    assert run.returncode == 0
    log = (bbs.door / "ATRIUM.ERR").read_bytes().decode("ascii")
    line = r"Atrium: ERROR #  53  in Line 30  ON \d\d-\d\d-\d{4} AT \d\d:\d\d:\d\d\r\n"
    assert re.fullmatch(line, log), repr(log)
    assert sorted(os.listdir(bbs.node)) == before


@pytest.mark.parametrize("with_cr", [True, False], ids=["any-bytes", "no-cr"])
def test_line_noise_at_prompt(tmp_path, caller, with_cr):
    bbs = Bbs(tmp_path)
    c = caller(bbs)
    c.wait_for("Your word: ", row=3)
    noise = random.Random(1992)
    for _ in range(6):
        burst = bytes(noise.randrange(256) for _ in range(600))
        c.send(burst if with_cr else burst.replace(b"\r", b""))
        for _ in range(3):
            c.pump()
    for _ in range(3):
        if c.proc.poll() is None:
            c.send(b"\r")
        c.pump(0.3)
    assert c.wait_exit() == 0
    assert c.proc.stderr.read() == b""
    # What the field showed is what the door took.
    shown = c.row(3).rstrip().removeprefix("Your word: ")
    assert c.row(5).rstrip() == "You typed: " + shown
    if not with_cr:
        assert len(shown) > 20, "the field kept none of the noise"
    bbs.assert_rewritten()


# Several hosts write COM0: for a network caller; with /FD the caller is on stdio all the same.
@pytest.mark.parametrize("port", ["COM1:", "COM0:"])
def test_caller_on_stdio(tmp_path, terminal, port):
    bbs = Bbs(tmp_path, port=port)
    t = terminal([program("door_probe"), str(bbs.config), "/FD"], cwd=str(bbs.door),
                 encoding="cp437")
    end = time.monotonic() + 15
    while QUERY not in t.raw and time.monotonic() < end:
        t.pump()
    assert QUERY in t.raw, "no terminal query on stdout"
    t.send(REPLY)
    t.wait_for("Welcome, Ada!", row=1, timeout=15)
    t.wait_for("Your word: ", row=3, timeout=15)
    t.send("lexigrid\r")
    t.wait_for("You typed: lexigrid", row=5, timeout=15)
    assert t.row(3).rstrip().endswith("Your word: lexigrid")
    t.wait_for("Thank you for using Lexigrid", timeout=15)
    t.child.expect(pexpect.EOF, timeout=15)
    t.child.close()
    assert t.child.exitstatus == 0
    assert b"\x1b[2;1f" in t.raw, "an answered query gives positioned output"
    bbs.assert_rewritten()


def test_idle_caller_times_out(tmp_path, caller):
    # The clock runs sixty times fast, so five idle minutes pass in about five seconds.
    bbs = Bbs(tmp_path)
    c = caller(bbs, wrap=faked_clock("+0 x60"))
    c.wait_for("Your word: ", row=3)
    c.wait_for("Keyboard timeout after 5.0 minutes . . .", timeout=40)
    c.wait_for("Thank you for using Lexigrid")
    assert c.wait_exit(timeout=30) == 0
    assert bbs.drop.stat().st_ino != bbs.inode, "DOOR.SYS was not written back"


# A path is no option: a door under /usr/local/ is no local game, one under /srv/fdoors/ does
# not talk to stdio, and a drop-file path longer than DOS's 79 characters is found.
@pytest.mark.parametrize("door, node", [
    ("usr/local/bbs/door", "node1"),
    ("srv/fdoors/tarnlx", "node1"),
    ("door", "n" * 40),
])
def test_paths_are_no_options(tmp_path, caller, door, node):
    if node != "node1":
        node = node[:83 - len(str(tmp_path / "DOOR.SYS")) - 1]
    bbs = Bbs(tmp_path, door=door, node=node)
    if node != "node1":
        assert len(str(bbs.drop)) == 83, bbs.drop
    c = caller(bbs)
    c.wait_for("Welcome, Ada!", row=1)
    c.wait_for("Your word: ", row=3)
    c.send(b"path\r")
    c.wait_for("You typed: path", row=5)
    c.wait_for("Please wait while Tarn Test BBS reloads.")
    assert c.wait_exit() == 0
    assert not (bbs.door / "ATRIUM.ERR").exists()
    bbs.assert_rewritten()


# With /FD and no stdin the door must not take a descriptor of its own (the wake-up pipe) for
# the caller: the driver does not answer, and the run ends at once instead of after five minutes.
def test_stdin_closed(tmp_path):
    bbs = Bbs(tmp_path)
    started = time.monotonic()
    run = subprocess.run(["sh", "-c", 'exec "$0" "$@" <&-', *QUICK_PAUSES, program("door_probe"),
                          str(bbs.config), "/FD"], cwd=bbs.door, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    assert run.returncode == 0, run.stderr
    assert (time.monotonic() - started) * QUICK < 30, "30 seconds of the door's clock"
    assert b"\x1b[6n" not in run.stdout
    bbs.assert_rewritten()


# A host may hang up before the door has got going. The wrapper leaves SIGHUP pending and blocked
# when it starts the door, as if it had come before the door's handler existed: the door must
# still take it as the caller gone, write the drop file back and end normally.
EARLY_HANGUP = ("import os, signal, sys; "
                "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGHUP}); "
                "os.kill(os.getpid(), signal.SIGHUP); os.execv(sys.argv[1], sys.argv[1:])")


def test_hangup_before_the_handler(tmp_path, terminal):
    bbs = Bbs(tmp_path)
    t = terminal([sys.executable, "-c", EARLY_HANGUP, program("door_probe"), str(bbs.config),
                  "/FD"], cwd=str(bbs.door), encoding="cp437")
    t.child.expect(pexpect.EOF, timeout=20)
    t.child.close()
    assert t.child.exitstatus == 0 and t.child.signalstatus is None
    assert b"Your word" not in t.raw
    bbs.assert_rewritten()


def _as_nobody():
    os.setgid(65534)
    os.setuid(65534)


# Where ATRIUM.ERR cannot be written the same line goes to standard error, the BBS's log, after
# the report of the error that ended the run (which, with no sysop's screen, comes before the
# pauses).
@pytest.mark.parametrize("place", ["read-only", "full"])
def test_error_line_on_stderr(place):
    with tempfile.TemporaryDirectory(dir="/tmp") as root:
        os.chmod(root, 0o755)
        bbs = Bbs(pathlib.Path(root), drop=False)
        setup, probe = None, program("door_probe")
        if place == "read-only":
            os.chmod(bbs.door, 0o555)
            if os.geteuid() == 0:  # root writes anywhere: the door runs as nobody
                setup, probe = _as_nobody, program_for_anyone("door_probe")
        else:
            (bbs.door / "ATRIUM.ERR").symlink_to("/dev/full")
        run = subprocess.run([*QUICK_PAUSES, probe, str(bbs.config)],
                             cwd=bbs.door, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, timeout=20, preexec_fn=setup)
        assert run.returncode == 0
        line = r"Atrium: ERROR #  53  in Line 30  ON \d\d-\d\d-\d{4} AT \d\d:\d\d:\d\d\n"
        report = re.escape(f"tarnlx: {bbs.drop}: file not found (error 53)\n")
        assert re.fullmatch(report + line, run.stderr.decode("ascii")), run.stderr
        if place == "read-only":
            assert not (bbs.door / "ATRIUM.ERR").exists()


# A drop file of a format the door does not read yet: the sysop is told which file, the error is
# logged, and the BBS's file stays as it was.
@pytest.mark.parametrize("name", ["chain.txt", "xtrn.dat"])
def test_unknown_drop_file(request, terminal, name):
    # A short path, so the screen shows it on one row whatever the tester's name (tmp_path holds it).
    root = pathlib.Path(tempfile.mkdtemp(prefix="tarnlx-", dir="/tmp"))
    request.addfinalizer(lambda: shutil.rmtree(root, ignore_errors=True))
    bbs = Bbs(root, drop=False, drop_name=name)
    bbs.drop.write_bytes(b"1\nada\nAda Lovelace\n")
    before = bbs.drop.stat()
    t = terminal([*QUICK_PAUSES, program("door_probe"), str(bbs.config)], cwd=str(bbs.door))
    t.wait_for("You must specify the path to one of the following:")
    t.wait_for("The drop file named is none of them:")
    t.wait_for(str(bbs.drop))
    t.child.expect(pexpect.EOF, timeout=15)
    t.child.close()
    assert t.child.exitstatus == 0
    log = (bbs.door / "ATRIUM.ERR").read_bytes().decode("ascii")
    line = r"Atrium: ERROR #  64  in Line 8  ON \d\d-\d\d-\d{4} AT \d\d:\d\d:\d\d\r\n"
    assert re.fullmatch(line, log), repr(log)
    after = bbs.drop.stat()
    assert bbs.drop.read_bytes() == b"1\nada\nAda Lovelace\n"
    assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)
    assert sorted(os.listdir(bbs.node)) == [name]
