"""Lexigrid the way a sysop installs it: cmake --install into a scratch prefix, a door directory
made by tarnlx-setup (which keeps whatever the sysop already has there), a whole call to the
installed door through a node's start script, and what the Debian package holds."""
import gzip
import os
import pathlib
import re
import subprocess

import pytest

from caller import CONTENT, RIGHT, Caller, drop_lines, read_list
from conftest import BUILD, ROOT

SHIPPED = sorted(p.name for p in CONTENT.iterdir() if p.is_file())
MAN_PAGES = sorted((ROOT / "docs" / "man").glob("*.[68]"))  # none until the pages are written
HOSTS = ROOT / "docs" / "hosts"
PROGRAMS = [name for name in ("tarnlx", "lxthm", "rlx") if (BUILD / name).exists()]
NAME = "ADA LOVELACE"


def install(prefix, destdir=None):
    env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
    if destdir:
        env["DESTDIR"] = str(destdir)
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], env=env,
                   check=True, capture_output=True)


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    path = tmp_path_factory.mktemp("prefix")
    install(path)
    return path


def run_setup(prefix, *args):
    return subprocess.run([str(prefix / "games" / "tarnlx-setup"), *map(str, args)],
                          capture_output=True, text=True)


def snapshot(directory):
    return {p.relative_to(directory): p.read_bytes() for p in directory.rglob("*") if p.is_file()}


def expected_layout():
    """Installed path (under the prefix) -> the bytes it must hold."""
    files = {f"games/{name}": (BUILD / name).read_bytes() for name in PROGRAMS}
    files.update({f"share/games/tarnlx/{name}": (CONTENT / name).read_bytes() for name in SHIPPED})
    files["share/doc/tarnlx/README.md"] = (ROOT / "README.md").read_bytes()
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


def test_a_whole_call_to_the_installed_door_from_a_node_script(prefix, tmp_path):
    door = tmp_path / "doors" / "lexigrid"
    made = run_setup(prefix, door, "--nodes", 2, "--bbs", "Installed BBS")
    assert made.returncode == 0, made.stderr
    script = door / "node2.sh"
    assert f"'{prefix}/games/tarnlx' TARNLX.CFG" in script.read_text()
    drop = door / "node2" / "DOOR.SYS"
    write_door_sys(drop)
    inode = drop.stat().st_ino
    c = Caller(door, "TARNLX.CFG")
    c.argv = [str(script)]
    try:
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
        assert re.search(rf"1\. Ada Lovelace +{total}\b", c.row(3)), c.dump()
        c.send("\r")
        c.wait_for("Please wait while Installed BBS reloads.")
        assert c.wait_exit() == 0
    finally:
        c.close()
    assert read_list(door)[1][0] == (total, "Ada Lovelace")
    assert drop.stat().st_ino != inode, "DOOR.SYS was not written back"
    assert not (door / "node1" / "DOOR.SYS").exists()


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


@pytest.mark.parametrize("args, message", [
    ([], "usage"),
    (["{door}", "--nodes", "0"], "--nodes wants a number from 1 to 999"),
    (["{door}", "--nodes", "2x"], "--nodes wants a number from 1 to 999"),
    (["{door}", "--nodes", "1000"], "--nodes wants a number from 1 to 999"),
    (["{door}", "--nodes", "2", "--node-dir", "/srv/bbs/node/"], "needs {n}"),
    (["{door}", "--nodes"], "usage"),
    (["{door}", "--force"], "usage"),
    (["{door}", "{door}2"], "usage"),
])
def test_setup_refuses_what_it_cannot_do_and_makes_nothing(prefix, tmp_path, args, message):
    door = tmp_path / "lexigrid"
    done = run_setup(prefix, *(a.replace("{door}", str(door)) for a in args))
    assert done.returncode != 0 and message in done.stderr, (done.returncode, done.stderr)
    assert not door.exists() and not (tmp_path / "lexigrid2").exists()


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
