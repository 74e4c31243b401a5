"""What the sysop can read when the door ends: the usage and version, the line on standard error
that says why a run ended, and the last screen left on the terminal once the door has let it go.
The sysop's terminal keeps xterm's alternate screen (SysopRun in caller.py), so what the door
drew there is gone when it leaves it, as on a real xterm."""
import os
import pathlib
import re
import shutil
import socket
import subprocess
import tempfile
import time

import pexpect
import pytest

from caller import NODE_UID, make_game_dir, make_node
from conftest import QUICK_PAUSES, ROOT, program, program_for_anyone

USAGE_OPTIONS = ["LOCAL", "/FD", "/<irq>", "%IRQ%", "/TELNET", "/UTF8", "/DETECT"]


# Asking how to run the door is no door run: it takes no terminal, writes no file, logs nothing.
@pytest.mark.parametrize("args, wanted", [
    ([], "usage"), (["--help"], "usage"), (["-h"], "usage"), (["--version"], "version"),
])
def test_usage_and_version_touch_nothing(tmp_path, sysop, args, wanted):
    run = sysop([program("tarnlx"), *args], tmp_path)
    started = time.monotonic()
    code, stderr = run.finish()
    assert (code, stderr) == (0, "")
    assert time.monotonic() - started < 2, "no error screen and no delay"
    assert os.listdir(tmp_path) == []
    assert b"\x1b" not in run.raw, "the terminal was taken"
    out = run.raw.decode().replace("\r\n", "\n")
    if wanted == "version":
        assert out == "tarnlx Lexigrid v1.92\n"
        return
    lines = out.splitlines()
    assert lines[0].startswith("usage: tarnlx CONFIG-FILE [options]")
    assert any(line.split()[:2] == ["tarnlx", "RESET"] for line in lines)
    for option in USAGE_OPTIONS:
        assert sum(line.split()[:1] == [option] for line in lines) == 1, (option, out)
    assert all(len(line) < 80 for line in lines)


def game_dir_without(root, name):
    game = make_game_dir(root / "game")
    (game / name).unlink()
    return game


NO_PORT = "/dev/tarnlx-no-such-port"
RECORDS = ROOT / "tests" / "fixtures" / "pcboard"
# A test as root runs the door as nobody where a file must be one the node user may not touch.
NODE_USER = NODE_UID if os.geteuid() == 0 else None


class Given:
    """What a case leaves for the run: the door's directory and the configuration named, the
    variables set, the user the door runs as, whether the caller plays to the end (leaves at
    the theme menu) before the error comes, and whether the error comes after the terminal query
    (whose answer the quick pauses would not wait for)."""

    def __init__(self, game, config="TARNLX.CFG", env=None, user=None, leave=False, query=False):
        self.game, self.config, self.env, self.user, self.leave = game, config, env or {}, user, leave
        self.query = query


def configured(root, drop_name, lines):
    """The door's directory and a node directory holding a drop file of the lines given."""
    game = make_game_dir(root / "game")
    drop = root / "node1" / drop_name
    drop.parent.mkdir()
    drop.write_bytes("".join(line + "\r\n" for line in lines).encode())
    (game / "TARNLX.CFG").write_bytes(f"{drop}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n".encode())
    return game, drop


def for_node_user(game):
    """The door's directory handed to the node user, who writes ATRIUM.ERR and the score list."""
    if NODE_USER is not None:
        for path in [game, *game.iterdir()]:
            os.chown(path, NODE_USER, NODE_USER)
    return NODE_USER


def game_dir_without(root, name):
    game = make_game_dir(root / "game")
    (game / name).unlink()
    return game


def missing_config(root):
    return make_game_dir(root / "game"), "tarnlx.cfg", "TARNLX.CFG", {}


def missing_drop_file(root):
    game = make_game_dir(root / "game")
    drop = make_node(root / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    drop.unlink()
    return game, "TARNLX.CFG", str(drop), {}


def no_config(root):
    game, config, _, _ = missing_config(root)
    return Given(game, config), "TARNLX.CFG: file not found"


def short_config(root):
    game = make_game_dir(root / "game")
    (game / "TARNLX.CFG").write_bytes(b"DOOR.SYS\r\nTarn Test BBS\r\nLIB1\r\n")
    return Given(game), "TARNLX.CFG: fewer than 4 lines"


def no_drop_file(root):
    game, _, drop, _ = missing_drop_file(root)
    return Given(game), f"{drop}: file not found"


def drop_file_a_directory(root):
    game, _, drop, _ = missing_drop_file(root)
    os.mkdir(drop)
    return Given(game), f"{drop}: is a directory"


def unreadable_drop_file(root):
    game = make_game_dir(root / "game")
    drop = make_node(root / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    drop.chmod(0)
    return Given(game, user=for_node_user(game)), f"{drop}: permission denied"


def unknown_drop_file(root):
    game, drop = configured(root, "chain.txt", ["1"])
    return Given(game), f"{drop}: not a drop file the door reads"


def door32_bad_handle(root):
    game, drop = configured(root, "DOOR32.SYS", ["2", "-1", "38400", "Tarn", "1", "Ada Lovelace",
                                                  "ada", "10", "30", "1", "1"])
    # No sysop's setting: line 2 alone names the caller's line.
    given = Given(game, env={"TARNLX_COM1": ""})
    return given, f'{drop}:2: handle "-1" is no descriptor the BBS left open'


def pcboard_node(root, pcboard_dat):
    game = make_game_dir(root / "game")
    node = root / "node1"
    node.mkdir()
    shutil.copy(RECORDS / "PCBOARD.SYS", node / "PCBOARD.SYS")
    if pcboard_dat:
        lines = ["x"] * 119
        lines[28] = str(node / "USERS")
        (node / "PCBOARD.DAT").write_bytes("".join(f"{l}\r\n" for l in lines).encode())
    (game / "TARNLX.CFG").write_bytes(f"{node}/PCBOARD.SYS\r\nTarn\r\nLIB1\r\nx\r\n".encode())
    return Given(game, env={"PCBDAT": ""}), node


def no_pcboard_dat(root):
    given, node = pcboard_node(root, pcboard_dat=False)
    return given, f"{node}/PCBOARD.DAT: file not found"


def no_users_file(root):
    given, node = pcboard_node(root, pcboard_dat=True)
    return given, f"{node}/PCBOARD.DAT:29: names {node}/USERS, which is not there"


def no_theme_file(root):
    game = game_dir_without(root, "LIB1.DAT")
    make_node(root / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    return Given(game), "LIB1.dat: file not found"


def short_theme_list(root):
    game = make_game_dir(root / "game")
    names = (game / "LIB1.DAT").read_bytes().split(b"\r\n")[:5]
    (game / "LIB1.DAT").write_bytes(b"".join(name + b"\r\n" for name in names))
    make_node(root / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    return Given(game, query=True), "LIB1.DAT: fewer than 24 theme names"


def short_score_list(root):
    game = make_game_dir(root / "game")
    (game / "tarnlx.BUL").write_bytes(b"TARNLX.BLT\r\n00000010 Ada Lovelace\r\n"
                                      b"00000005 Bob\r\n")
    make_node(root / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    return Given(game, query=True), "tarnlx.BUL: fewer than 11 lines"


# A configured path that would retitle and clear the terminal the line is read on.
CONTROL_BYTES = "\x1b]0;OWNED\x07\x1b[2J"


def control_bytes_in_path(root):
    game = make_game_dir(root / "game")
    drop = root / f"N{CONTROL_BYTES}" / "DOOR.SYS"
    (game / "TARNLX.CFG").write_bytes(f"{drop}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n".encode())
    return Given(game), f"{drop}: file not found"


def log_form(text):
    """A text as a log line shows it: control bytes in caret form, ESC as ^[."""
    return "".join(f"^{chr(ord(ch) ^ 0x40)}" if ord(ch) < 32 or ch == "\x7f" else ch
                   for ch in text)


def screen_form(text):
    """A text as the sysop's screen draws it: the two control bytes of CONTROL_BYTES as their
    code page 437 symbols."""
    return text.replace("\x1b", "\u2190").replace("\x07", "\u2022")


def no_port(root):
    game = make_game_dir(root / "game")
    make_node(root / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    return Given(game, env={"TARNLX_COM1": NO_PORT}), f"{NO_PORT}: device unavailable"


def unwritable_drop_file(root):
    game = make_game_dir(root / "game")
    drop = make_node(root / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    drop.chmod(0o444)
    drop.parent.chmod(0o555)
    given = Given(game, user=for_node_user(game), leave=True)
    return given, f"{drop}: permission denied"


@pytest.fixture
def root():
    """A directory of its own under /tmp, which the node user may reach."""
    made = pathlib.Path(tempfile.mkdtemp(dir="/tmp"))
    made.chmod(0o755)
    yield made
    for path in [made, *made.rglob("*")]:
        if path.is_dir() and not path.is_symlink():
            path.chmod(0o755)
    shutil.rmtree(made)


# The files given and the line on standard error that says why the run ended: the BBS's log or the
# sysop's console gets the reason in words, with the file (and its line where that is known) at
# fault. ATRIUM.ERR keeps its line as it always was, and the error screen stays readable: the
# code's text on row 20, what was at fault on row 22 (the sysop's list of drop files instead
# where the name is none of them).
@pytest.mark.parametrize("setup, code, location, shown", [
    (no_config, 53, 8, "File not found  Aborting"),
    (short_config, 62, 8, "Input Past End  Aborting"),
    (no_drop_file, 53, 30, "File not found  Aborting"),
    (drop_file_a_directory, 53, 30, "File not found  Aborting"),
    (unreadable_drop_file, 53, 30, "File not found  Aborting"),
    (unknown_drop_file, 64, 8, "The drop file named is none of them:"),
    (door32_bad_handle, 68, 14, "Device unavailable  Aborting"),
    (no_pcboard_dat, 53, 51, "File not found  Aborting"),
    (no_users_file, 53, 52, "File not found  Aborting"),
    (no_theme_file, 53, 120, "File not found  Aborting"),
    (short_theme_list, 62, 120, "Input Past End  Aborting"),
    (short_score_list, 62, 100, "Input Past End  Aborting"),
    (control_bytes_in_path, 53, 30, "File not found  Aborting"),
    (no_port, 68, 14, "Device unavailable  Aborting"),
    (unwritable_drop_file, 70, 80, "Permission denied  Aborting"),
], ids=["no-configuration", "configuration-of-3-lines", "no-drop-file", "drop-file-a-directory",
        "drop-file-unreadable", "drop-file-of-no-format", "door32-bad-handle",
        "pcboard-sys-without-pcboard-dat", "pcboard-dat-naming-no-users", "no-theme-file",
        "theme-list-of-5-names", "score-list-of-3-lines", "control-bytes-in-the-path", "no-port",
        "drop-file-unwritable-at-the-end"])
def test_the_error_that_ended_the_run_on_stderr(root, sysop, setup, code, location, shown):
    given, why = setup(root)
    # The error pauses pass quickly; a run that must reach the menu answers the terminal query.
    quick = () if given.leave or given.query else QUICK_PAUSES
    # A door run as the node user starts from where that user can reach it.
    door = program("tarnlx") if given.user is None else program_for_anyone("tarnlx")
    run = sysop([*quick, door, given.config], given.game, env=given.env, user=given.user)
    if given.leave:
        end = time.monotonic() + 20
        while "Select Theme 1-24 >" not in run.shown() and time.monotonic() < end:
            run.pump()
        run.send_caller("E\r")
    status, stderr = run.finish()
    assert status == 0
    assert stderr == f"tarnlx: {log_form(why)} (error {code})\n"
    log = (given.game / "ATRIUM.ERR").read_bytes().decode("ascii")
    line = (rf"Atrium: ERROR #  {code}  in Line {location}  ON \d\d-\d\d-\d{{4}} AT "
            r"\d\d:\d\d:\d\d\r\n")
    assert re.fullmatch(line, log), repr(log)
    assert shown in run.shown(), run.shown()
    if code != 64:
        # Below it: what was at fault and, where the code says too little, why (on two rows for a
        # long path); the subject alone where the code's text says it.
        at_fault = "".join(run.screen.display)
        text = shown.split("  Aborting")[0].lower()
        assert screen_form(why.removesuffix(": " + text)) in at_fault, run.shown()


# A host that reads the door's standard error through a pipe only once the door has ended: a
# drop-file path of 100 KB makes no line the pipe cannot hold. The line keeps its head and its
# end, and the run ends as any other.
def test_a_long_path_makes_a_bounded_line(tmp_path, sysop):
    game = make_game_dir(tmp_path / "game")
    drop = tmp_path.joinpath(*["N" * 200] * 500, "DOOR.SYS")  # as the door names it
    (game / "TARNLX.CFG").write_bytes(f"{drop}\r\nTarn Test BBS\r\nLIB1\r\nx\r\n".encode())
    run = sysop([program("tarnlx"), "TARNLX.CFG"], game)
    code, stderr = run.finish(timeout=20)
    assert code == 0
    assert len(stderr.encode()) <= 4096 < len(str(drop)), len(stderr)
    assert stderr.startswith(f"tarnlx: {str(drop)[:1000]}")
    assert re.search(r"NNN/DOOR\.SYS: [^\n]+ \(error 53\)\n\Z", stderr), stderr[-200:]
    assert (game / "ATRIUM.ERR").read_bytes().startswith(b"Atrium: ERROR #  53  in Line 30  ON ")


# A sysop who started the door by hand has standard error on the same terminal: the line comes
# after the terminal is given back, below the last screen, and both stay.
def test_the_line_follows_the_last_screen(tmp_path, sysop):
    game, config, subject, _ = missing_drop_file(tmp_path)
    run = sysop([*QUICK_PAUSES, program("tarnlx"), config], game, stderr_on_terminal=True)
    code, _ = run.finish()
    assert code == 0
    report = f"tarnlx: {subject}: file not found (error 53)".encode()
    left = run.raw.rindex(b"\x1b[?1049l")
    assert run.raw.index(report) > left, "the line was printed inside the door's screen"
    rows = [row.rstrip() for row in run.screen.display]
    # The error screen ends with the file at fault on row 22; the report comes right below it.
    at = next(i for i, row in enumerate(rows) if "File not found  Aborting" in row)
    named = next(i for i in range(at, len(rows)) if rows[i].strip() == subject)
    assert rows[named + 1:named + 2] == [report.decode()[:80]], run.shown()


# A local game's goodbye stays on the terminal after the door has ended.
def test_a_local_runs_goodbye_stays(tmp_path, sysop):
    game = make_game_dir(tmp_path / "game")
    run = sysop([program("tarnlx"), "LOCAL"], game)
    end = time.monotonic() + 20
    while "Select Theme 1-24 >" not in run.shown() and time.monotonic() < end:
        if "Press (ENTER) to Continue" in run.shown():
            os.write(run.sysop, b"\r")
        run.pump()
    assert "Select Theme 1-24 >" in run.shown(), run.shown()
    os.write(run.sysop, b"E\r")
    code, stderr = run.finish()
    assert (code, stderr) == (0, "")
    shown = run.shown()
    assert "Thanks for playing Lexigrid v1.92 by Tarn" in shown, shown
    assert "Returning you to DOS" in shown, shown
    assert "Select Theme" not in shown, "only the last screen is left"


# After an F5 shell the main screen holds what the shell left: the last screen starts on a clear
# screen, not printed over it.
def test_the_last_screen_after_a_shell_starts_on_a_clear_screen(tmp_path, sysop):
    game = make_game_dir(tmp_path / "game")
    shell = tmp_path / "shell.sh"
    shell.write_text("#!/bin/sh\necho LEFT BY THE SHELL\n")
    shell.chmod(0o755)
    run = sysop([program("tarnlx"), "LOCAL"], game, env={"SHELL": str(shell)})

    def until(text):
        end = time.monotonic() + 20
        while text not in run.shown() and time.monotonic() < end:
            run.pump()
        assert text in run.shown(), run.shown()

    until("Press (ENTER) to Continue")
    os.write(run.sysop, b"\r")
    until("Select Theme 1-24 >")
    os.write(run.sysop, b"\x1b[15~")  # F5
    until("I'm back. Thanks for waiting!")
    os.write(run.sysop, b"\r")
    until("Select Theme 1-24 >")
    os.write(run.sysop, b"E\r")
    code, stderr = run.finish()
    assert (code, stderr) == (0, "")
    shown = run.shown()
    assert "LEFT BY THE SHELL" not in shown, shown
    assert run.screen.display[0].strip(), "the last screen starts at the top:\n" + shown
    assert "Thanks for playing Lexigrid v1.92 by Tarn" in shown, shown


def in_own_dev(log_dir):
    """A command prefix that runs a program with log_dir as its /dev, in a mount namespace of its
    own, so that syslog(3)'s /dev/log is the socket the test reads; None where no namespace can be
    made here."""
    prefix = ["unshare", "-Urm", "sh", "-c", 'mount --bind "$0" /dev && exec "$@"', str(log_dir)]
    tried = subprocess.run([*prefix, "true"], capture_output=True)
    return prefix if tried.returncode == 0 else None


# The line on standard error goes to the system log too, as syslog(3) sends it to /dev/log
# (journald's socket): identity tarnlx with the door's pid, an error of the user facility, and
# control bytes escaped there as well.
def test_the_error_line_reaches_the_system_log(root):
    given, why = control_bytes_in_path(root)
    log_dir = root / "dev"
    log_dir.mkdir()
    prefix = in_own_dev(log_dir)
    if prefix is None:
        pytest.skip("no mount namespace of its own can be made here (unshare -Urm failed), so "
                    "/dev/log cannot be a socket of the test's")
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as log:
        log.bind(str(log_dir / "log"))
        log_dir.joinpath("log").chmod(0o777)
        run = subprocess.run([*prefix, *QUICK_PAUSES, program("tarnlx"), given.config],
                             cwd=given.game, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=20)
        log.settimeout(5)
        said = log.recv(65536).decode()
    line = f"tarnlx: {log_form(why)} (error 53)"
    assert (run.returncode, run.stderr.decode()) == (0, line + "\n")
    assert re.fullmatch(r"<11>\w{3} [ \d]\d \d\d:\d\d:\d\d tarnlx\[\d+\]: (.*)", said), said
    assert said.split("]: ", 1)[1] == line


# An error while the caller's line is held (XOFF): the run ends at once, as the error says,
# rather than 300 seconds later through the stall watch or by an abort at the close.
def test_an_error_while_the_line_is_held_ends_the_run(root, sysop):
    given, why = unwritable_drop_file(root)
    run = sysop([program_for_anyone("tarnlx") if given.user else program("tarnlx"), "TARNLX.CFG"],
                given.game, user=given.user)
    end = time.monotonic() + 20
    while "Select Theme 1-24 >" not in run.shown() and time.monotonic() < end:
        run.pump()
    assert "Select Theme 1-24 >" in run.shown(), run.shown()
    os.write(run.caller, b"\x13")  # XOFF: the door's output to the caller stops
    run.pump(0.3)
    started = time.monotonic()
    os.write(run.sysop, b"\x1b[19~")  # F8: the goodbye, then the drop file cannot be written
    status, stderr = run.finish(timeout=20)
    assert time.monotonic() - started < 10, "the run waited on the held line"
    assert (status, stderr) == (0, f"tarnlx: {why} (error 70)\n")
    log = (given.game / "ATRIUM.ERR").read_bytes().decode("ascii")
    assert re.fullmatch(r"Atrium: ERROR #  70  in Line 80  ON \S+ AT \S+\r\n", log), repr(log)


# With the caller on the door's terminal (/FD) there is no sysop's screen: the error's line is
# all anyone sees, so it comes at once, before the error's pause, on the terminal given back
# (cooked, so each line starts at the left), the ATRIUM.ERR line that could not be written
# after it; and the door ends after the pause.
def test_a_run_on_a_terminal_says_its_error_before_the_pause(root, terminal):
    game = game_dir_without(root, "LIB1.DAT")
    make_node(root / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    (game / "ATRIUM.ERR").symlink_to("/dev/full")
    t = terminal([program("tarnlx"), "TARNLX.CFG", "/FD"], cwd=str(game))
    report = b"tarnlx: LIB1.dat: file not found (error 53)\r\n"
    end = time.monotonic() + 20
    seen_at, answered = None, False
    while t.child.isalive() and time.monotonic() < end:
        t.pump(0.05)
        if t.raw.endswith(b"\x1b[6n"):
            t.send(b"\x1b[1;1R")
        if not answered and b"to Continue" in t.raw:
            t.send(b"\r")
            answered = True
        if seen_at is None and report in t.raw:
            seen_at = time.monotonic()
    t.child.expect(pexpect.EOF, timeout=5)
    ended_at = time.monotonic()
    t.child.close()
    assert t.child.exitstatus == 0
    assert seen_at is not None, bytes(t.raw[-300:])
    assert ended_at - seen_at > 1.5, "the line came only at the end"
    logged = re.search(rb"\r\nAtrium: ERROR #  53  in Line 120  ON \S+ AT \S+\r\n", t.raw)
    assert logged and logged.start() > t.raw.index(report), bytes(t.raw[-300:])
