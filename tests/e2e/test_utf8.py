"""Callers on UTF-8 terminals: with /UTF8 the door's code page 437 goes out as UTF-8, and a UTF-8
caller sees every screen cell for cell as a CP437 caller does; with /DETECT the door asks the
terminal after the cursor-position query and decides for itself."""
import codecs
import os
import select
import time

import pyte
import pytest

from caller import QUERY, Caller, make_game_dir, make_node
from conftest import faked_clock

# One time of day for every run, so the puzzles of two runs are the same; the door's waits run on
# the real monotonic clock.
FROZEN = ("env", "FAKETIME_DONT_FAKE_MONOTONIC=1", *faked_clock("2026-12-22 12:00:00"))
PROBE = "\u2820".encode()


class Terminal(Caller):
    """A caller's terminal decoding CP437 or UTF-8, answering the cursor-position query with
    where its cursor is (all queries, or only the first `answers`)."""

    def __init__(self, root, options=(), encoding="cp437", answers=None):
        door = make_game_dir(root / "door")
        config = door / "TARNLX.CFG"
        make_node(root / "node1", config, "ADA LOVELACE")
        super().__init__(door, config, wrap=FROZEN)
        self.argv += list(options)
        self.answers_query = False  # answered here, with the real cursor
        self.answers = answers
        self.encoding = encoding
        self.decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        self.queries = 0
        self.held = b""

    def pump(self, timeout=0.1):
        if self.master is None or not select.select([self.master], [], [], timeout)[0]:
            return False
        try:
            data = os.read(self.master, 65536)
        except (BlockingIOError, OSError):
            return False
        self.raw += data
        data, self.held = self.held + data, b""
        for cut in (3, 2, 1):  # a query that may go on in the next read
            if QUERY.startswith(data[-cut:]):
                data, self.held = data[:-cut], data[-cut:]
                break
        parts = data.split(QUERY)
        for i, part in enumerate(parts):
            self.show(part)
            if i < len(parts) - 1:
                self.queries += 1
                if self.answers is None or self.queries <= self.answers:
                    cursor = self.screen.cursor
                    os.write(self.master, b"\x1b[%d;%dR" % (cursor.y + 1, cursor.x + 1))
        return True

    def show(self, data):
        for i, part in enumerate(data.split(b"\x0c")):
            if i:
                self.screen.reset()
            self.stream.feed(self.decoder.decode(part))

    def text(self):
        return bytes(self.raw).decode(self.encoding, errors="replace")

    def cells(self):
        return [[self.screen.buffer[y][x] for x in range(80)] for y in range(25)]



def screens(c):
    """The intro, the theme menu and the play screen, cell for cell."""
    c.wait_for("Press (ENTER) to Continue", row=22)
    shown = [c.cells()]
    c.send("\r")
    c.wait_for("Select Theme 1-24 >", row=19)
    c.pump(0.3)
    shown.append(c.cells())
    c.send("1\r")
    c.wait_word(1)
    c.pump(0.3)
    shown.append(c.cells())
    c.hang_up()
    assert c.wait_exit() == 0
    return shown


def test_utf8_caller_sees_the_cp437_screens(tmp_path, started):
    cp437 = screens(started(Terminal(tmp_path / "a")).start())
    utf8 = started(Terminal(tmp_path / "b", ["/UTF8"], "utf-8")).start()
    shown = screens(utf8)
    for name, want, got in zip(("intro", "theme menu", "play screen"), cp437, shown):
        assert got == want, name
    assert any(ch.data == "\u2550" for row in shown[0] for ch in row), "the intro has no frame"
    wire = bytes(utf8.raw)
    wire.decode("utf-8")  # nothing else on the wire
    assert "\u2550".encode() in wire and b"\xcd" not in wire


# The probe against the three terminals: UTF-8 (one column), CP437 (three), and one that stops
# answering after the ANSI question; a terminal that never answers gets no probe at all.
@pytest.mark.parametrize("encoding, answers, utf8", [
    ("utf-8", None, True),
    ("cp437", None, False),
    ("cp437", 1, False),
], ids=["utf8-terminal", "cp437-terminal", "answers-once"])
def test_detect(tmp_path, started, encoding, answers, utf8):
    c = started(Terminal(tmp_path, ["/DETECT"], encoding, answers)).start()
    c.wait_for("Press (ENTER) to Continue", row=22)
    assert c.queries == 2
    wire = bytes(c.raw)
    assert wire.count(PROBE) == 1 and wire.index(PROBE) > wire.index(QUERY)
    assert ("\u2550".encode() in wire) == utf8 and (b"\xcd" in wire) == (not utf8)
    # Before the intro clears the screen: the probe's cells are blank, the cursor back home.
    before = pyte.Screen(80, 25)
    pyte.Stream(before).feed(wire[:wire.index(b"\x1b[2J")].decode(encoding))
    assert before.display[0].strip() == "" and (before.cursor.y, before.cursor.x) == (0, 0)
    reference = started(Terminal(tmp_path / "ref")).start()
    reference.wait_for("Press (ENTER) to Continue", row=22)
    assert c.cells() == reference.cells()


def test_detect_against_a_silent_terminal(tmp_path, started):
    begun = time.monotonic()
    c = started(Terminal(tmp_path, ["/DETECT"], "utf-8", answers=0)).start()
    c.wait_for("Press (ENTER) to Continue", row=22, timeout=30)
    waited = time.monotonic() - begun
    wire = bytes(c.raw)
    assert c.queries == 2 and PROBE not in wire, "a terminal without ANSI got the probe"
    assert b"\xcd" in wire, "the door spoke UTF-8 to an unknown terminal"
    # Two unanswered questions of about 2 s each, and nothing more.
    assert waited < 4 + 3, waited
