"""The start script and TARNLX.CFG of the host recipes, made by tarnlx-setup as the recipe says
and run as a Linux BBS runs a native door: the caller on a pseudo-terminal left in cooked mode
with echo on, as the door's standard input and output and its controlling terminal, and the
node's DOOR.SYS with LF line ends. The script the recipe shows is the one tarnlx-setup writes.
Each way a host says the caller is gone (SIGHUP, SIGTERM, the pseudo-terminal closed) must end
the door in time, with the drop file written back and exit status 0."""
import os
import pathlib
import pwd
import re
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import pytest

from caller import Caller, HostCaller, drop_lines
from conftest import BUILD, ROOT
from test_telnet import SocketLine, TelnetClient

RECIPES = ROOT / "docs" / "hosts" / "README.md"
NAME = "ADA LOVELACE"
# Synchronet sends SIGTERM 5 s after SIGHUP and SIGKILL 5 s after that.
HOST_PATIENCE = 5


def recipe_blocks(kind):
    return re.findall(rf"```{kind}\n(.*?)```", RECIPES.read_text(), re.S)


@pytest.fixture(scope="module")
def prefix():
    """The door installed, as the recipe's tarnlx-setup finds it."""
    path = pathlib.Path(tempfile.mkdtemp(prefix="tarnlx-hosts-"))
    env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(path)], env=env, check=True,
                   capture_output=True)
    yield path
    shutil.rmtree(path)


@pytest.fixture
def host(tmp_path, prefix):
    """A door directory made by the recipe's tarnlx-setup command, the host's node directory, and
    the start script of node 2, checked against the one the recipe shows."""
    door = tmp_path / "doors" / "lexigrid"
    bbs = tmp_path / "sbbs"
    places = {"/srv/bbs/doors/lexigrid": str(door), "/srv/bbs/sbbs": str(bbs),
              "/usr/games/": f"{prefix}/games/"}

    def here(text):
        for recipe, place in places.items():
            text = text.replace(recipe, place)
        return text

    command = next(b for b in recipe_blocks("") if b.startswith("/usr/games/tarnlx-setup "))
    args = shlex.split(here(command))
    args[args.index("--user") + 1] = pwd.getpwuid(os.geteuid()).pw_name  # the tester is the BBS
    made = subprocess.run(args, capture_output=True, text=True)
    assert made.returncode == 0, made.stderr
    config = next(b for b in recipe_blocks("") if b.startswith("%PCBDIR%"))
    assert (door / "TARNLX.CFG").read_bytes().decode().replace("\r\n", "\n") == config
    shown = recipe_blocks("sh")[0]
    last = shown.rstrip().splitlines()[-1]
    assert re.match(r"(\w+=\S+ )*exec ", last), "the door takes the shell's place"
    script = door / "node2.sh"
    assert script.read_text() == here(shown), "the recipe shows the script tarnlx-setup writes"
    node = bbs / "node2"
    node.mkdir(parents=True)  # the host's own
    (node / "DOOR.SYS").write_bytes("".join(line + "\n" for line in drop_lines(NAME)).encode())
    made = []

    def start():
        c = HostCaller([str(script), "/FD"], door)
        made.append(c.start())
        return c, node / "DOOR.SYS"

    yield start
    for c in made:
        c.close()


def send_hangup(c, sig):
    os.kill(c.proc.pid, sig)


def close_pty(c, sig):
    c.hang_up()


@pytest.mark.parametrize("hang_up, how", [
    (send_hangup, signal.SIGHUP),    # ENiGMA½; Synchronet first
    (send_hangup, signal.SIGTERM),   # Synchronet 5 s later
    (close_pty, None),               # WWIV STDIO and Mystic: the pty hangs up
], ids=["SIGHUP", "SIGTERM", "pty-closed"])
def test_a_hang_up_ends_the_door_through_the_wrapper(host, hang_up, how):
    c, drop = host()
    c.to_theme_menu()
    hang_up(c, how)
    assert c.wait_exit(timeout=HOST_PATIENCE) == 0, "ended on its own, not by a signal"
    data = drop.read_bytes()
    assert data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b""), "written back"
    lines = data.decode("cp437").split("\r\n")
    assert lines[9] == NAME and lines[0] == "COM1:"


def ignored_signals(pid):
    """The signals the process ignores, from its SigIgn mask; empty once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            mask = next(line for line in status if line.startswith("SigIgn:")).split()[1]
    except (FileNotFoundError, StopIteration):
        return set()
    return {sig for sig in range(1, 65) if int(mask, 16) >> (sig - 1) & 1}


def test_the_signal_keys_before_the_door_makes_the_line_raw_end_nothing(host):
    # The host's line is cooked with its signal keys on until the door makes it raw; a caller's
    # Ctrl-C or Ctrl-\ in that moment reaches the script's whole process group. The script
    # ignores both from its first command on, the door inherits that, and the call goes on.
    c, drop = host()
    commands = [line for line in pathlib.Path(c.argv[0]).read_text().splitlines()
                if line and not line.startswith("#")]
    assert commands[0] == "trap '' INT QUIT", "the script's first command"
    deadline = time.monotonic() + 5
    while not {signal.SIGINT, signal.SIGQUIT} <= ignored_signals(c.proc.pid):
        assert c.proc.poll() is None and time.monotonic() < deadline, "never ignored"
        time.sleep(0.001)
    burst = time.monotonic() + 0.5  # through the door's start to its intro
    while time.monotonic() < burst and c.proc.poll() is None:
        for sig in (signal.SIGINT, signal.SIGQUIT):
            os.killpg(c.proc.pid, sig)
        time.sleep(0.002)
    assert c.proc.poll() is None, f"the signals ended the start: {c.proc.returncode}"
    c.leave_at_menu()
    assert b"\n" not in drop.read_bytes().replace(b"\r\n", b""), "written back"


MAGICKA = ROOT / "docs" / "hosts" / "magicka.md"


def page_blocks(page, kind):
    return re.findall(rf"```{kind}\n(.*?)```", page.read_text(), re.S)


@pytest.fixture
def magicka(tmp_path, prefix):
    """The door directory the Magicka page's tarnlx-setup command makes, with the page's two
    wrappers saved under the names they give, and node 2's directory as Magicka leaves it: the
    wrapper of an entry by its name."""
    door, bbs = tmp_path / "doors" / "lexigrid", tmp_path / "magicka"
    places = {"/srv/bbs/doors/lexigrid": str(door), "/srv/bbs/magicka": str(bbs),
              "/usr/games/": f"{prefix}/games/"}

    def here(text):
        for recipe, place in places.items():
            text = text.replace(recipe, place)
        return text

    command = next(b for b in page_blocks(MAGICKA, "") if b.startswith("/usr/games/tarnlx-setup "))
    args = shlex.split(here(command))
    args[args.index("--user") + 1] = pwd.getpwuid(os.geteuid()).pw_name
    for n in range(1, 5):  # Magicka's own
        (bbs / f"node{n}").mkdir(parents=True)
    made = subprocess.run(args, capture_output=True, text=True)
    assert made.returncode == 0 and made.stderr == "", made.stderr
    wrappers = {}
    for script in page_blocks(MAGICKA, "sh"):
        name = re.search(r"^# (\S+\.sh) NODE SOCKET:", script, re.M).group(1)
        wrappers[name] = door / name
        wrappers[name].write_text(here(script))
        wrappers[name].chmod(0o755)
    assert sorted(wrappers) == ["lexigrid-magicka-socket.sh", "lexigrid-magicka.sh"]
    sections = {re.search(r"^\[(\w+)\]", ini).group(1): ini for ini in page_blocks(MAGICKA, "ini")}
    for section, wrapper in (("Lexigrid", "lexigrid-magicka.sh"),
                             ("Lexigrid32", "lexigrid-magicka-socket.sh")):
        assert f"command = /srv/bbs/doors/lexigrid/{wrapper}\n" in sections[section]
    return wrappers.get, bbs / "node2"


class MagickaSocketCaller(SocketLine, Caller):
    """The caller on the telnet socket Magicka hands a socket door: descriptor SOCKET, named in
    door32.sys too, with Magicka's own terminal on the door's standard input and output."""

    def __init__(self, wrapper, node_dir):
        Caller.__init__(self, wrapper.parent, wrapper.parent / "TARNLX.CFG")
        self.wrapper, self.node_dir = wrapper, node_dir
        self.telnet = TelnetClient()

    def start(self):
        with socket.create_server(("127.0.0.1", 0)) as server:
            self.sock = socket.create_connection(server.getsockname())
            door_end, _ = server.accept()
        self.sock.setblocking(False)
        self.shown = bytearray()
        self.master, self.slave = os.openpty()  # the terminal Magicka was started in
        with door_end:
            fd = door_end.fileno()
            lines = ["2", str(fd), "38400", "Magicka BBS", "4", "Ada Lovelace", "ada", "50", "60",
                     "1", "2"]
            (self.node_dir / "door32.sys").write_bytes("".join(f"{l}\r\n" for l in lines).encode())
            self.proc = subprocess.Popen([str(self.wrapper), "2", str(fd)], cwd=self.cwd,
                                         pass_fds=(fd,), stdin=self.slave, stdout=self.slave,
                                         stderr=subprocess.PIPE)
        return self

    def close(self):
        SocketLine.close(self)
        for fd in (self.master, self.slave):
            os.close(fd)


def test_magicka_standard_io_entry_plays_through_its_wrapper(magicka):
    # Magicka runs "command NODE SOCKET" without a shell, on a pty it made for the door, in
    # lower-case drop files with CR LF.
    wrapper, node = magicka
    drop = node / "door.sys"
    drop.write_bytes("".join(line + "\r\n" for line in drop_lines(NAME)).encode())
    inode = drop.stat().st_ino
    c = HostCaller([str(wrapper("lexigrid-magicka.sh")), "2", "9"], node.parent)
    try:
        c.start()
        c.to_theme_menu()
        c.send("E\r")
        c.wait_for("Please wait while My Magicka BBS reloads.")
        assert c.wait_exit() == 0
    finally:
        c.close()
    assert drop.stat().st_ino != inode, "door.sys was not written back"
    assert sorted(p.name for p in node.iterdir()) == ["door.sys"]


def test_magicka_socket_entry_plays_on_the_callers_telnet_socket(magicka):
    wrapper, node = magicka
    c = MagickaSocketCaller(wrapper("lexigrid-magicka-socket.sh"), node)
    try:
        c.start()
        c.to_theme_menu()
        c.send("E\r")
        c.wait_for("Please wait while My Magicka BBS reloads.")
        assert c.wait_exit() == 0
        assert c.proc.stderr.read() == b"", "the door reported an error"
        os.set_blocking(c.master, False)
        try:
            drawn = os.read(c.master, 4096)
        except BlockingIOError:
            drawn = b""
        assert drawn == b"", "the door drew on Magicka's terminal"
    finally:
        c.close()
    config = (c.game_dir / "TARNLX32.CFG").read_bytes()
    assert config.startswith(b"%PCBDIR%DOOR32.SYS\r\nMy Magicka BBS\r\n"), config
