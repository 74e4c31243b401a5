"""A caller on a TCP socket the BBS hands the door, named by a DOOR32.SYS: the door plays over the
socket's bytes as they are, and a caller who closes the connection ends the run at once. A handle
the BBS did not leave open is the door's port error, named by file and line."""
import os
import re
import socket
import subprocess
import time

import pytest

from caller import QUERY, RIGHT, Caller, make_game_dir
from conftest import program

NAME = "Ada Lovelace"


def write_door32(node_dir, config, comm_type, handle):
    """The node's DOOR32.SYS as a Linux host writes it (LF line ends), and TARNLX.CFG naming it."""
    node_dir.mkdir(parents=True, exist_ok=True)
    drop = node_dir / "door32.sys"
    lines = [str(comm_type), str(handle), "38400", "Synchronet BBS for Linux  Version 3.22a", "4",
             NAME, "ada", "50", "60", "1", "1"]
    drop.write_bytes("".join(line + "\n" for line in lines).encode())
    config.write_bytes(f"{drop}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n".encode())
    return drop


def connected_pair():
    """(the BBS's accepted end, the caller's end) of a connection on 127.0.0.1."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        client = socket.create_connection(listener.getsockname())
        accepted, _ = listener.accept()
    return accepted, client


class SocketCaller(Caller):
    """The game's caller at the far end of a socket: its end of the connection stands where the
    pty master stands for a caller on COM1, so every helper of a COM1 caller works unchanged."""

    def __init__(self, root, comm_type=2):
        self.door = make_game_dir(root / "door")
        super().__init__(self.door, self.door / "TARNLX.CFG")
        self.root = root
        self.comm_type = comm_type

    def start(self):
        accepted, client = connected_pair()
        fd = accepted.fileno()
        self.drop = write_door32(self.root / "node1", self.config, self.comm_type, fd)
        self.drop_bytes = self.drop.read_bytes()
        # Like Synchronet's socket mode: stdin and stdout are the null device.
        self.proc = subprocess.Popen(self.argv, cwd=self.cwd, pass_fds=(fd,),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        accepted.close()  # the door's copy is the connection's only BBS end now
        client.setblocking(False)
        self.master = client.detach()
        return self



def test_caller_on_a_socket_plays_and_hangs_up(tmp_path, started):
    c = started(SocketCaller(tmp_path).start())
    c.to_theme_menu()
    c.send("1\r")
    c.wait_word(1)
    assert c.answer_right() == RIGHT
    assert c.wait_word_change(1) == 2
    raw = bytes(c.raw)
    assert raw.count(QUERY) >= 1, "the terminal question went out as it is"
    assert b"\xff" not in raw, "no telnet from the door without /TELNET"
    closed = time.monotonic()
    c.hang_up()  # in mid-game, at word 2
    c.proc.wait(timeout=10)
    took = time.monotonic() - closed
    assert took < 1.0, f"the door took {took:.2f} s to see the caller gone"
    assert c.proc.returncode == 0
    assert c.proc.stderr.read() == b""
    assert not (c.door / "ATRIUM.ERR").exists(), "a lost carrier is no error"
    assert c.drop.read_bytes() == c.drop_bytes, "a DOOR32.SYS is never written back"
    assert sorted(os.listdir(c.drop.parent)) == ["door32.sys"]


@pytest.mark.parametrize("handle", ["-1", "3", "COM1", ""],
                         ids=["minus-one", "not-inherited", "no-number", "empty"])
def test_handle_the_bbs_did_not_leave_open(tmp_path, handle):
    # Descriptor 3 is one the door opens for itself: never the caller's line.
    door = make_game_dir(tmp_path / "door")
    drop = write_door32(tmp_path / "node1", door / "TARNLX.CFG", 2, handle)
    before = drop.read_bytes()
    run = subprocess.run([program("tarnlx"), str(door / "TARNLX.CFG")], cwd=door,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, timeout=20)
    assert run.returncode == 0
    message = run.stderr.decode()
    assert re.fullmatch(rf"tarnlx: {re.escape(str(drop))}:2: handle \"{re.escape(handle)}\" is "
                        r"no descriptor the BBS left open \(error 68\)\n", message), message
    log = (door / "ATRIUM.ERR").read_bytes().decode("ascii")
    assert re.fullmatch(r"Atrium: ERROR #  68  in Line 14  ON \d\d-\d\d-\d{4} AT \d\d:\d\d:\d\d"
                        r"\r\n", log), repr(log)
    assert drop.read_bytes() == before


def records(sock, until, timeout=15):
    """The door's writes, one record each on a packet socket, until one holds `until`."""
    got = []
    end = time.monotonic() + timeout
    while time.monotonic() < end and not any(until in r for r in got):
        sock.settimeout(max(0.01, end - time.monotonic()))
        try:
            got.append(sock.recv(65536))
        except socket.timeout:
            break
    return got


# The game's first screens on a host's socket: the clear and the screen after it come in one
# write, never a small write followed at once by a large one (which a socket with Nagle holds
# for the caller's delayed ACK). Each write of the door is one record of a packet socket.
def test_each_screen_reaches_the_socket_in_one_write(tmp_path, started):
    game = make_game_dir(tmp_path / "game")
    door_end, caller = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    config = game / "TARNLX.CFG"
    write_door32(tmp_path / "node1", config, 2, door_end.fileno())
    proc = subprocess.Popen([program("tarnlx"), str(config)], cwd=game,
                            pass_fds=(door_end.fileno(),), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    door_end.close()
    try:
        assert records(caller, QUERY)[-1].endswith(QUERY)
        caller.send(b"\x1b[1;1R")
        intro = records(caller, b"Press (")
        assert len(intro) == 1, [len(r) for r in intro]
        assert b"\x1b[2J" in intro[0][:20], "the clear comes first, in the same write"
        caller.send(b"\r")
        menu = records(caller, b"Select Theme")
        assert len(menu) == 1, [len(r) for r in menu]
    finally:
        caller.close()
        proc.wait(timeout=15)


def test_detect_sends_the_probes_erase_with_the_intro_in_one_write(tmp_path):
    """With /DETECT the probe's erase goes out with the intro: a host that relays with Nagle on
    would otherwise hold the intro for the caller's delayed ACK. A packet socket keeps each of
    the door's writes a record of its own. On a TCP socket the door turns Nagle off."""
    door = make_game_dir(tmp_path / "door")
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    write_door32(tmp_path / "node1", door / "TARNLX.CFG", 2, ours.fileno())
    proc = subprocess.Popen([program("tarnlx"), str(door / "TARNLX.CFG"), "/DETECT"], cwd=door,
                            pass_fds=(ours.fileno(),), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    ours.close()
    theirs.settimeout(5)
    writes, queries = [], 0
    try:
        while not any(b"\x1b[2J" in w for w in writes):
            writes.append(theirs.recv(65536))
            if QUERY in writes[-1]:
                queries += 1
                theirs.send(b"\x1b[1;%dR" % queries)  # the probe moved the cursor one column
    finally:
        theirs.close()
        proc.wait(timeout=10)
        proc.stderr.close()
    assert queries == 2, writes
    assert writes[-1].startswith(b"\x1b[1;1H \x1b[1;1H"), writes[-1][:40]

    accepted, client = connected_pair()
    kept = accepted.dup()  # the same socket as the door's
    write_door32(tmp_path / "node1", door / "TARNLX.CFG", 2, accepted.fileno())
    proc = subprocess.Popen([program("tarnlx"), str(door / "TARNLX.CFG")], cwd=door,
                            pass_fds=(accepted.fileno(),), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    accepted.close()
    try:
        client.settimeout(5)
        assert QUERY in client.recv(65536)
        assert kept.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY) != 0
    finally:
        client.close()
        proc.wait(timeout=10)
        proc.stderr.close()
        kept.close()
