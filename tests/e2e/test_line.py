"""The caller's line as real hosts and callers leave it: the idle re-open on a BBS's cooked,
echoing pty, idle callers at a question that asks again and across midnight, output held by XOFF
or by a caller who stops reading, Enter from line-mode clients, and a host that stops reading the
door's pty the moment the door exits."""
import os
import termios
import time

import pexpect
import pytest

from caller import QUERY, REPLY, Caller, ComCaller, make_game_dir, make_node
from conftest import faked_clock, program

NAME = "ADA LOVELACE"
GOODBYE = "Please wait while Tarn Test BBS reloads."
TIMEOUT = "Keyboard timeout after 5.0 minutes . . ."
FAST = "+0 x60"  # five idle minutes of the door's clock in five seconds


class Node:
    """The door's directory with the game's files and TARNLX.CFG, and one node's DOOR.SYS."""

    def __init__(self, root, minutes=60):
        self.door = make_game_dir(root / "door")
        self.config = self.door / "TARNLX.CFG"
        self.drop = make_node(root / "node1", self.config, NAME, minutes=minutes)

    def minutes_left(self):
        """Line 19 of DOOR.SYS: the minutes the door wrote back."""
        return int(self.drop.read_bytes().decode("cp437").split("\r\n")[18])


def is_raw(fd):
    iflag, _, _, lflag = termios.tcgetattr(fd)[:4]
    cooked = lflag & (termios.ECHO | termios.ICANON | termios.ISIG) or iflag & termios.ICRNL
    return not cooked


def probe(node, clock=None):
    wrap = faked_clock(clock) if clock else ()
    return ComCaller([program("door_probe"), str(node.config)], node.door, wrap=wrap).start()



def test_idle_reopen_keeps_the_line_raw(tmp_path, terminal):
    # The BBS runs the door on its pty as it is: cooked, echoing, Ctrl-C a signal. The clock runs
    # ten times fast, so the first re-open window (50 to 55 idle seconds) comes after 5 s.
    # The pty's mode is looked at in the child before the door starts: once it runs, the door
    # may have made the line raw already.
    def cooked_before_the_door():
        assert not is_raw(0), "the BBS's pty is cooked when the door starts"

    node = Node(tmp_path)
    t = terminal([*faked_clock("+0 x10"), program("door_probe"), str(node.config), "/FD"],
                 cwd=str(node.door), encoding="cp437", before_exec=cooked_before_the_door)
    fd = t.child.child_fd
    end = time.monotonic() + 15
    while QUERY not in t.raw and time.monotonic() < end:
        t.pump()
    t.send(REPLY)
    t.wait_for("Your word: ", row=3)
    samples = []
    until = time.monotonic() + 5.3  # 53 idle seconds: inside the window
    while time.monotonic() < until:
        samples.append(is_raw(fd))
        t.pump(0.02)
    t.send(b"\x03ab\r")
    t.wait_for("You typed: ab", row=5)
    t.wait_for(GOODBYE)
    t.child.expect(pexpect.EOF, timeout=15)
    given_back = not is_raw(fd)
    t.child.close()
    assert t.child.signalstatus is None and t.child.exitstatus == 0, "Ctrl-C ended the door"
    assert all(samples), f"the line left raw mode in {samples.count(False)} of {len(samples)} looks"
    assert t.row(3).rstrip() == "Your word: ab", "echoed by the door alone"
    assert given_back, "the BBS's mode comes back at the end"
    assert 59 <= node.minutes_left() <= 60


def idles_out(c):
    c.wait_for(TIMEOUT, timeout=30)
    c.wait_for(GOODBYE)
    assert c.wait_exit(timeout=30) == 0


def test_idle_at_the_theme_menu_times_out(tmp_path, started):
    # The menu asks again every 30 seconds; the caller's last key was the Enter at the intro.
    node = Node(tmp_path)
    c = started(Caller(node.door, node.config, wrap=faked_clock(FAST)).start())
    c.to_theme_menu()
    idles_out(c)
    assert c.count("Select Theme 1-24 >") >= 5, "the menu timed out and asked again"
    assert 54 <= node.minutes_left() <= 55


def test_idle_across_midnight_times_out(tmp_path, started):
    node = Node(tmp_path)
    c = started(probe(node, "@2026-12-22 23:58:30 x60"))
    c.wait_for("Your word: ", row=3)
    idles_out(c)
    assert 54 <= node.minutes_left() <= 55


def held_by_xoff(c):
    c.send(b"\x13hi\r")  # XOFF, and never XON: the field's echo cannot go out


def stops_reading(c):
    c.send(b"hi\r")  # then a screen larger than the pty holds, and nobody reads it


@pytest.mark.parametrize("hold, minutes, left", [
    (held_by_xoff, 60, (54, 55)),
    (held_by_xoff, 3, (1, 1)),
    (stops_reading, 60, (54, 55)),
], ids=["xoff", "xoff-time-limit", "not-reading"])
def test_held_output_ends_on_the_watches(tmp_path, started, monkeypatch, hold, minutes, left):
    # Held for the inactivity limit, the run ends as an idle one does; the time limit (3 minutes
    # left: it ends below 2) still ends it first when it comes first.
    node = Node(tmp_path, minutes=minutes)
    screen = node.door / "BIG.ANS"
    screen.write_bytes(b"\x1b[2J" + (b"\x1b[A" + b"x" * 70 + b"\r\n") * 4000)
    monkeypatch.setenv("TARNLX_PROBE_SCREEN", screen.name)
    c = started(probe(node, FAST))
    c.wait_for("Your word: ", row=3)
    hold(c)
    c.proc.wait(timeout=40)  # without reading: the caller's end stays as full as the door left it
    assert c.proc.returncode == 0
    assert left[0] <= node.minutes_left() <= left[1]


@pytest.mark.parametrize("enter", [b"\n", b"\r\n", b"\r\0"], ids=["lf", "cr-lf", "cr-nul"])
def test_enter_from_a_line_mode_client(tmp_path, started, enter):
    node = Node(tmp_path)
    c = started(Caller(node.door, node.config).start())
    c.wait_for("Press (ENTER) to Continue", row=22)
    c.send(enter)
    c.wait_for("Select Theme 1-24 >", row=19)
    c.pump(0.5)
    assert c.count("Select Theme 1-24 >") == 1, "the second byte of the Enter was no Enter"
    c.send(b"E" + enter)
    c.wait_for(GOODBYE)
    assert c.wait_exit() == 0


def test_goodbye_reaches_a_host_that_stops_reading_at_exit(tmp_path, started):
    node = Node(tmp_path)
    c = started(probe(node))
    c.wait_for("Your word: ", row=3)
    c.send(b"hi\r")
    # Like WWIV: a look at the pty now and then, and none once the door has exited.
    while True:
        time.sleep(0.25)
        if c.proc.poll() is not None:
            break
        c.pump(0)
    assert GOODBYE in c.text()
    assert bytes(c.raw).endswith(b"\r\n"), bytes(c.raw[-40:])


def type_ahead(fd, data, seconds=15):
    """Writes what the caller types as the line takes it; False when it stopped taking it."""
    os.set_blocking(fd, False)
    end = time.monotonic() + seconds
    while data and time.monotonic() < end:
        try:
            data = data[os.write(fd, data):]
        except BlockingIOError:
            time.sleep(0.01)
    os.set_blocking(fd, True)
    return not data


def test_xon_after_a_long_type_ahead_releases_held_output(tmp_path, terminal):
    # The door on the pty as a host leaves it (cooked, echo, IXON), with /FD. XOFF holds the
    # door's output; the caller types 32 KB, more than the pty's input queue and the kernel's
    # buffer behind it take, and then XON: the door reads on while its output is held, so the
    # XON arrives, the screen goes out and the run ends as it should.
    node = Node(tmp_path)
    screen = node.door / "BIG.ANS"
    screen.write_bytes(b"\x1b[2J" + (b"\x1b[A" + b"x" * 70 + b"\r\n") * 4000)
    t = terminal([program("door_probe"), str(node.config), "/FD"], cwd=str(node.door),
                 env={"TARNLX_PROBE_SCREEN": screen.name}, encoding="cp437")
    fd = t.child.child_fd
    assert termios.tcgetattr(fd)[0] & termios.IXON
    end = time.monotonic() + 15
    while QUERY not in t.raw and time.monotonic() < end:
        t.pump()
    t.send(REPLY)
    t.wait_for("Your word: ", row=3)
    t.send(b"\x13hi\r")
    time.sleep(0.5)  # the door is sending the screen, held
    assert type_ahead(fd, b"k" * 32768), "the door stopped reading: its input queue filled"
    t.send(b"\x11")
    end = time.monotonic() + 30
    while not any(GOODBYE in r for r in t.screen.display) and time.monotonic() < end:
        if "Press (ENTER) to Continue" in t.row(22):  # the screen's own pauses
            t.send(b"\r")
        t.pump(0.2)
    t.wait_for(GOODBYE, timeout=1)
    t.child.expect(pexpect.EOF, timeout=15)
    t.child.close()
    assert t.child.exitstatus == 0
    assert bytes(t.raw).count(b"x" * 70) == 4000, "the whole screen came once"


@pytest.mark.parametrize("options", [[], ["/DETECT"]], ids=["plain", "detect"])
def test_late_cursor_reports_are_no_keys(tmp_path, started, options):
    # A slow line: the terminal answers every cursor query 2.5 s after it, when the door has
    # stopped waiting for it (the second attempt's answer, /DETECT's third query). The answers
    # reach the field the door asks next, and none of them is typed into it.
    node = Node(tmp_path)
    c = started(ComCaller([program("door_probe"), str(node.config), *options], node.door,
                          answer=False).start())
    due = []
    end = time.monotonic() + 20
    while time.monotonic() < end and (due or "Your word: " not in c.row(3)):
        queries = bytes(c.raw).count(QUERY)
        c.pump(0.05)
        due += [time.monotonic() + 2.5] * (bytes(c.raw).count(QUERY) - queries)
        while due and due[0] <= time.monotonic():
            due.pop(0)
            os.write(c.master, b"\x1b[12;34R")
    assert "Your word: " in c.row(3) and not due
    c.pump(0.5)
    c.send(b"ok\r")
    c.wait_for("You typed: ", row=5)
    assert c.row(5).rstrip() == "You typed: ok"
    assert c.row(3).rstrip() == "Your word: ok", "nothing of the answers was echoed"
    c.wait_for(GOODBYE)
    assert c.wait_exit() == 0
