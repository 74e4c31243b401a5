"""The door on a TCP socket, handed over as its stdin and stdout (/FD, as an inetd-style host
does) or as an inherited descriptor that a DOOR32.SYS names (as a host that passes the caller's
own telnet connection does): with /TELNET the door speaks telnet (255 doubled, IAC sequences taken
out of the fields, the refusals it answers); without it the socket's bytes are the caller's, as on
a pty."""
import select
import socket
import subprocess
import time

import pytest

from caller import QUERY, REPLY, Caller, drop_lines, make_game_dir
from conftest import program

IAC, SB, SE, WILL, WONT, DO, DONT, NOP = 255, 250, 240, 251, 252, 253, 254, 241
GOODBYE = "Please wait while Tarn Test BBS reloads."
NAME = "ADA LOVELACE"
VIAS = pytest.mark.parametrize("via", ["stdio", "door32"])


def iac(*codes):
    return bytes([IAC, *codes])


class TelnetClient:
    """The caller's telnet: 255 255 is one 255 on the screen; the door's answers are kept."""

    def __init__(self):
        self.pending = b""
        self.answers = []

    def feed(self, data):
        data, self.pending = self.pending + data, b""
        shown = bytearray()
        i = 0
        while i < len(data):
            if data[i] != IAC:
                shown.append(data[i])
                i += 1
            elif i + 1 >= len(data) or (data[i + 1] in (WILL, WONT, DO, DONT)
                                        and i + 2 >= len(data)):
                self.pending = data[i:]
                break
            elif data[i + 1] == IAC:
                shown.append(IAC)
                i += 2
            elif data[i + 1] in (WILL, WONT, DO, DONT):
                self.answers.append(data[i:i + 3])
                i += 3
            else:
                self.answers.append(data[i:i + 2])
                i += 2
        return bytes(shown)


class SocketLine:
    """The caller's end of a TCP connection whose other end is the door's stdin and stdout."""

    telnet = None

    def start(self):
        with socket.create_server(("127.0.0.1", 0)) as server:
            self.sock = socket.create_connection(server.getsockname())
            door_end, _ = server.accept()
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.setblocking(False)
        with door_end:
            if self.via == "door32":
                write_door32(self.config, self.name, door_end.fileno())
                self.proc = subprocess.Popen(self.argv, cwd=self.cwd, pass_fds=(door_end.fileno(),),
                                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.PIPE)
            else:
                self.proc = subprocess.Popen(self.argv, cwd=self.cwd, stdin=door_end,
                                             stdout=door_end, stderr=subprocess.PIPE)
        self.shown = bytearray()
        return self

    def pump(self, timeout=0.1):
        if self.sock is None or not select.select([self.sock], [], [], timeout)[0]:
            return False
        try:
            data = self.sock.recv(65536)
        except (BlockingIOError, ConnectionError):
            return False
        if not data:
            return False
        self.raw += data
        shown = self.telnet.feed(data) if self.telnet else data
        queries = (self.shown[-3:] + shown).count(QUERY)
        self.shown += shown
        for _ in range(queries if self.answers_query else 0):
            self.sock.sendall(REPLY)
        for i, part in enumerate(shown.split(b"\x0c")):
            if i:
                self.screen.reset()
            self.stream.feed(part.decode("cp437"))
        return True

    def text(self):
        return bytes(self.shown).decode("cp437")

    def send(self, keys):
        self.sock.setblocking(True)
        self.sock.sendall(keys.encode("cp437") if isinstance(keys, str) else bytes(keys))
        self.sock.setblocking(False)

    def hang_up(self):
        self.sock.close()
        self.sock = None

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stderr.close()
        if self.sock is not None:
            self.sock.close()


class SocketCaller(SocketLine, Caller):
    """The game, or the door probe (a greeting with the caller's first name, one field and what
    it took), with its caller on the socket."""

    def __init__(self, game_dir, config, options, name="tarnlx", via="stdio", caller_name=NAME):
        Caller.__init__(self, game_dir, config)
        self.via, self.name = via, caller_name
        fd_option = ["/FD"] if via == "stdio" else []
        self.argv = [program(name), str(config), *fd_option, *options]
        self.telnet = TelnetClient() if "/telnet" in map(str.lower, options) else None


def write_door32(config, name, fd):
    """The node's DOOR32.SYS naming the socket on descriptor fd, and TARNLX.CFG naming it."""
    drop = config.parent.parent / "node1" / "door32.sys"
    lines = ["2", str(fd), "38400", "Tarn Test BBS", "4", name, "ada", "50", "60", "1", "1"]
    drop.write_bytes("".join(line + "\n" for line in lines).encode("cp437"))
    config.write_bytes(f"{drop}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n".encode())


def setup_node(root, name=NAME):
    door = make_game_dir(root / "door")
    node = root / "node1"
    node.mkdir()
    drop = node / "DOOR.SYS"
    drop.write_bytes("".join(line + "\r\n" for line in drop_lines(name)).encode("cp437"))
    config = door / "TARNLX.CFG"
    config.write_bytes(f"{drop}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n".encode())
    return door, config



# The caller's first name holds a no-break space, code 255: on a telnet line it goes out as
# 255 255 and shows once; on a plain socket it goes out once.
@VIAS
@pytest.mark.parametrize("options", [["/TELNET"], ["/telnet"], []], ids=["telnet", "lower", "raw"])
def test_byte_255_in_a_name(tmp_path, started, options, via):
    name = "AD\u00a0A LOVELACE"
    door, config = setup_node(tmp_path, name)
    c = started(SocketCaller(door, config, options, "door_probe", via, name)).start()
    c.wait_for("Your word: ", row=3)
    greeting = c.row(1)
    assert greeting.startswith("Welcome, AD\u00a0A!"), greeting
    assert greeting.count("\u00a0") == 1
    doubled = c.raw.count(b"\xff\xff")
    assert c.raw.count(b"\xff") == (2 if options else 1) and doubled == (1 if options else 0)
    c.send(b"ok\r")
    c.wait_for("You typed: ok", row=5)
    c.wait_for(GOODBYE)
    assert c.wait_exit() == 0
    if options:
        assert c.telnet.answers == [], "the door started a negotiation of its own"


SUB_HEAD = iac(SB, 24, 0) + b"xte"  # TERMINAL-TYPE IS "xterm", cut in the middle
SUB_TAIL = b"rm" + iac(SE)

# What the caller types into the field, one send at a time: telnet commands and a sub-negotiation
# split across two sends never reach the answer, and the door refuses what it does not do.
TYPED = [b"ab", iac(NOP), b"c", SUB_HEAD, SUB_TAIL, b"d", iac(WILL, 31) + iac(DO, 24),
         iac(IAC) + b"e", iac(DO, 1), b"\r"]


@VIAS
@pytest.mark.parametrize("telnet", [True, False], ids=["telnet", "raw"])
def test_telnet_sequences_typed_mid_field(tmp_path, started, telnet, via):
    door, config = setup_node(tmp_path)
    options = ["/TELNET"] if telnet else []
    c = started(SocketCaller(door, config, options, "door_probe", via)).start()
    c.wait_for("Your word: ", row=3)
    for keys in TYPED:
        c.send(keys)
        time.sleep(0.1)  # each send its own read
        c.pump(0)
    c.wait_for("You typed: ", row=5)
    typed = c.row(5).rstrip().removeprefix("You typed: ")
    if telnet:
        assert typed == "abcde"
        # NAWS and TERMINAL-TYPE refused, ECHO (the door echoes itself) agreed.
        c.wait_until(lambda: len(c.telnet.answers) >= 3, "the door's answers")
        assert c.telnet.answers == [iac(DONT, 31), iac(WONT, 24), iac(WILL, 1)]
    else:
        assert "xterm" in typed and typed != "abcde", typed
        assert iac(DONT, 31) not in c.raw and iac(WONT, 24) not in c.raw
    c.wait_for(GOODBYE)
    assert c.wait_exit() == 0


# Enter as telnet clients send it: CR LF, CR NUL, or LF alone, with telnet commands in between;
# each is one Enter, from the intro's pause on to the play screen.
@pytest.mark.parametrize("enter", [b"\r\n", b"\r\0", b"\n", b"\r" + iac(NOP) + b"\n"],
                         ids=["cr-lf", "cr-nul", "lf", "cr-nop-lf"])
@VIAS
def test_enter_forms_over_telnet(tmp_path, started, enter, via):
    door, config = setup_node(tmp_path)
    c = started(SocketCaller(door, config, ["/TELNET"], via=via)).start()
    c.wait_for("Press (ENTER) to Continue", row=22)
    c.send(enter)
    c.wait_for("Select Theme 1-24 >", row=19)
    c.pump(0.5)
    assert c.count("Select Theme 1-24 >") == 1, "the second byte of the Enter was no Enter"
    c.send(b"1" + enter)
    word = c.wait_word(1)
    assert word and len(c.grid()) == 10
    closed = time.monotonic()
    c.hang_up()  # in mid-game
    assert c.proc.wait(timeout=10) == 0
    took = time.monotonic() - closed
    assert took < 1.0, f"the door took {took:.2f} s to see the caller gone"


def new_environ(length):
    """A NEW-ENVIRON IS sub-negotiation whose body is `length` bytes, as a client that sends its
    whole environment gives it."""
    body = bytes([0, 0]) + b"USER" + bytes([1]) + b"ada"
    while len(body) < length:
        body += bytes([3]) + b"LC_ALL" + bytes([1]) + b"en_GB.UTF-8"
    return iac(SB, 39) + body[:length] + iac(SE)


# A client's long sub-negotiation, in one send or cut over several, before the caller's keys:
# none of it reaches the field, and the keys after it do.
@VIAS
@pytest.mark.parametrize("length, pieces", [(600, 1), (600, 3), (5000, 7)],
                         ids=["600", "600-split", "5000-split"])
def test_long_sub_negotiation_never_reaches_the_field(tmp_path, started, via, length, pieces):
    door, config = setup_node(tmp_path)
    c = started(SocketCaller(door, config, ["/TELNET"], "door_probe", via)).start()
    c.wait_for("Your word: ", row=3)
    sub = new_environ(length)
    step = -(-len(sub) // pieces)
    for at in range(0, len(sub), step):
        c.send(sub[at:at + step])
        time.sleep(0.05)  # each piece its own read
    c.send(b"12\r")
    c.wait_for("You typed: ", row=5)
    assert c.row(5).rstrip() == "You typed: 12"
    c.wait_for(GOODBYE)
    assert c.wait_exit() == 0
