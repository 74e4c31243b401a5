"""The end of a visit, whichever way it comes: the points the caller earned reach the top ten and
the callers' record (tarnlx.CLR) before the drop file goes back, and the caller learns how they
stand; an idle caller and one short of time are warned on the row under the door's screens."""
import signal
import time

import pytest

from caller import RIGHT, Caller, make_game_dir, make_node, read_list

NAME = "ADA LOVELACE"
LISTED = "Ada Lovelace"
IDLE_WARNING = "One minute to the keyboard timeout: press a key to stay"
TIME_WARNING = "5 minutes of your time are left"
NOTICE_ROW = 23  # the caller's row 24


def record(game):
    """tarnlx.CLR as {name: [total, games, words, best, theme, day, streak]}."""
    lines = (game / "tarnlx.CLR").read_bytes().decode("cp437").split("\r\n")
    assert lines[0] == "Lexigrid callers 1" and lines[-1] == "", lines
    fields = [line.split("\t") for line in lines[1:-1]]
    return {f[0]: [int(f[1]), int(f[2]), int(f[3]), int(f[4]), f[5], f[6], int(f[7])]
            for f in fields}


def set_clock(clock, offset):
    """Moves the door's clock of the day: libfaketime reads the offset from the file each time."""
    scratch = clock.with_suffix(".new")
    scratch.write_text(f"{offset}\n")
    scratch.replace(clock)


class Visit:
    def __init__(self, root, minutes=60, wrap=()):
        self.game = make_game_dir(root / "game")
        self.drop = make_node(root / "node1", self.game / "TARNLX.CFG", NAME, minutes=minutes)
        self.inode = self.drop.stat().st_ino
        self.caller = Caller(self.game, "TARNLX.CFG", wrap=wrap)

    def one_word(self):
        """Theme 2 and its first word answered right: the run total shown."""
        c = self.caller
        c.send("2\r")
        c.wait_word(1)
        assert c.answer_right() == RIGHT, c.dump()
        c.wait_word(2)
        return c.run_total()


def hang_up_after_the_game(v, clock):
    v.caller.send("Q")
    v.caller.wait_for("Play Again (Y or N) ? ", row=21)
    v.caller.hang_up()


def hang_up_mid_game(v, clock):
    v.caller.hang_up()


def sigterm_mid_game(v, clock):
    v.caller.proc.send_signal(signal.SIGTERM)


def idle_time_out(v, clock):
    c = v.caller
    grid, word = c.grid(), c.word()
    set_clock(clock, "+250")
    c.wait_for(IDLE_WARNING, row=NOTICE_ROW)
    c.pump(0.3)
    assert (c.grid(), c.word()) == (grid, word), "the warning moved the play screen"
    set_clock(clock, "+310")
    v.caller.wait_for("Keyboard timeout after 5.0 minutes . . .")


@pytest.mark.parametrize("ending, minutes, timed", [
    (hang_up_after_the_game, 60, False),
    (hang_up_mid_game, 5, False),
    (sigterm_mid_game, 60, False),
    (idle_time_out, 60, True),
], ids=["hang-up after a game", "hang-up mid-game, 5 minutes left", "SIGTERM", "idle time-out"])
def test_every_ending_keeps_the_points(tmp_path, ending, minutes, timed):
    clock = tmp_path / "clock"
    wrap = ()
    if timed:
        set_clock(clock, "+0")
        wrap = ("env", "LD_PRELOAD=/usr/$LIB/faketime/libfaketime.so.1",
                f"FAKETIME_TIMESTAMP_FILE={clock}", "FAKETIME_NO_CACHE=1",
                "FAKETIME_DONT_FAKE_MONOTONIC=1")
    v = Visit(tmp_path, minutes=minutes, wrap=wrap)
    c = v.caller
    c.start()
    try:
        if minutes <= 5:
            c.wait_for(TIME_WARNING, row=NOTICE_ROW)
        c.to_theme_menu()
        total = v.one_word()
        assert total > 0
        ended = time.time()
        ending(v, clock)
        assert c.wait_exit() == 0
        _, entries = read_list(v.game)
        assert entries[0] == (total, LISTED), entries
        assert record(v.game)[NAME][:3] == [total, 1, 1]
        assert v.drop.stat().st_ino != v.inode, "DOOR.SYS was not written back"
        kept = (v.game / "tarnlx.CLR").stat().st_mtime
        assert kept <= v.drop.stat().st_mtime, "the points were kept after the drop file"
        if not timed:
            assert kept - ended < 1, "the points were kept within the second"
        assert c.text().count(TIME_WARNING) == (1 if minutes <= 5 else 0)
    finally:
        c.close()


def test_the_caller_learns_how_they_stand(tmp_path):
    v = Visit(tmp_path)
    c = v.caller
    c.start()
    try:
        c.to_theme_menu()
        first = v.one_word()
        c.quit_to_top_ten()
        assert f"You scored {first:,} points on this visit" in c.row(8)
        shown = [c.row(r).strip() for r in range(12, 16)]
        assert shown == [f"Your total: {first:,} points", "You are number 1 of 10",
                         "You are number 1 of 1 caller", ""], c.dump()
        c.send("n")
        assert c.wait_exit() == 0
    finally:
        c.close()

    # The next visit ends at the theme menu: the lines stand over the sign-off banner.
    v.drop = make_node(tmp_path / "node1", v.game / "TARNLX.CFG", NAME)
    c = v.caller = Caller(v.game, "TARNLX.CFG")
    c.start()
    try:
        c.to_theme_menu()
        second = v.one_word()
        c.send("Q")
        c.wait_for("Play Again (Y or N) ? ", row=21)
        c.send("Y")
        c.wait_for("Select Theme 1-24 >", row=19)
        c.send("E\r")
        c.wait_for("Thanks for playing Lexigrid")
        text = c.text()
        assert f"You scored {second:,} points on this visit" in text
        assert f"Your total: {first + second:,} points" in text
        assert "You are number 1 of 1 caller" in text
        assert c.wait_exit() == 0
    finally:
        c.close()
    assert record(v.game)[NAME][:3] == [first + second, 2, 2]
