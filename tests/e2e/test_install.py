"""Lexigrid the way a sysop installs it: cmake --install into a scratch prefix, a door directory
made by tarnlx-setup (which keeps whatever the sysop already has there, and gives the BBS's user
or group what its nodes write), whole calls to the installed door through a node's start script,
on the sample drop file and as the BBS's user, and what the Debian package holds."""
import grp
import gzip
import os
import pathlib
import pwd
import re
import shutil
import stat
import subprocess
import tempfile

import pytest

from caller import CONTENT, RIGHT, Caller, HostCaller, drop_lines, read_list
from conftest import BUILD, ROOT

SHIPPED = sorted(p.name for p in CONTENT.iterdir() if p.is_file())
MAN_PAGES = sorted((ROOT / "docs" / "man").glob("*.[68]"))  # none until the pages are written
HOSTS = ROOT / "docs" / "hosts"
PROGRAMS = [name for name in ("tarnlx", "lxthm", "rlx", "lxleague") if (BUILD / name).exists()]
NAME = "ADA LOVELACE"
# The user and group the BBS runs its doors as: nobody's when the tests run as root (a user other
# than the sysop), else the tester's own, the only ones another user may give files to.
BBS_UID = 65534 if os.geteuid() == 0 else os.geteuid()
BBS_USER = pwd.getpwuid(BBS_UID).pw_name
BBS_GID = pwd.getpwuid(BBS_UID).pw_gid
BBS_GROUP = grp.getgrgid(BBS_GID).gr_name
AS_BBS = ("setpriv", f"--reuid={BBS_UID}", f"--regid={BBS_GID}", "--clear-groups") \
    if os.geteuid() == 0 else ()


def install(prefix, destdir=None):
    env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
    if destdir:
        env["DESTDIR"] = str(destdir)
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], env=env,
                   check=True, capture_output=True)


def open_directory():
    """A scratch directory every user may enter (tmp_path's parents are the tester's alone)."""
    path = pathlib.Path(tempfile.mkdtemp(prefix="tarnlx-install-"))
    path.chmod(0o755)
    return path


@pytest.fixture(scope="module")
def prefix():
    """The installed programs, where the BBS's user can run them."""
    path = open_directory()
    install(path)
    yield path
    shutil.rmtree(path)


@pytest.fixture
def bbs_root():
    path = open_directory()
    yield path
    shutil.rmtree(path)


def run_setup(prefix, *args):
    return subprocess.run([str(prefix / "games" / "tarnlx-setup"), *map(str, args)],
                          capture_output=True, text=True)


def snapshot(directory):
    return {p.relative_to(directory): p.read_bytes() for p in directory.rglob("*") if p.is_file()}


def debian_copyright():
    """LICENSE as Debian's machine-readable copyright file, the MIT licence by its Debian name."""
    head, text = (ROOT / "LICENSE").read_text().split("\n\n", 1)
    holder, text = text.split("\n\n", 1)
    assert head == "MIT License" and holder == "Copyright (c) 2026 the Lexigrid authors"
    body = "\n".join(" " + (line or ".") for line in text.strip().split("\n"))
    return ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: Lexigrid\n\nFiles: *\nCopyright: 2026 the Lexigrid authors\n"
            f"License: Expat\n{body}\n").encode()


def expected_layout():
    """Installed path (under the prefix) -> the bytes it must hold."""
    files = {f"games/{name}": (BUILD / name).read_bytes() for name in PROGRAMS}
    files.update({f"share/games/tarnlx/{name}": (CONTENT / name).read_bytes() for name in SHIPPED})
    files["share/doc/tarnlx/README.md"] = (ROOT / "README.md").read_bytes()
    files["share/doc/tarnlx/reference.md"] = (ROOT / "docs" / "reference.md").read_bytes()
    files["share/doc/tarnlx/copyright"] = debian_copyright()
    for name in ("league.md", "scores.schema.json", "scores.html"):
        files[f"share/doc/tarnlx/{name}"] = (ROOT / "docs" / name).read_bytes()
    if HOSTS.is_dir():
        files.update({f"share/doc/tarnlx/hosts/{p.relative_to(HOSTS)}": p.read_bytes()
                      for p in HOSTS.rglob("*") if p.is_file()})
    return files


@pytest.mark.parametrize("where", ["prefix", "DESTDIR"])
def test_install_puts_everything_in_the_games_layout(tmp_path, where):
    if where == "prefix":
        install(tmp_path / "opt")
        root = tmp_path / "opt"
    else:
        install("/usr", destdir=tmp_path / "stage")
        root = tmp_path / "stage" / "usr"
    for path, data in expected_layout().items():
        assert (root / path).read_bytes() == data, path
    for page in MAN_PAGES:
        installed = root / "share" / "man" / f"man{page.suffix[1:]}" / f"{page.name}.gz"
        assert gzip.decompress(installed.read_bytes()) == page.read_bytes(), page.name
    for program in [*PROGRAMS, "tarnlx-setup"]:
        assert os.access(root / "games" / program, os.X_OK), program
    assert sorted(p.name for p in (root / "share/games/tarnlx").iterdir()) == SHIPPED


def write_door_sys(path):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes("".join(line + "\r\n" for line in drop_lines(NAME)).encode())


def play_a_whole_game(c, name, bbs="My Linux BBS"):
    """Theme 2 to its tenth word, no second game, the top ten (the caller first), goodbye; the
    game's total."""
    c.start()
    c.to_theme_menu()
    c.send("2\r")
    for number in range(1, 11):
        c.wait_word(number)
        assert c.answer_right() == RIGHT, c.dump()
    c.wait_for("Play Again (Y or N) ? ", row=21)
    total = c.run_total()
    c.send("N")
    c.wait_for("Would you like to see the Top Ten List? [Y/n] >", row=10)
    c.send("Y")
    c.wait_for("Press (ENTER) to Continue", row=22)
    assert re.search(rf"1\. {name} +{total}\b", c.row(3)), c.dump()
    c.send("\r")
    c.wait_for(f"Please wait while {bbs} reloads.")
    assert c.wait_exit() == 0
    return total


def test_a_whole_call_to_the_installed_door_from_a_node_script(prefix, tmp_path):
    door = tmp_path / "doors" / "lexigrid"
    made = run_setup(prefix, door, "--nodes", 2, "--bbs", "Installed BBS")
    assert made.returncode == 0, made.stderr
    script = door / "node2.sh"
    assert f"'{prefix}/games/tarnlx' \"${{TARNLX_CFG:-TARNLX.CFG}}\" \"$@\"" in script.read_text()
    sample = (door / "node1" / "DOOR.SYS").read_bytes()
    drop = door / "node2" / "DOOR.SYS"
    write_door_sys(drop)
    inode = drop.stat().st_ino
    c = Caller(door, "TARNLX.CFG")
    c.argv = [str(script)]
    try:
        total = play_a_whole_game(c, "Ada Lovelace", "Installed BBS")
    finally:
        c.close()
    assert read_list(door)[1][0] == (total, "Ada Lovelace")
    assert drop.stat().st_ino != inode, "DOOR.SYS was not written back"
    assert (door / "node1" / "DOOR.SYS").read_bytes() == sample, "node 1's file was written"


def test_the_sample_drop_file_plays_a_whole_game_through_node1(prefix, tmp_path):
    door = tmp_path / "lexigrid"
    made = run_setup(prefix, door, "--nodes", 1)
    assert made.returncode == 0, made.stderr
    assert "wrote a sample DOOR.SYS (see SAMPLE.TXT) in node1" in made.stdout
    note = (door / "node1" / "SAMPLE.TXT").read_text()
    assert "sample" in note and f"{door}/node1.sh /FD" in note, note
    drop = door / "node1" / "DOOR.SYS"
    assert drop.read_bytes().decode("cp437").split("\r\n")[9] == "SAMPLE CALLER"
    c = HostCaller([str(door / "node1.sh"), "/FD"], door)
    try:
        total = play_a_whole_game(c, "Sample Caller")
    finally:
        c.close()
    assert read_list(door)[1][0] == (total, "Sample Caller")
    lines = drop.read_bytes().decode("cp437").split("\r\n")
    assert len(lines) == 53 and lines[9] == "SAMPLE CALLER", lines


def test_a_node_of_the_bbs_user_plays_and_writes_its_drop_file_back(prefix, bbs_root):
    """As the host leaves it: node 2's script run as the BBS's user, on a cooked pty, with the
    DOOR.SYS the host wrote (LF line ends) over the sample."""
    door = bbs_root / "doors" / "lexigrid"
    made = run_setup(prefix, door, "--nodes", 2, "--user", BBS_USER)
    assert made.returncode == 0, made.stderr
    assert f"node1 node2 to user {BBS_USER}: writable by it" in made.stdout, made.stdout
    drop = door / "node2" / "DOOR.SYS"
    host = subprocess.run([*AS_BBS, "sh", "-c", 'cat >"$0"', str(drop)], capture_output=True,
                          input="".join(line + "\n" for line in drop_lines(NAME)).encode())
    assert host.returncode == 0, host.stderr
    c = HostCaller([str(door / "node2.sh"), "/FD"], door, wrap=AS_BBS)
    try:
        total = play_a_whole_game(c, "Ada Lovelace")
        assert c.proc.stderr.read() == b"", "the door reported an error"
    finally:
        c.close()
    data = drop.read_bytes()
    assert b"\n" not in data.replace(b"\r\n", b""), "DOOR.SYS was not written back"
    assert data.decode("cp437").split("\r\n")[9] == NAME
    assert read_list(door)[1][0] == (total, "Ada Lovelace")
    for path in (drop, door / "tarnlx.BUL", door / "tarnlx.LCK"):
        assert path.stat().st_uid == BBS_UID, path


@pytest.mark.parametrize("args, owner, group, mode_dir, mode_file", [
    (["--user", BBS_USER], BBS_UID, None, 0o700, 0o600),
    (["--group", BBS_GROUP], 0 if os.geteuid() == 0 else os.geteuid(), BBS_GID, 0o2770, 0o660),
    (["--user", BBS_USER, "--group", BBS_GROUP], BBS_UID, BBS_GID, 0o2770, 0o660),
], ids=["user", "group", "user-and-group"])
def test_setup_gives_the_bbs_what_its_nodes_write(prefix, bbs_root, args, owner, group, mode_dir,
                                                  mode_file):
    door = bbs_root / "lexigrid"
    door.mkdir()
    # Left by an earlier set-up and a trial run as the sysop; and a file of the sysop's own.
    for name in ("tarnlx.BUL", "ATRIUM.ERR", "TARNLX.CFG", "notes.txt"):
        (door / name).write_bytes(b"x\r\n")
        (door / name).chmod(0o644)
    mine = (door / "notes.txt").stat()
    made = run_setup(prefix, door, "--nodes", 2, *args)
    assert made.returncode == 0, made.stderr
    assert re.search(r"gave the door directory, its \d+ door files, the start scripts node1.sh "
                     r"node2.sh, the node directories node1 node2 to ", made.stdout), made.stdout
    given = [door, door / "node1", door / "node2", door / "LIB1.DAT", door / "TARNLX.CFG",
             door / "tarnlx.BUL", door / "ATRIUM.ERR", door / "node2" / "DOOR.SYS",
             door / "node1.sh"]
    for path in given:
        st = path.stat()
        assert st.st_uid == owner, path
        if group is not None:
            assert st.st_gid == group, path
        want = mode_dir if path.is_dir() else mode_file
        assert stat.S_IMODE(st.st_mode) & want == want, (path, oct(st.st_mode))
    after = (door / "notes.txt").stat()
    assert (after.st_uid, after.st_gid, after.st_mode) == (mine.st_uid, mine.st_gid, mine.st_mode)
    script = (door / "node1.sh").read_text()
    assert ("umask 002" in script) == (group is not None), script


def test_setup_keeps_a_sysops_files_and_scores_byte_for_byte(prefix, tmp_path):
    door = tmp_path / "lexigrid"
    door.mkdir()
    sysops = {
        "lib1.005": b"EDITED\r\nWORDS\r\n",  # the door matches names in any case: no LIB1.005 beside
        "TARNLX.CFG": b"/srv/bbs/node1/DOOR.SYS\r\nMy Own BBS\r\nLIB3\r\nx\r\n",
        "RLX.CFG": b"3\r\n12/21/26\r\n",
        "tarnlx.BUL": (ROOT / "tests/fixtures/scorelist/tarnlx.BUL").read_bytes(),
        "tarnlx.BLT": b"plain bulletin\r\n",
        "tarnlxG.BLT": b"\x1b[1mansi bulletin\r\n",
        "ATRIUM.ERR": b"Atrium: ERROR #  53  in Line 125\r\n",
        "node2.sh": b"#!/bin/sh\nexec my-own-wrapper\n",
    }
    for name, data in sysops.items():
        (door / name).write_bytes(data)
    (door / "node2.sh").chmod(0o700)

    first = run_setup(prefix, door, "--nodes", 3, "--bbs", "Not Used")
    assert first.returncode == 0, first.stderr
    after = snapshot(door)
    for name, data in sysops.items():
        assert after[pathlib.Path(name)] == data, name
    assert (door / "node2.sh").stat().st_mode & 0o777 == 0o700
    for name in SHIPPED:
        if name.upper() not in {n.upper() for n in sysops}:
            assert after[pathlib.Path(name)] == (CONTENT / name).read_bytes(), name
    names = {p.name for p in door.iterdir()}
    assert "LIB1.005" not in names and {"node1.sh", "node3.sh"} <= names
    assert "kept node2.sh" in first.stdout
    assert re.search(r"differ from the shipped ones:.*\blib1\.005\b", first.stdout), first.stdout
    assert "TARNLX.CFG" in first.stdout and "--bbs not used" in first.stdout

    second = run_setup(prefix, door, "--nodes", 3)
    assert second.returncode == 0 and "copied 0 files" in second.stdout, second.stdout
    assert snapshot(door) == after


def test_a_second_run_gives_the_bbs_a_door_directory_set_up_before(prefix, bbs_root):
    """Set up first without the BBS's user, the node directories are the sysop's: a second run
    with --user gives them, an empty one too, and the drop file in them."""
    door = bbs_root / "lexigrid"
    assert run_setup(prefix, door, "--nodes", 2).returncode == 0
    for name in ("DOOR.SYS", "SAMPLE.TXT"):
        (door / "node2" / name).unlink()
    again = run_setup(prefix, door, "--nodes", 2, "--user", BBS_USER)
    assert again.returncode == 0, again.stderr
    assert "kept node1.sh" in again.stdout and "node directories node1 node2" in again.stdout
    for path in (door, door / "node1", door / "node2", door / "node1" / "DOOR.SYS"):
        assert path.stat().st_uid == BBS_UID, path


def test_a_changed_node_dir_pattern_rewrites_the_start_scripts(prefix, bbs_root):
    """Set up for a trial first, then for the BBS's node directories: the scripts follow the new
    pattern and say so, a run with the same pattern keeps them, and a run without one (after an
    upgrade) keeps the pattern they have."""
    door, bbs = bbs_root / "lexigrid", bbs_root / "bbs"
    assert run_setup(prefix, door, "--nodes", 2, "--user", BBS_USER).returncode == 0
    (bbs / "node1").mkdir(parents=True)
    os.chown(bbs / "node1", BBS_UID, -1)
    pattern = f"{bbs}/node{{n}}/"
    moved = run_setup(prefix, door, "--nodes", 2, "--user", BBS_USER, "--node-dir", pattern)
    assert moved.returncode == 0, moved.stderr
    for n in (1, 2):
        assert (f"rewrote node{n}.sh: node {n} reads its drop file in {bbs}/node{n}/, no longer "
                f"in {door}/node{n}/") in moved.stdout, moved.stdout
        assert f"PCBDIR='{bbs}/node{n}/' PCBNODE={n} exec" in (door / f"node{n}.sh").read_text()
        assert (door / f"node{n}.sh").stat().st_uid == BBS_UID
    assert moved.stderr == (f"tarnlx-setup: node 2's directory {bbs}/node2/ is not there: the BBS "
                            f"makes it, or make it for user {BBS_USER}\n"), moved.stderr
    scripts = snapshot(door)
    for args in (["--node-dir", pattern], []):
        again = run_setup(prefix, door, "--nodes", 2, *args)
        assert again.returncode == 0 and "rewrote" not in again.stdout, again.stdout
        assert f"kept node1.sh, as it was: node 1 reads its drop file in {bbs}/node1/" in again.stdout
        assert snapshot(door) == scripts


def test_a_start_script_of_an_older_set_up_is_written_in_the_new_form(prefix, tmp_path):
    door = tmp_path / "lexigrid"
    assert run_setup(prefix, door, "--nodes", 1).returncode == 0
    script = door / "node1.sh"
    new = script.read_text()
    script.write_text("\n".join(line.replace('"${TARNLX_CFG:-TARNLX.CFG}"', "TARNLX.CFG")
                                for line in new.splitlines() if not line.startswith("trap ")) + "\n")
    again = run_setup(prefix, door, "--nodes", 1)
    assert "rewrote node1.sh in this version's form: node 1 reads its drop file in " \
        f"{door}/node1/" in again.stdout, again.stdout
    assert script.read_text() == new


@pytest.mark.parametrize("mode, owner, warned", [
    (0o700, BBS_UID, False),
    (0o555, BBS_UID, True),
    (0o755, 0, True),  # root's, and the BBS's user another
], ids=["the-bbs-users", "read-only", "roots"])
def test_setup_says_when_the_bbs_user_may_not_write_a_node_directory(prefix, bbs_root, mode,
                                                                      owner, warned):
    if owner != BBS_UID and os.geteuid() != 0:
        pytest.skip("needs root: a node directory of another user than the BBS's")
    node = bbs_root / "bbs" / "node1"
    node.mkdir(parents=True)
    os.chown(node, owner, -1)
    node.chmod(mode)
    done = run_setup(prefix, bbs_root / "lexigrid", "--nodes", 1, "--user", BBS_USER,
                     "--node-dir", str(node))
    assert done.returncode == 0, done.stderr
    warning = (f"tarnlx-setup: user {BBS_USER} may not write node 1's directory {node}/: the door "
               "could not write its drop file back there\n")
    assert done.stderr == (warning if warned else ""), done.stderr


def test_help_is_the_usage_on_standard_output(prefix):
    done = run_setup(prefix, "--help")
    assert done.returncode == 0 and done.stderr == "", done.stderr
    assert done.stdout.startswith("usage: tarnlx-setup DIR ") and "--node-dir PATTERN" in done.stdout
    wrong = run_setup(prefix, "--nodes")
    assert wrong.returncode == 2 and wrong.stdout == "" and wrong.stderr == done.stdout


@pytest.mark.parametrize("args, message", [
    ([], "usage"),
    (["{door}", "--nodes", "0"], "--nodes wants a number from 1 to 999"),
    (["{door}", "--nodes", "2x"], "--nodes wants a number from 1 to 999"),
    (["{door}", "--nodes", "1000"], "--nodes wants a number from 1 to 999"),
    (["{door}", "--nodes", "2", "--node-dir", "/srv/bbs/node/"], "needs {n}"),
    (["{door}", "--nodes"], "usage"),
    (["{door}", "--force"], "usage"),
    (["{door}", "{door}2"], "usage"),
    (["{door}", "--user", "no-such-bbs-user"], "--user no-such-bbs-user: no such user"),
    (["{door}", "--group", "no-such-bbs-group"], "--group no-such-bbs-group: no such group"),
    (["{door}", "--user"], "usage"),
])
def test_setup_refuses_what_it_cannot_do_and_makes_nothing(prefix, tmp_path, args, message):
    door = tmp_path / "lexigrid"
    done = run_setup(prefix, *(a.replace("{door}", str(door)) for a in args))
    assert done.returncode != 0 and message in done.stderr, (done.returncode, done.stderr)
    assert not door.exists() and not (tmp_path / "lexigrid2").exists()


def test_only_root_gives_the_door_to_another_user(prefix, bbs_root):
    """The sysop as a user who is not root (the BBS's user when the tests run as root)."""
    door = bbs_root / "lexigrid"
    done = subprocess.run([*AS_BBS, str(prefix / "games" / "tarnlx-setup"), str(door), "--user",
                           "root"], capture_output=True, text=True)
    assert done.returncode == 1 and "only root may give files to another user" in done.stderr
    assert not door.exists()


def test_the_package_holds_the_install_and_declares_its_libraries(tmp_path):
    subprocess.run(["cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"), "-B",
                    str(tmp_path)], check=True, capture_output=True, cwd=BUILD)
    deb, = tmp_path.glob("tarnlx_*.deb")
    listing = subprocess.run(["dpkg-deb", "-c", str(deb)], check=True, capture_output=True,
                             text=True).stdout
    held = {line.split()[-1].removeprefix("./") for line in listing.splitlines()}
    wanted = {f"usr/{path}" for path in expected_layout()} | {"usr/games/tarnlx-setup"}
    wanted |= {f"usr/share/man/man{p.suffix[1:]}/{p.name}.gz" for p in MAN_PAGES}
    assert wanted <= held, sorted(wanted - held)
    assert not [name for name in held if ".so" in name], "a library is bundled"
    depends = subprocess.run(["dpkg-deb", "-f", str(deb), "Depends"], check=True,
                             capture_output=True, text=True).stdout
    assert re.search(r"\blibc6 \(>=", depends) and "libtinfo6" in depends, depends
    # The maintainer is the build's setting, by default the project with no address made up.
    setting = re.search(r"^TARNLX_MAINTAINER:STRING=(.*)$", (BUILD / "CMakeCache.txt").read_text(),
                        re.M).group(1)
    maintainer = subprocess.run(["dpkg-deb", "-f", str(deb), "Maintainer"], check=True,
                                capture_output=True, text=True).stdout.strip()
    assert maintainer == setting and "example" not in maintainer, maintainer
    default = re.search(r'set\(TARNLX_MAINTAINER "([^"]*)"', (ROOT / "cmake/Install.cmake").read_text())
    assert default.group(1) == "Lexigrid"
