"""The local console drawn on a real terminal: glyphs, colours, status row, keys, and the
terminal given back afterwards."""
import re
import termios

import pexpect
import pytest

from conftest import program


@pytest.mark.parametrize("term", ["xterm", "xterm-256color"])
def test_screen_keys_and_terminal_given_back(terminal, term):
    t = terminal([program("console_probe")], env={"TERM": term})
    t.wait_for("ready", row=9)

    assert t.row(0).startswith("╔══╗ blink ☺▲░")
    corner = t.screen.buffer[0][0]
    assert (corner.fg, corner.bg, corner.bold) == ("brown", "blue", True)
    if term == "xterm-256color":
        assert b"\x1b[93m" in t.raw, "sixteen colours: bright yellow is a colour of its own"
    blink = t.screen.buffer[0][5]
    assert blink.fg == "red"
    blink_on = rb"\x1b\[(?:\d+;)*5(?:;\d+)*m(?:\x1b\[[\d;]*m)*blink"
    assert re.search(blink_on, bytes(t.raw)), "blink is sent as blink"
    t.wait_for("status", row=24)  # drawn after row 10, perhaps in a later read
    assert t.row(24) == ("status" * 14)[:80]
    status = t.screen.buffer[24][0]
    assert (status.fg, status.bg) == ("black", "white")

    for keys, code in [("\x1bOR", 15616), ("\x1b[19~", 16896), ("\x1bx", 11520), ("A", 65)]:
        t.send(keys)
        t.wait_for(f"key {code}", row=9)

    t.send("q")
    t.child.expect("bye")
    lflag = termios.tcgetattr(t.child.child_fd)[3]
    assert lflag & termios.ECHO and lflag & termios.ICANON, "echo and line mode given back"
    t.child.expect(pexpect.EOF)
    t.child.close()
    assert t.child.exitstatus == 0
