"""The sysop's keys end to end: a caller on COM1 plays while the sysop watches the door on its own
terminal (the door's stdin and stdout) and presses Home, the arrows, F3 and F9."""
import pytest

from caller import WatchedCaller, make_game_dir, make_node

@pytest.fixture
def watched(tmp_path):
    game = make_game_dir(tmp_path / "game")
    drop = make_node(tmp_path / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    c = WatchedCaller(game, "TARNLX.CFG")
    c.drop = drop
    yield c.start()
    c.close()


def test_help_time_level_and_local_display(watched):
    c = watched
    c.to_theme_menu()
    c.sysop_wait(lambda: "HOME=Help" in c.sysop_row(24), "the status lines")
    assert c.sysop_row(23).startswith("1 (57600E) ADA LOVELACE")
    assert "Sec(30)=30" in c.sysop_row(24), "the entry level beside the current one"

    c.press("Home")
    help_row = "  F3=Print[Y]  F4=Page[Y]  F5=Shell  F7=Alarm[Y]  F8=Dump  F9=Display  F10=Chat"
    c.sysop_wait(lambda: c.sysop_row(24).startswith(help_row), "the key help")
    assert c.sysop_row(23).startswith("1  ↑ = Add Time     ↓ = Subtract Time     → = Add Level")
    c.press("F3")
    c.sysop_wait(lambda: "F3=Print[N]  F4=Page[Y]" in c.sysop_row(24), "the printer flag off")
    c.press("Home")
    c.sysop_wait(lambda: "HOME=Help" in c.sysop_row(24), "the status lines back")

    # Minutes remaining plus minutes since the log-on stay the same as the clock moves on: only
    # the sysop's keys change the sum.
    since, left, level = c.status_numbers()
    c.press("Up", "Up", "Down", "Right", "Right", "Left")
    c.settle()
    c.sysop_wait(lambda: c.status_numbers()[2] == 31, "level 31")
    since2, left2, _ = c.status_numbers()
    assert (since2 + left2) - (since + left) == 5, (c.sysop_row(23), c.sysop_row(24))
    assert "Sec(30)=31" in c.sysop_row(24)

    # F9 off: the sysop's screen goes blank and stays so while the caller goes on; the caller
    # sees nothing of it.
    before, sent = list(c.screen.display), len(c.raw)
    c.press("F9")
    c.sysop_wait(lambda: all(r.strip() == "" for r in c.sysop.display), "a blank screen")
    c.settle()
    assert len(c.raw) == sent and c.screen.display == before, "F9 sent the caller something"
    c.send("H\r")
    c.wait_for("Press (ENTER) to Continue", row=22)
    c.send("\r")
    c.wait_for("Select Theme 1-24 >", row=19)
    c.settle()
    assert all(r.strip() == "" for r in c.sysop.display), "output reached the blanked screen"

    # F9 on: the whole screen back, painted from the door's copy of the caller's, under fresh
    # status lines; not blank rows waiting for the door's next output.
    c.press("F9")
    c.sysop_wait(lambda: "HOME=Help" in c.sysop_row(24), "the status lines after F9")
    c.settle()
    assert c.sysop.display[:23] == c.screen.display[:23], "\n".join(c.sysop.display)
    assert "Select Theme 1-24 >" in c.sysop_row(19)
    assert "Sec(30)=31" in c.sysop_row(24)
    c.send("E\r")
    c.wait_for("Thank you for using Lexigrid")
    c.sysop_wait(lambda: any("Thank you for using Lexigrid" in r for r in c.sysop.display[:23]),
                 "the door's output on the sysop's screen again")
    assert c.wait_exit() == 0
    lines = c.drop.read_bytes().decode("cp437").split("\r\n")
    assert lines[14] == "31", "the level the sysop gave goes back to the BBS"
    assert lines[5:9] == ["Y", "N", "Y", "Y"], "display on again, the printer flag off"
