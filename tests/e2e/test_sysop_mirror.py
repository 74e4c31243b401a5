"""The sysop's screen mirrors the caller's at every prompt: the door draws its terminal once before
it waits, not after every output call, and must never leave the sysop a screen behind."""
import time

from caller import make_game_dir, make_node
from conftest import program

DOOR_ROWS = 23  # rows 24 and 25 are the sysop's status lines


def rows(screen):
    return [row.rstrip() for row in screen.display[:DOOR_ROWS]]


def at_prompt(run, what, shown, timeout=20):
    """Waits for the caller's prompt, then for the sysop's screen to show the same rows."""
    end = time.monotonic() + timeout
    while not shown(run.caller_screen.display) and time.monotonic() < end:
        run.pump()
    assert shown(run.caller_screen.display), what + ":\n" + "\n".join(run.caller_screen.display)
    end = time.monotonic() + 3
    while rows(run.screen) != rows(run.caller_screen) and time.monotonic() < end:
        run.pump()
    behind = [f"{a!r}\n{b!r}" for a, b in zip(rows(run.caller_screen), rows(run.screen)) if a != b]
    assert not behind, f"at {what} the sysop's screen is behind the caller's:\n" + "\n".join(behind)


STEPS = [
    ("the intro's pause", lambda d: "Press (ENTER) to Continue" in d[22], "\r"),
    ("the theme menu", lambda d: "Select Theme 1-24 >" in d[19], "2\r"),
    ("the first word", lambda d: d[7][59:63].strip() == "1" and d[4][6] != " ", "4"),
    ("a row echoed", lambda d: d[8][39:41] == "4,", "Q"),
    ("play again", lambda d: "Play Again (Y or N) ? " in d[21], "N"),
    ("the top-ten question", lambda d: "Would you like to see the Top Ten List?" in d[10], "N"),
]


def test_the_sysop_sees_each_prompt_as_the_caller_does(tmp_path, sysop):
    game = make_game_dir(tmp_path / "game")
    make_node(tmp_path / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    run = sysop([program("tarnlx"), "TARNLX.CFG"], game)
    run.answer_pauses = False
    for what, shown, keys in STEPS:
        at_prompt(run, what, shown)
        run.send_caller(keys)
    code, _ = run.finish()
    assert code == 0
    assert "Thank you for using Lexigrid" in "\n".join(rows(run.screen)), "the goodbye stays"
