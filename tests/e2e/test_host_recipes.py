"""The wrapper script and TARNLX.CFG of the host recipes, run as a Linux BBS runs a native door:
the caller on a pseudo-terminal left in cooked mode with echo on, as the door's standard input
and output and its controlling terminal, and the node's DOOR.SYS with LF line ends. Each way a
host says the caller is gone (SIGHUP, SIGTERM, the pseudo-terminal closed) must end the door in
time, with the drop file written back and exit status 0."""
import os
import re
import signal

import pytest

from caller import HostCaller, drop_lines, make_game_dir
from conftest import ROOT, program

RECIPES = ROOT / "docs" / "hosts" / "README.md"
NAME = "ADA LOVELACE"
# Synchronet sends SIGTERM 5 s after SIGHUP and SIGKILL 5 s after that.
HOST_PATIENCE = 5


def recipe_blocks(kind):
    return re.findall(rf"```{kind}\n(.*?)```", RECIPES.read_text(), re.S)


@pytest.fixture
def host(tmp_path):
    """A door directory set up as the recipe says, a node directory, and the recipe's wrapper."""
    door = make_game_dir(tmp_path / "doors" / "lexigrid")
    config = next(b for b in recipe_blocks("") if b.startswith("%PCBDIR%"))
    (door / "TARNLX.CFG").write_text(config)
    wrapper = recipe_blocks("sh")[0]
    assert wrapper.rstrip().splitlines()[-1].startswith("exec "), "the door takes the shell's place"
    wrapper = wrapper.replace("/bbs/doors/lexigrid", str(door))
    wrapper = wrapper.replace("/usr/games/tarnlx", program("tarnlx"))
    script = tmp_path / "lexigrid.sh"
    script.write_text(wrapper)
    script.chmod(0o755)
    node = tmp_path / "node2"
    node.mkdir()
    (node / "DOOR.SYS").write_bytes("".join(line + "\n" for line in drop_lines(NAME)).encode())
    made = []

    def start():
        # The node directory without its last "/": the wrapper adds it.
        c = HostCaller([str(script), "2", str(node)], door)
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
