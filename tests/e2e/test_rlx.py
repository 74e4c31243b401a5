"""rlx, the daily library rotation, in a game directory on the dates libfaketime gives it: the
library count from the names "Lib*.dat", the state in RLX.CFG, the library line of TARNLX.CFG,
what it prints where, and how it fails."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import time

import pexpect
import pytest

from caller import CONTENT, NODE_UID, Caller, drop_lines
from conftest import faked_clock, gone_pid, program, program_for_anyone, temporary_name

TODAY = "03/07/26"
CONFIG = b"/bbs/node1/DOOR.SYS\r\nTarn Test BBS\r\nLIB1\r\nx\r\n"


def libraries(*names):
    return {name: b"Surprise Me\r\n" for name in names}


def state(number, date):
    return f"{number}\r\n{date}\r\n".encode()


def config(library):
    return f"/BBS/NODE1/DOOR.SYS\r\nTARN TEST BBS\r\n{library}\r\nX\r\n".encode()


# id, files before, files expected after (missing names: unchanged), status, error text.
CASES = [
    ("same-day", {**libraries("LIB1.DAT", "LIB2.DAT"), "RLX.CFG": state(1, TODAY),
                  "TARNLX.CFG": CONFIG}, {}, 0, ""),
    ("next", {**libraries("LIB1.DAT", "LIB2.DAT", "LIB3.DAT", "LIB4.DAT", "LIB5.DAT"),
              "RLX.CFG": state(1, "03/06/26"), "TARNLX.CFG": CONFIG},
     {"RLX.CFG": state(2, TODAY), "TARNLX.CFG": config("LIB2")}, 0, ""),
    ("wrap-to-1", {**libraries("LIB3.DAT", "LIB1.DAT", "LIB2.DAT"), "RLX.CFG": state(3, "03/06/26"),
                   "TARNLX.CFG": config("LIB3")},
     {"RLX.CFG": state(1, TODAY), "TARNLX.CFG": config("LIB1")}, 0, ""),
    ("no-library", {"RLX.CFG": state(5, "12/31/25"), "TARNLX.CFG": CONFIG},
     {"RLX.CFG": state(1, TODAY), "TARNLX.CFG": config("LIB1")}, 0, ""),
    # LIB12.DAT yields 1 by the name arithmetic; the count is the highest number, any letter case.
    ("name-arithmetic", {**libraries("lib4.dat", "LIB12.DAT", "Lib2.Dat", "LIB3.002"),
                         "RLX.CFG": state(3, "03/08/26"), "TARNLX.CFG": CONFIG},
     {"RLX.CFG": state(4, TODAY), "TARNLX.CFG": config("LIB4")}, 0, ""),
    ("directory-not-library", {"LIB5.DAT": None, **libraries("LIB1.DAT", "LIB2.DAT"),
                               "RLX.CFG": state(2, "03/06/26"), "TARNLX.CFG": CONFIG},
     {"RLX.CFG": state(1, TODAY), "TARNLX.CFG": config("LIB1")}, 0, ""),
    ("mixed-case-fifth-line-dropped",
     {**libraries("LIB1.DAT", "LIB2.DAT"), "RLX.CFG": state(1, "03/06/26"),
      "TARNLX.CFG": b"/bbs/node1/gtuser.bbs\r\nMy Lib-rary BBS\r\nlib1\r\nx\r\n2\r\n3\r\n"},
     {"RLX.CFG": state(2, TODAY),
      "TARNLX.CFG": b"/BBS/NODE1/GTUSER.BBS\r\nMY LIB-RARY BBS\r\nLIB2\r\nX\r\n"}, 0, ""),
    ("short-config-no-lib-line", {**libraries("LIB1.DAT", "LIB2.DAT"),
                                  "RLX.CFG": state(1, "03/06/26"), "TARNLX.CFG": b"door.sys\n"},
     {"RLX.CFG": state(2, TODAY), "TARNLX.CFG": b"DOOR.SYS\r\n\r\n\r\n\r\n"}, 0, ""),
    ("trailing-blank-in-date", {**libraries("LIB1.DAT", "LIB2.DAT"),
                                "RLX.CFG": state(1, TODAY + " "), "TARNLX.CFG": CONFIG},
     {"RLX.CFG": state(2, TODAY), "TARNLX.CFG": config("LIB2")}, 0, ""),
    ("number-not-a-number", {**libraries("LIB1.DAT", "LIB2.DAT"), "RLX.CFG": b" 1x\r\n01/01/26\r\n",
                             "TARNLX.CFG": CONFIG},
     {"RLX.CFG": state(1, TODAY), "TARNLX.CFG": config("LIB1")}, 0, ""),
    # The door reads TARNLX.CFG's lines whatever ends them, and a character 26 as a line's text.
    ("cr-only-config", {**libraries("LIB1.DAT", "LIB2.DAT"), "RLX.CFG": state(1, "03/06/26"),
                        "TARNLX.CFG": CONFIG.replace(b"\r\n", b"\r")},
     {"RLX.CFG": state(2, TODAY), "TARNLX.CFG": config("LIB2")}, 0, ""),
    ("mixed-line-ends", {**libraries("LIB1.DAT", "LIB2.DAT"), "RLX.CFG": state(1, "03/06/26"),
                         "TARNLX.CFG": b"/bbs/node1/DOOR.SYS\rTarn Test BBS\nLIB1\r\nx"},
     {"RLX.CFG": state(2, TODAY), "TARNLX.CFG": config("LIB2")}, 0, ""),
    ("cr-only-state", {**libraries("LIB1.DAT", "LIB2.DAT"), "RLX.CFG": b"1\r03/06/26\r",
                       "TARNLX.CFG": CONFIG},
     {"RLX.CFG": state(2, TODAY), "TARNLX.CFG": config("LIB2")}, 0, ""),
    ("ctrl-z-is-line-4", {**libraries("LIB1.DAT", "LIB2.DAT"), "RLX.CFG": state(1, "03/06/26"),
                          "TARNLX.CFG": b"/bbs/node1/DOOR.SYS\r\nTarn Test BBS\r\nLIB1\r\n\x1a"},
     {"RLX.CFG": state(2, TODAY),
      "TARNLX.CFG": b"/BBS/NODE1/DOOR.SYS\r\nTARN TEST BBS\r\nLIB2\r\n\x1a\r\n"}, 0, ""),
    ("lower-case-names", {**libraries("LIB1.DAT", "LIB2.DAT"), "rlx.cfg": state(1, "03/06/26"),
                          "tarnlx.cfg": CONFIG},
     {"rlx.cfg": state(2, TODAY), "tarnlx.cfg": config("LIB2")}, 0, ""),
    ("missing-rlx-cfg", {**libraries("LIB1.DAT"), "TARNLX.CFG": CONFIG}, {}, 1,
     "rlx: RLX.CFG: No such file or directory"),
    ("rlx-cfg-one-line", {**libraries("LIB1.DAT"), "RLX.CFG": b"1\r\n", "TARNLX.CFG": CONFIG},
     {}, 1, "rlx: RLX.CFG: line 2 is missing"),
    # TARNLX.CFG is read before anything is written: without it, RLX.CFG stays as it was, and the
    # library of the day is not lost.
    ("missing-tarnlx-cfg", {**libraries("LIB1.DAT", "LIB2.DAT"), "RLX.CFG": state(1, "03/06/26")},
     {}, 1, "rlx: TARNLX.CFG: No such file or directory"),
    # A line is kept whole, however long: a 300-character drop-file path still names its file.
    ("long-line-kept", {**libraries("LIB1.DAT", "LIB2.DAT"), "RLX.CFG": state(1, "03/06/26"),
                        "TARNLX.CFG": b"/" + b"d" * 299 + b"\r\nBBS\r\nLIB1\r\nX\r\n"},
     {"RLX.CFG": state(2, TODAY), "TARNLX.CFG": b"/" + b"D" * 299 + b"\r\nBBS\r\nLIB2\r\nX\r\n"},
     0, ""),
]


def lay_out(directory, files):
    for name, data in files.items():
        if data is None:
            (directory / name).mkdir()
        else:
            (directory / name).write_bytes(data)


def snapshot(directory):
    return {p.name: p.read_bytes() for p in directory.iterdir() if p.is_file()}


def rlx(directory, date="2026-03-07 12:00:00", wrap=()):
    # Run as another user, from where that user can reach it.
    path = program_for_anyone("rlx") if wrap else program("rlx")
    return subprocess.run([*wrap, *faked_clock("@" + date), path], cwd=directory,
                          capture_output=True)


@pytest.mark.parametrize("before, after, status, error", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_rotation(tmp_path, before, after, status, error):
    lay_out(tmp_path, before)
    expected = {**snapshot(tmp_path), **after}
    run = rlx(tmp_path)
    assert run.returncode == status, run.stderr
    assert run.stdout == b"", "nothing on standard output when it is no terminal"
    assert run.stderr.decode() == (error + "\n" if error else "")
    assert snapshot(tmp_path) == expected


# A file the sysop made read-only is refused by name, and neither file is written.
@pytest.mark.parametrize("read_only", ["RLX.CFG", "TARNLX.CFG"])
def test_a_read_only_file_is_refused(tmp_path, read_only):
    lay_out(tmp_path, {**libraries("LIB1.DAT", "LIB2.DAT"), "RLX.CFG": state(1, "03/06/26"),
                       "TARNLX.CFG": CONFIG})
    (tmp_path / read_only).chmod(0o444)
    before = snapshot(tmp_path)
    run = rlx(tmp_path)
    assert run.returncode == 1
    assert run.stderr.decode() == f"rlx: {read_only}: Permission denied\n"
    assert snapshot(tmp_path) == before
    assert (tmp_path / read_only).stat().st_mode & 0o777 == 0o444


# Stops the program for good right after its first file is renamed into place, as a kill
# between the two writes would.
STOP_AFTER_FIRST_RENAME = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>
int rename(const char* from, const char* to) {
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  int result = real(from, to);
  _exit(137);
  return result;
}
"""


def test_a_run_killed_between_its_writes_skips_no_library(tmp_path):
    shim = tmp_path / "stop.so"
    source = tmp_path / "stop.c"
    source.write_text(STOP_AFTER_FIRST_RENAME)
    subprocess.run(["cc", "-shared", "-fPIC", "-o", shim, source, "-ldl"], check=True)
    game = tmp_path / "game"
    game.mkdir()
    lay_out(game, {**libraries("LIB1.DAT", "LIB2.DAT", "LIB3.DAT"),
                   "RLX.CFG": state(1, "03/06/26"), "TARNLX.CFG": CONFIG})
    clock = faked_clock("@2026-03-07 12:00:00")
    preload = clock[1].replace("LD_PRELOAD=", f"LD_PRELOAD={shim} ")
    killed = subprocess.run([clock[0], preload, *clock[2:], program("rlx")], cwd=game)
    assert killed.returncode == 137
    assert rlx(game).returncode == 0, "the same day's run after the kill"
    assert (game / "TARNLX.CFG").read_bytes() == config("LIB2"), "the day's library is LIB2"
    assert (game / "RLX.CFG").read_bytes() == state(2, TODAY)
    assert rlx(game, "2026-03-08 12:00:00").returncode == 0
    assert (game / "TARNLX.CFG").read_bytes() == config("LIB3"), "the next day's, LIB3"


def test_a_day_later_rotates_again_and_the_same_day_not(tmp_path):
    lay_out(tmp_path, {**libraries("LIB1.DAT", "LIB2.DAT", "LIB3.DAT"),
                       "RLX.CFG": state(1, "03/06/26"), "TARNLX.CFG": CONFIG})
    for date, library in [("2026-03-07 00:00:01", 2), ("2026-03-07 23:59:59", 2),
                          ("2026-03-08 00:00:01", 3), ("2025-01-02 08:00:00", 1)]:
        assert rlx(tmp_path, date).returncode == 0
        assert (tmp_path / "TARNLX.CFG").read_bytes() == config(f"LIB{library}"), date
    assert (tmp_path / "RLX.CFG").read_bytes() == state(1, "01/02/25")


def test_a_terminal_sees_a_cleared_screen_and_one_empty_line(tmp_path):
    lay_out(tmp_path, {**libraries("LIB1.DAT"), "RLX.CFG": state(1, TODAY),
                       "TARNLX.CFG": CONFIG})
    child = pexpect.spawn(program("rlx"), cwd=str(tmp_path))
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    assert child.before == b"\x1b[H\x1b[2J\r\n"


@pytest.fixture
def node_dir():
    """A directory the node user may reach (tmp_path's parents are root's alone)."""
    root = pathlib.Path(tempfile.mkdtemp(prefix="rlx-"))
    root.chmod(0o755)
    yield root
    root.chmod(0o755)
    shutil.rmtree(root)


# A group the files are given that is not the writer's own: root may give any; another user only
# a group it belongs to, its own when it has no other.
FILE_GID = 100 if os.geteuid() == 0 else next(
    (g for g in os.getgroups() if g != os.getegid()), os.getegid())


def test_rewrites_keep_permissions_and_a_failed_write_changes_nothing(node_dir):
    lay_out(node_dir, {**libraries("LIB1.DAT", "LIB2.DAT"), "RLX.CFG": state(1, "03/06/26"),
                       "TARNLX.CFG": CONFIG})
    for name in ("RLX.CFG", "TARNLX.CFG"):
        os.chown(node_dir / name, NODE_UID, FILE_GID)
        os.chmod(node_dir / name, 0o640)
    assert rlx(node_dir).returncode == 0
    for name in ("RLX.CFG", "TARNLX.CFG"):
        st = (node_dir / name).stat()
        assert (st.st_uid, st.st_gid, st.st_mode & 0o7777) == (NODE_UID, FILE_GID, 0o640), name

    if os.geteuid() != 0:
        pytest.skip("the unwritable directory needs a second user")
    before = snapshot(node_dir)
    node_dir.chmod(0o555)  # the node user may not add the temporary file
    as_nobody = ["setpriv", f"--reuid={NODE_UID}", f"--regid={NODE_UID}", "--clear-groups"]
    run = rlx(node_dir, "2026-03-09 12:00:00", wrap=as_nobody)
    assert run.returncode == 1
    # TARNLX.CFG is written first, so its write is the one that fails.
    assert run.stderr.decode() == "rlx: TARNLX.CFG: Permission denied\n"
    assert snapshot(node_dir) == before
    assert sorted(os.listdir(node_dir)) == sorted(before)


@pytest.mark.parametrize("ends", [("\r\n",) * 4, ("\r",) * 4, ("\r", "\n", "\r\n", "")],
                         ids=["cr-lf", "cr-only", "mixed"])
def test_a_caller_plays_under_the_rotated_configuration(tmp_path, ends):
    """Upper-casing TARNLX.CFG upper-cases the drop file's lower-case path; the door still finds
    the BBS's drop file there and writes it back in place. Whatever ended the lines, the door
    reads the four that rlx writes."""
    game = tmp_path / "doors" / "lexigrid"
    game.mkdir(parents=True)
    for path in CONTENT.glob("LIB[12].*"):
        shutil.copy(path, game / path.name)
    drop = tmp_path / "bbs" / "node1" / "door.sys"
    drop.parent.mkdir(parents=True)
    drop.write_bytes("".join(line + "\n" for line in drop_lines("ADA LOVELACE")).encode())
    (game / "RLX.CFG").write_bytes(state(1, "01/01/99"))
    config_lines = [str(drop), "Tarn Test BBS", "LIB1", "x"]
    (game / "TARNLX.CFG").write_bytes("".join(map(str.__add__, config_lines, ends)).encode())

    assert subprocess.run([program("rlx")], cwd=game).returncode == 0
    line1 = (game / "TARNLX.CFG").read_bytes().split(b"\r\n")[0].decode()
    assert line1 == str(drop).upper() != str(drop)
    rotated = f"{line1}\r\nTARN TEST BBS\r\nLIB2\r\nX\r\n".encode()
    assert (game / "TARNLX.CFG").read_bytes() == rotated, "four lines ended by CR LF"

    c = Caller(game, game / "TARNLX.CFG").start()
    try:
        c.to_theme_menu()
        assert "Random Pick" in c.row(7), "the theme menu of LIB2:\n" + c.dump()
        c.send("E\r")
        c.wait_for("Thank you for using Lexigrid")
        assert c.wait_exit() == 0
    finally:
        c.close()
    lines = drop.read_bytes().decode("cp437").split("\r\n")
    assert len(lines) == 53 and lines[9] == "ADA LOVELACE", "written back with CR LF in place"
    bbs = tmp_path / "bbs"
    assert sorted(p.relative_to(bbs).as_posix() for p in bbs.rglob("*")) == ["node1", "node1/door.sys"]


@pytest.mark.parametrize("date, rotated", [("2026-03-07 12:00:00", False),
                                           ("2026-03-08 12:00:00", True)],
                         ids=["same-day", "new-day"])
def test_the_temporaries_of_a_killed_run_go_with_the_next_run(tmp_path, date, rotated):
    gone, alive = gone_pid(), os.getpid()
    stale = [temporary_name("RLX.CFG", gone, 1), temporary_name("TARNLX.CFG", gone, 2)]
    kept = [temporary_name("TARNLX.CFG", alive, 3),  # a writer still at work
            temporary_name("LIB1.DAT", gone, 4)]  # no file of rlx's
    lay_out(tmp_path, {**libraries("LIB1.DAT", "LIB2.DAT"), "RLX.CFG": state(1, TODAY),
                       "TARNLX.CFG": CONFIG, **{name: b"half" for name in stale + kept}})
    assert rlx(tmp_path, date).returncode == 0
    assert sorted(os.listdir(tmp_path)) == sorted(
        ["LIB1.DAT", "LIB2.DAT", "RLX.CFG", "TARNLX.CFG", *kept])
    assert ((tmp_path / "TARNLX.CFG").read_bytes() == config("LIB2")) == rotated


# A writer on another host sharing the directory, or in another container, may be at work with
# a pid that is dead here: its temporary goes only when nobody has written it for an hour.
def test_a_temporary_of_another_host_or_namespace_waits_an_hour(tmp_path):
    gone = gone_pid()
    ours = temporary_name("TARNLX.CFG", gone, 1)
    host, namespace = ours.split(".")[3:5]
    names = {"another host's": f"TARNLX.CFG.tmp.node2-nfs.{namespace}.{gone}.2",
             "another namespace's": f"TARNLX.CFG.tmp.{host}.{int(namespace) + 1}.{gone}.3"}
    lay_out(tmp_path, {**libraries("LIB1.DAT", "LIB2.DAT"), "RLX.CFG": state(1, TODAY),
                       "TARNLX.CFG": CONFIG})
    for what, name in names.items():
        (tmp_path / name).write_bytes(b"half")
        (tmp_path / (name + "0")).write_bytes(b"half")  # the same writer's, an hour old
        hour_ago = time.time() - 3660
        os.utime(tmp_path / (name + "0"), (hour_ago, hour_ago))
    (tmp_path / ours).write_bytes(b"half")  # this host's dead writer's: gone at once
    # On the machine's own clock, which the temporaries' times are of.
    run = subprocess.run([program("rlx")], cwd=tmp_path, capture_output=True)
    assert run.returncode == 0, run.stderr
    assert sorted(os.listdir(tmp_path)) == sorted(
        ["LIB1.DAT", "LIB2.DAT", "RLX.CFG", "TARNLX.CFG", *names.values()])


def test_a_linked_configuration_stays_a_link(tmp_path):
    """A sysop who keeps TARNLX.CFG elsewhere and links it in: the file it leads to is rewritten."""
    game, shared = tmp_path / "game", tmp_path / "shared"
    game.mkdir()
    shared.mkdir()
    lay_out(game, {**libraries("LIB1.DAT", "LIB2.DAT"), "RLX.CFG": state(1, "03/06/26")})
    (shared / "TARNLX.CFG").write_bytes(CONFIG)
    (game / "TARNLX.CFG").symlink_to("../shared/TARNLX.CFG")
    assert rlx(game).returncode == 0
    assert (game / "TARNLX.CFG").is_symlink()
    assert (shared / "TARNLX.CFG").read_bytes() == config("LIB2")
    assert sorted(os.listdir(shared)) == ["TARNLX.CFG"]
