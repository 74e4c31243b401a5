"""Shared helpers for the end-to-end tests: the real programs on pseudo-terminals, read back
through a pyte screen."""
import os
import pathlib
import re
import shutil
import socket
import stat
import subprocess
import tempfile

import pexpect
import pyte
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("TARNLX_BUILD", ROOT / "build")).resolve()


def pytest_addoption(parser):
    parser.addoption("--part", metavar="K/N",
                     help="run only the K-th of N parts of the cases: every N-th case from the "
                          "K-th on (CTest runs a slow file's parts in parallel)")


def pytest_collection_modifyitems(config, items):
    part = config.getoption("--part")
    if not part:
        return
    k, n = (int(x) for x in part.split("/"))
    assert 1 <= k <= n <= len(items), f"--part {part} of {len(items)} cases"
    config.hook.pytest_deselected(items=[t for i, t in enumerate(items) if i % n != k - 1])
    items[:] = [t for i, t in enumerate(items) if i % n == k - 1]


class Terminal:
    """A program on a pty of 80 x 25, as a terminal shows it. before_exec runs in the child on
    its pty just before the program starts (an exception there is raised from here)."""

    def __init__(self, argv, env=None, cwd=None, encoding="utf-8", before_exec=None):
        full_env = dict(os.environ, TERM="xterm", LANG="C.UTF-8")
        full_env.update(env or {})
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.encoding = encoding
        self.raw = bytearray()  # every byte received, for what pyte does not keep (blink)
        # pexpect makes the program lead the pty's session, as a host that makes a terminal for a
        # door does; a sysop's shell stands between here, as on a sysop's own terminal.
        self.child = pexpect.spawn(program("sysop_shell"), list(argv), env=full_env, cwd=cwd,
                                   dimensions=(25, 80), preexec_fn=before_exec)

    def pump(self, timeout=0.2):
        """Feeds whatever the program sent into the screen."""
        try:
            data = self.child.read_nonblocking(65536, timeout=timeout)
        except (pexpect.TIMEOUT, pexpect.EOF):
            return False
        self.raw += data
        if self.encoding == "utf-8":
            self.stream.feed(data)
        else:
            self.stream.feed(data.decode(self.encoding).encode("utf-8"))
        return True

    def row(self, n):
        return self.screen.display[n]

    def wait_for(self, text, row=None, timeout=15.0):
        """Pumps output until text shows (on the given row, or anywhere)."""
        import time
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            rows = [self.row(row)] if row is not None else self.screen.display
            if any(text in r for r in rows):
                return True
            self.pump()
        raise AssertionError(f"{text!r} never showed; screen:\n" + "\n".join(self.screen.display))

    def send(self, data):
        self.child.send(data)

    def close(self):
        if self.child.isalive():
            self.child.terminate(force=True)


@pytest.fixture
def terminal():
    made = []

    def start(*args, **kwargs):
        t = Terminal(*args, **kwargs)
        made.append(t)
        return t

    yield start
    for t in made:
        t.close()


def program(name):
    path = BUILD / name
    if not path.exists():
        pytest.fail(f"{path} is not built")
    return str(path)


def open_to_all(path):
    """Whether every user may reach the file: it and each directory above it open to others."""
    return all(p.stat().st_mode & stat.S_IXOTH for p in [path, *path.parents])


_COPIES = {}


def program_for_anyone(name):
    """The built program where another user can run it: in the build itself when every user may
    reach it there, else a copy in a directory open to all (a checkout in a home of mode 0700)."""
    path = pathlib.Path(program(name))
    if open_to_all(path):
        return str(path)
    if name not in _COPIES:
        where = pathlib.Path(tempfile.mkdtemp(prefix=f"tarnlx-{name}-"))
        where.chmod(0o755)
        shutil.copy2(path, where / name)
        _COPIES[name] = where / name
    return str(_COPIES[name])


def pytest_sessionfinish(session):
    for copy in _COPIES.values():
        shutil.rmtree(copy.parent, ignore_errors=True)


@pytest.fixture
def sysop():
    """Starts the door on a sysop's terminal beside a caller on COM1 (SysopRun, caller.py)."""
    from caller import SysopRun  # caller.py itself imports this file
    made = []

    def start(*args, **kwargs):
        run = SysopRun(*args, **kwargs)
        made.append(run)
        return run

    yield start
    for run in made:
        run.close()


def faked_clock(clock):
    """A command prefix that runs a program under libfaketime with FAKETIME=clock (libfaketime's
    forms: "@2026-12-22 12:50:00" starts the clock there, "+0 x60" runs it 60 times as fast).
    env execs the program, so a program that is killed leaves nothing behind; the faketime
    wrapper would leave its semaphore, and a later wrapper of the same pid would fail."""
    return ("env", "LD_PRELOAD=/usr/$LIB/faketime/libfaketime.so.1", f"FAKETIME={clock}")


# The door's own pauses (an error screen's seconds, "Error reading System File!!", a drop file of
# no known format, an unanswered terminal query) pass this many times as fast under QUICK_PAUSES:
# for the cases that sit through them and check what they leave, not how long they last. Not for
# a caller who must answer the terminal query, whose 2 seconds would pass as fast.
QUICK = 10
QUICK_PAUSES = faked_clock(f"+0 x{QUICK}")


def gone_pid():
    """The process id of a process that has ended: a killed writer's, whose temporary files the
    next run removes."""
    gone = subprocess.Popen(["true"])
    gone.wait()
    return gone.pid


def temporary_name(file, pid, n):
    """The name a writer with this pid on this host and in this PID namespace gives its n-th
    temporary file of file."""
    host = re.sub(r"[^A-Za-z0-9-]", "_", socket.gethostname()) or "_"
    namespace = re.search(r"\[(\d+)\]", os.readlink("/proc/self/ns/pid")).group(1)
    return f"{file}.tmp.{host}.{namespace}.{pid}.{n}"


@pytest.fixture
def started():
    """Keeps each caller a test makes and closes it at the end, however the test ended."""
    made = []

    def keep(c):
        made.append(c)
        return c

    yield keep
    for c in made:
        c.close()
