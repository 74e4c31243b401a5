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


HOSTS = ROOT / "docs" / "hosts"
MAGICKA = HOSTS / "magicka.md"


def page_blocks(page, kind):
    return re.findall(rf"```{kind}\n(.*?)```", page.read_text(), re.S)


def set_up_from(page, root, prefix, bbs):
    """The door directory the page's tarnlx-setup command makes (the tester as its --user), the
    host's node directories 1 to 4 under root/bbs, and the page's wrappers saved in the door
    directory under the names their first comment gives: (the wrappers by name, node 2's
    directory)."""
    door = root / "doors" / "lexigrid"
    places = {"/srv/bbs/doors/lexigrid": str(door), f"/srv/bbs/{bbs}": str(root / bbs),
              "/usr/games/": f"{prefix}/games/"}

    def here(text):
        for recipe, place in places.items():
            text = text.replace(recipe, place)
        return text

    command = next(b for b in page_blocks(page, "") if b.startswith("/usr/games/tarnlx-setup "))
    args = shlex.split(here(command))
    args[args.index("--user") + 1] = pwd.getpwuid(os.geteuid()).pw_name
    for n in range(1, 5):  # the host's own
        (root / bbs / f"node{n}").mkdir(parents=True)
    made = subprocess.run(args, capture_output=True, text=True)
    assert made.returncode == 0 and made.stderr == "", made.stderr
    wrappers = {}
    for script in page_blocks(page, "sh"):
        name = re.search(r"^# (\S+\.sh) NODE", script, re.M).group(1)
        wrappers[name] = door / name
        wrappers[name].write_text(here(script))
        wrappers[name].chmod(0o755)
    return wrappers, root / bbs / "node2"


@pytest.fixture
def magicka(tmp_path, prefix):
    """Magicka's page set up: its two wrappers, each named in its doors.ini section."""
    wrappers, node = set_up_from(MAGICKA, tmp_path, prefix, "magicka")
    assert sorted(wrappers) == ["lexigrid-magicka-socket.sh", "lexigrid-magicka.sh"]
    sections = {re.search(r"^\[(\w+)\]", ini).group(1): ini for ini in page_blocks(MAGICKA, "ini")}
    for section, wrapper in (("Lexigrid", "lexigrid-magicka.sh"),
                             ("Lexigrid32", "lexigrid-magicka-socket.sh")):
        assert f"command = /srv/bbs/doors/lexigrid/{wrapper}\n" in sections[section]
    return wrappers.get, node


class HandedSocketCaller(SocketLine, Caller):
    """The caller on a TCP socket a host hands its socket door as an inherited descriptor, named
    in the node's DOOR32.SYS (written as the host writes it); argv's "{fd}" is its number. The
    door's standard input and output are a terminal (the one the host runs in) or the null
    device."""

    def __init__(self, argv, node_dir, drop, line_end, telnet, terminal):
        door = pathlib.Path(argv[0]).parent
        Caller.__init__(self, door, door / "TARNLX.CFG")
        self.argv, self.drop, self.line_end = argv, node_dir / drop, line_end
        self.telnet = TelnetClient() if telnet else None
        self.terminal = terminal

    def start(self):
        with socket.create_server(("127.0.0.1", 0)) as server:
            self.sock = socket.create_connection(server.getsockname())
            door_end, _ = server.accept()
        self.sock.setblocking(False)
        self.shown = bytearray()
        if self.terminal:
            self.master, self.slave = os.openpty()
            os.set_blocking(self.master, False)
        with door_end:
            fd = door_end.fileno()
            lines = ["2", str(fd), "38400", "The BBS", "4", "Ada Lovelace", "ada", "50", "60",
                     "1", "2"]
            self.drop.write_bytes("".join(line + self.line_end for line in lines).encode())
            stdio = self.slave if self.terminal else subprocess.DEVNULL
            self.proc = subprocess.Popen([a.replace("{fd}", str(fd)) for a in self.argv],
                                         cwd=self.cwd, pass_fds=(fd,), stdin=stdio, stdout=stdio,
                                         stderr=subprocess.PIPE)
        return self

    def drawn_on_the_terminal(self):
        try:
            return os.read(self.master, 4096)
        except BlockingIOError:
            return b""

    def close(self):
        SocketLine.close(self)
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)


def plays_to_the_goodbye(c, bbs):
    """To the theme menu and out again: the goodbye names the BBS and the door ends with 0."""
    c.start()
    c.to_theme_menu()
    c.send("E\r")
    c.wait_for(f"Please wait while {bbs} reloads.")
    assert c.wait_exit() == 0


def test_magicka_standard_io_entry_plays_through_its_wrapper(magicka):
    # Magicka runs "command NODE SOCKET" without a shell, on a pty it made for the door, in
    # lower-case drop files with CR LF.
    wrapper, node = magicka
    drop = node / "door.sys"
    drop.write_bytes("".join(line + "\r\n" for line in drop_lines(NAME)).encode())
    inode = drop.stat().st_ino
    c = HostCaller([str(wrapper("lexigrid-magicka.sh")), "2", "9"], node.parent)
    try:
        plays_to_the_goodbye(c, "My Magicka BBS")
    finally:
        c.close()
    assert drop.stat().st_ino != inode, "door.sys was not written back"
    assert sorted(p.name for p in node.iterdir()) == ["door.sys"]


@pytest.mark.parametrize("host", ["magicka", "synchronet"])
def test_a_socket_entry_plays_through_its_wrapper(tmp_path, prefix, host):
    # Magicka: "command NODE SOCKET", the caller's raw telnet connection, Magicka's own terminal
    # on stdin and stdout, door32.sys in CR LF. Synchronet: "lexigrid32.sh %#", a socket it has
    # decoded already, the null device on stdin and stdout, DOOR32.SYS in LF.
    if host == "magicka":
        wrappers, node = set_up_from(MAGICKA, tmp_path, prefix, "magicka")
        argv = [str(wrappers["lexigrid-magicka-socket.sh"]), "2", "{fd}"]
        c = HandedSocketCaller(argv, node, "door32.sys", "\r\n", telnet=True, terminal=True)
        bbs = "My Magicka BBS"
    else:
        wrappers, node = set_up_from(HOSTS / "synchronet.md", tmp_path, prefix, "sbbs")
        argv = [str(wrappers["lexigrid32.sh"]), "2"]
        c = HandedSocketCaller(argv, node, "DOOR32.SYS", "\n", telnet=False, terminal=False)
        bbs = "My Synchronet BBS"
    try:
        plays_to_the_goodbye(c, bbs)
        assert c.proc.stderr.read() == b"", "the door reported an error"
        if c.terminal:
            assert c.drawn_on_the_terminal() == b"", "the door drew on the host's terminal"
    finally:
        c.close()
    config = (c.game_dir / "TARNLX32.CFG").read_bytes()
    assert config.startswith(f"%PCBDIR%DOOR32.SYS\r\n{bbs}\r\n".encode()), config
