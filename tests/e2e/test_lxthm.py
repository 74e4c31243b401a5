"""lxthm, the theme editor, on a pseudo-terminal as a sysop runs it (and from piped lines as a
script does): its screens, renames and word changes answered yes and no, the library files
afterwards byte for byte, the refusals, the errors, and the terminal given back."""
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import termios
import time

import pexpect
import pytest

from caller import NODE_UID, Caller, make_game_dir, make_node
from conftest import gone_pid, program, temporary_name

# A hand-made library: mixed line ends, a line after the 24th, a last line without its end and
# an unusable word, all of which must survive a change of one other line.
NAMES = b"".join([b"Surprise Me\r\n", b"Fruit\n", b"Vegetables\r\n", b"Farm Animals\r\n",
                  b"Ocean Life\r\n"] + [b"Theme %d\r\n" % n for n in range(6, 25)]
                 + [b"notes, never read"])
WORDS = (b"EEL\r\nCRAB\r\nSEAL\r\nshark\nWHALE\r\nSQUID\r\nDOLPHIN\r\nOCTOPUS\r\nLOBSTER\r\n"
         b"STARFISH")
FRUIT = b"".join(b"%s\r\n" % w for w in [b"APPLE", b"PEAR", b"PLUM", b"KIWI", b"LIME", b"FIG",
                                          b"DATE", b"MANGO", b"LEMON", b"GRAPE"])
THEME_PROMPT = "Enter theme number to work with > "
WORD_PROMPT = "Enter # of word to replace > "


def make_library(directory, base="LIB7"):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / f"{base}.DAT").write_bytes(NAMES)
    (directory / f"{base}.002").write_bytes(FRUIT)
    (directory / f"{base}.005").write_bytes(WORDS)
    return directory


def files(directory):
    return {p.name: p.read_bytes() for p in directory.iterdir()}


def spawn(directory, *args, wrap=()):
    argv = [*wrap, program("lxthm"), *args]
    return pexpect.spawn(argv[0], argv[1:], cwd=str(directory), encoding="cp437", timeout=10,
                         dimensions=(25, 80))


def to_theme(child, theme):
    """From the start to the edit menu of the theme typed."""
    child.expect_exact("Press any key to continue..")
    child.send("x")
    child.expect_exact("THEME MENU:   S)elect a theme   Q)uit ")
    child.send("s")
    child.expect_exact(THEME_PROMPT)
    child.send(theme + "\r")
    child.expect_exact("EDIT MENU:   R)ename theme   E)dit words   Q)uit")


def quit_editor(child):
    child.send("q")
    child.expect_exact("THEME MENU:")
    child.send("Q")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0


def test_screens(tmp_path):
    child = spawn(make_library(tmp_path), "lib7")
    child.expect_exact("\r\nTarn Lexigrid Theme Editor v1.19\r\n\r\nPress any key to continue..")
    child.send("\x1b[A")  # an arrow is one key
    child.expect_exact("\r\nLIB7.DAT\r\n\r\n 1  > Surprise Me        13 > Theme 13\r\n")
    child.expect_exact(" 12 > Theme 12           24 > Theme 24\r\n\r\n"
                       "Current theme >>      Current file >> \r\n"
                       "THEME MENU:   S)elect a theme   Q)uit ")
    child.send("s")
    child.expect_exact(THEME_PROMPT)
    child.send("5\r")
    child.expect_exact("THEME : OCEAN LIFE\r\n\r\n 1  > EEL\r\n 2  > CRAB\r\n 3  > SEAL\r\n"
                       " 4  > shark\r\n")
    child.expect_exact(" 10 > STARFISH\r\n\r\nCurrent theme >> Ocean Life     Current file >> "
                       "LIB7.005\r\nEDIT MENU:   R)ename theme   E)dit words   Q)uit")
    child.send("z")  # any other key shows the edit menu again
    child.expect_exact("THEME : OCEAN LIFE")
    quit_editor(child)


@pytest.mark.parametrize("answer, changed", [("y", True), ("Y", True), ("n", False), ("", False),
                                             ("yes", False)])
def test_word_change(tmp_path, answer, changed):
    before = files(make_library(tmp_path))
    (tmp_path / "LIB7.005").chmod(0o604)
    child = spawn(tmp_path, "LIB7")
    to_theme(child, "5")
    child.send("E")
    child.expect_exact(WORD_PROMPT)
    child.send("3\r")
    child.expect_exact("Current word > SEAL\r\n    New word > ")
    child.send("bear\r")
    child.expect_exact(" >> BEAR << is the word you want (y/N) ? ")
    child.send(answer + "\r")
    child.expect_exact("EDIT MENU:")
    quit_editor(child)
    expected = WORDS.replace(b"SEAL\r\n", b"BEAR\r\n") if changed else WORDS
    assert files(tmp_path) == {**before, "LIB7.005": expected}
    assert (tmp_path / "LIB7.005").stat().st_mode & 0o7777 == 0o604, "the permissions stay"


@pytest.mark.parametrize("answer, changed", [("y", True), ("N", False)])
def test_rename(tmp_path, answer, changed):
    before = files(make_library(tmp_path))
    child = spawn(tmp_path, "LIB7")
    to_theme(child, "2")
    child.send("r")
    child.expect_exact("Current theme  > Fruit\r\nNew theme name > ")
    child.send("Fruit, \"sweet\"  \r")
    child.expect_exact(' >> Fruit, "sweet"   << is the theme name you want (y/N) ? ')
    child.send(answer + "\r")
    shown = 'Fruit, "sweet"  ' if changed else "Fruit"
    child.expect_exact(f"THEME : {shown.upper()}\r\n")
    child.expect_exact(f"Current theme >> {shown}     Current file >> LIB7.002")
    quit_editor(child)
    expected = NAMES.replace(b"Fruit\n", b'Fruit, "sweet"  \n') if changed else NAMES
    assert files(tmp_path) == {**before, "LIB7.DAT": expected}


def test_theme_1_reads_no_word_file_and_05_names_the_file_as_typed(tmp_path):
    make_library(tmp_path)
    (tmp_path / "LIB7.0005").write_bytes(FRUIT.replace(b"APPLE", b"QUINCE"))
    child = spawn(tmp_path, "LIB7")
    to_theme(child, "1")
    assert "THEME : SURPRISE ME\r\n\r\n 1  > \r\n 2  > \r\n" in child.before
    assert "Current file >> LIB7.001\r\n" in child.before
    child.send("Q")
    for typed, first, name, file in [("2", "APPLE", "FRUIT", "LIB7.002"),
                                     ("1", "APPLE", "SURPRISE ME", "LIB7.001"),
                                     ("05", "QUINCE", "OCEAN LIFE", "LIB7.0005")]:
        child.expect_exact("THEME MENU:")
        child.send("S")
        child.expect_exact(THEME_PROMPT)
        child.send(typed + "\r")
        child.expect_exact(f"THEME : {name}\r\n\r\n 1  > {first}\r\n")
        child.expect_exact(f"Current file >> {file}\r\n")
        child.send("Q")
    child.expect_exact("THEME MENU:")
    child.send("Q")
    child.expect(pexpect.EOF)
    assert not (tmp_path / "LIB7.001").exists()


# What is typed where, and what the editor answers before it asks again.
NEW_WORD = "    New word > "
REFUSALS = [
    (THEME_PROMPT, "25\r", "Theme number must be 1 to 24\r\n"),
    (THEME_PROMPT, "0\r", "Theme number must be 1 to 24\r\n"),
    (THEME_PROMPT, "five\r", ""),
    (THEME_PROMPT, "\r", ""),
    (THEME_PROMPT, "5\r", ""),
    ("EDIT MENU:", "E", ""),
    (WORD_PROMPT, "11\r", "Word number must be 0 to 10\r\n"),
    (WORD_PROMPT, "-1\r", ""),
    (WORD_PROMPT, "two\r", ""),
    (WORD_PROMPT, "3\r", "Current word > SEAL\r\n"),
    (NEW_WORD, "cat\r", "Word must be 4 to 8 characters long\r\n"),
    (WORD_PROMPT, "3\r", ""),
    (NEW_WORD, "elephants\r", "Word must be 4 to 8 characters long\r\n"),
    (WORD_PROMPT, "3\r", ""),
    (NEW_WORD, "r2d2\r", "Word must be letters A to Z only\r\n"),
    (WORD_PROMPT, "3\r", ""),
    (NEW_WORD, "sea lion\r", "Word must be letters A to Z only\r\n"),
    (WORD_PROMPT, "3\r", ""),
    (NEW_WORD, "\r", ""),  # an empty word ends the dialog
]


def test_refusals_ask_again_and_change_nothing(tmp_path):
    before = files(make_library(tmp_path))
    child = spawn(tmp_path, "LIB7")
    child.expect_exact("Press any key")
    child.send("x")
    child.expect_exact("THEME MENU:")
    child.send("S")
    for prompt, typed, answer in REFUSALS:
        child.expect_exact(prompt)
        child.send(typed)
        if answer:
            child.expect_exact(typed.replace("\r", "\r\n") + answer)
    child.expect_exact("EDIT MENU:")
    child.send("E")
    child.expect_exact(WORD_PROMPT)
    child.send("0\r")  # 0 ends the dialog without a question
    child.expect_exact("EDIT MENU:")
    assert "(y/N)" not in child.before
    quit_editor(child)
    assert files(tmp_path) == before


def test_a_theme_name_longer_than_the_play_screen_shows_is_refused(tmp_path):
    before = files(make_library(tmp_path))
    child = spawn(tmp_path, "LIB7")
    to_theme(child, "5")
    child.send("R")
    child.expect_exact("New theme name > ")
    child.send("A" * 19 + "\r")
    child.expect_exact("Theme name may be at most 18 characters\r\nNew theme name > ")
    child.send("B" * 18 + "\r")
    child.expect_exact("(y/N) ? ")
    child.send("y\r")
    child.expect_exact("EDIT MENU:")
    quit_editor(child)
    assert files(tmp_path) == {**before, "LIB7.DAT": NAMES.replace(b"Ocean Life", b"B" * 18)}


def assert_terminal_given_back(child):
    lflag = termios.tcgetattr(child.child_fd)[3]
    assert lflag & termios.ECHO and lflag & termios.ICANON, "echo and line mode given back"


@pytest.mark.parametrize("args, theme, error", [
    (["NOPE"], None, "lxthm: NOPE.dat: No such file or directory"),
    ([], None, "lxthm: lxthm.dat: No such file or directory"),
    (["LIB7"], "6", "lxthm: LIB7.006: No such file or directory"),
    (["LIB7"], "01", "lxthm: LIB7.0001: No such file or directory"),
], ids=["library", "default-library", "word-file", "01-is-not-1"])
def test_a_missing_file_stops_the_editor(tmp_path, args, theme, error):
    before = files(make_library(tmp_path))
    child = spawn(tmp_path, *args)
    child.expect_exact("Press any key")
    child.send("x")
    if theme:
        child.expect_exact("THEME MENU:")
        child.send("S")
        child.expect_exact(THEME_PROMPT)
        child.send(theme + "\r")
    child.expect_exact(error + "\r\n")
    assert_terminal_given_back(child)
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 1
    assert files(tmp_path) == before


@pytest.fixture
def node_dir():
    """A directory the node user may reach (tmp_path's parents are root's alone)."""
    root = pathlib.Path(tempfile.mkdtemp(prefix="lxthm-"))
    root.chmod(0o755)
    yield root
    root.chmod(0o755)
    shutil.rmtree(root)


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to run the editor as another user")
@pytest.mark.parametrize("change", ["word", "rename"])
def test_an_unwritable_library_directory_stops_the_editor(node_dir, change):
    library = make_library(node_dir / "lib")
    for path in library.iterdir():
        os.chown(path, NODE_UID, NODE_UID)  # the files are the user's; the directory is not
    library.chmod(0o755)
    before = files(library)
    as_nobody = ["setpriv", f"--reuid={NODE_UID}", f"--regid={NODE_UID}", "--clear-groups"]
    child = spawn(library, "LIB7", wrap=as_nobody)
    to_theme(child, "5")
    if change == "word":
        child.send("E")
        child.expect_exact(WORD_PROMPT)
        child.send("3\r")
        child.expect_exact("New word > ")
        child.send("BEAR\r")
        failed = "LIB7.005"
    else:
        child.send("R")
        child.expect_exact("New theme name > ")
        child.send("Sea Life\r")
        failed = "LIB7.DAT"
    child.expect_exact("(y/N) ? ")
    child.send("y\r")
    child.expect_exact(f"lxthm: {failed}: Permission denied\r\n")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 1
    assert files(library) == before


@pytest.mark.parametrize("where, stop, status", [
    ("menu", "\x03", 130),
    ("line", "\x03", 130),
    ("menu", signal.SIGHUP, 129),
    ("line", signal.SIGTERM, 143),
], ids=["ctrl-c-at-a-menu", "ctrl-c-in-a-line", "hang-up-signal", "terminate"])
def test_the_terminal_is_given_back_however_the_editor_ends(tmp_path, where, stop, status):
    before = files(make_library(tmp_path))
    child = spawn(tmp_path, "LIB7")
    to_theme(child, "5")
    if where == "line":
        child.send("E")
        child.expect_exact(WORD_PROMPT)
        child.send("3\r")
        child.expect_exact("New word > ")
        child.send("BEA")
        child.expect_exact("BEA")
    lflag = termios.tcgetattr(child.child_fd)[3]
    assert bool(lflag & termios.ICANON) == (where == "line"), "single keys at a menu only"
    if isinstance(stop, str):
        child.send(stop)
    else:
        child.kill(stop)
    child.expect(pexpect.EOF)
    assert_terminal_given_back(child)
    child.close()
    assert (child.exitstatus, child.signalstatus) == (status, None)
    assert files(tmp_path) == before


def test_a_hang_up_ends_the_editor(tmp_path):
    """The terminal goes away under a waiting editor: it ends, and does not spin."""
    make_library(tmp_path)
    master, slave = os.openpty()
    proc = subprocess.Popen([program("lxthm"), "LIB7"], cwd=tmp_path, stdin=slave, stdout=slave,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(slave)
    end = time.monotonic() + 10
    seen = b""
    while b"Press any key" not in seen and time.monotonic() < end:
        seen += os.read(master, 4096)
    os.close(master)
    assert proc.wait(timeout=10) == 1


def pipe(directory, script, *args):
    return subprocess.run([program("lxthm"), *args], cwd=directory, input=script.encode(),
                          capture_output=True, timeout=10)


def test_piped_lines_script_the_editor(tmp_path):
    before = files(make_library(tmp_path))
    run = pipe(tmp_path, "\nS\n5\nE\n3\nbear\ny\nR\nSea Life\nY\nQ\nQ\n", "lib7")
    assert run.returncode == 0, run.stderr
    assert b"\x1b" not in run.stdout, "no terminal, no screen clearing"
    assert b"\nLIB7.DAT\n\n 1  > Surprise Me" in run.stdout
    assert b" >> BEAR << is the word you want (y/N) ? " in run.stdout
    assert files(tmp_path) == {**before, "LIB7.005": WORDS.replace(b"SEAL", b"BEAR"),
                               "LIB7.DAT": NAMES.replace(b"Ocean Life", b"Sea Life")}

    run = pipe(tmp_path, "\nS\n5\nE\n4\n")
    assert run.returncode == 1
    assert run.stderr == b"\nlxthm: lxthm.dat: No such file or directory\n"
    run = pipe(tmp_path, "\nS\n5\nE\n4\n", " lib7 ")
    assert run.returncode == 1
    assert run.stderr == b"\nlxthm: the input ended before Q\n"


def word_change(number, word):
    return f"\nS\n5\nE\n{number}\n{word}\ny\nQ\nQ\n"


def rename(theme, name):
    return f"\nS\n{theme}\nR\n{name}\nY\nQ\nQ\n"


NAMES_24 = b"".join(b"Theme %d\r\n" % n for n in range(1, 24)) + b"Theme 24"
# id, file, its bytes, the script, the file's bytes afterwards. The line changed is the one the
# game reads by that number; every other line keeps its bytes, its line end included.
LINE_END_CASES = [
    ("cr-only-words", "LIB7.005", WORDS.replace(b"\r\n", b"\r").replace(b"\n", b"\r"),
     word_change(3, "bear"), b"EEL\rCRAB\rBEAR\rshark\rWHALE\rSQUID\rDOLPHIN\rOCTOPUS\rLOBSTER\r"
     b"STARFISH"),
    ("cr-before-cr-lf-is-an-empty-line", "LIB7.005", b"EEL\r\r\nCRAB\r\nSEAL\r\n",
     word_change(3, "bear"), b"EEL\r\r\nBEAR\r\nSEAL\r\n"),
    ("mixed-last-line-without-end", "LIB7.005", b"EEL\rCRAB\nSEAL\r\nSTARFISH",
     word_change(4, "bear"), b"EEL\rCRAB\nSEAL\r\nBEAR"),
    ("ctrl-z-after-the-last-line", "LIB7.005", WORDS + b"\r\n\x1a", word_change(10, "bear"),
     WORDS.replace(b"STARFISH", b"BEAR") + b"\r\n\x1a"),
    # The game reads a character 26 as a character of its line, as the editor replaces it.
    ("ctrl-z-in-the-last-word", "LIB7.005", WORDS + b"\x1a", word_change(10, "bear"),
     WORDS.replace(b"STARFISH", b"BEAR")),
    ("lines-added-with-the-file's-end", "LIB7.005", b"EEL\rCRAB", word_change(4, "bear"),
     b"EEL\rCRAB\r\rBEAR\r"),
    ("cr-only-names", "LIB7.DAT", NAMES.replace(b"\r\n", b"\r").replace(b"\n", b"\r"),
     rename(5, "Sea Life"),
     NAMES.replace(b"\r\n", b"\r").replace(b"\n", b"\r").replace(b"Ocean Life", b"Sea Life")),
    # An emptied line ends with CR LF where its LF would join the CR before it, or it had no end.
    ("emptied-after-a-cr", "LIB7.DAT", NAMES.replace(b"Surprise Me\r\n", b"Surprise Me\r"),
     rename(2, ""), NAMES.replace(b"Surprise Me\r\nFruit\n", b"Surprise Me\r\r\n")),
    ("emptied-last-line", "LIB7.DAT", NAMES_24, rename(24, ""),
     NAMES_24.replace(b"Theme 24", b"\r\n")),
]


@pytest.mark.parametrize("name, data, script, expected", [c[1:] for c in LINE_END_CASES],
                         ids=[c[0] for c in LINE_END_CASES])
def test_line_ends_as_the_game_reads_them(tmp_path, name, data, script, expected):
    make_library(tmp_path)
    (tmp_path / "LIB7.024").write_bytes(FRUIT)
    (tmp_path / name).write_bytes(data)
    before = files(tmp_path)
    run = pipe(tmp_path, script, "LIB7")
    assert run.returncode == 0, run.stderr
    assert files(tmp_path) == {**before, name: expected}


def test_the_temporaries_of_a_killed_editor_go_with_the_next_one(tmp_path):
    before = files(make_library(tmp_path))
    gone, alive = gone_pid(), os.getpid()
    stale = [temporary_name("LIB7.DAT", gone, 1), temporary_name("LIB7.005", gone, 2),
             temporary_name("LIB7.024", gone, 3)]
    kept = {temporary_name("LIB7.002", alive, 4): b"half",  # a writer still at work
            temporary_name("LIB8.DAT", gone, 5): b"half"}  # another library's
    for name in [*stale, *kept]:
        (tmp_path / name).write_bytes(b"half")
    run = pipe(tmp_path, "\nQ\n", "LIB7")  # the editor changes nothing
    assert run.returncode == 0, run.stderr
    assert files(tmp_path) == {**before, **kept}


def test_the_game_asks_for_a_word_replaced_in_a_cr_only_file(tmp_path, started):
    game = make_game_dir(tmp_path / "game")
    make_node(tmp_path / "node1", game / "TARNLX.CFG", "ADA LOVELACE")
    words = (game / "LIB1.002").read_bytes().replace(b"\r\n", b"\r")
    assert words.startswith(b"FIG\rKIWI\rPEAR\r") and b"\n" not in words
    (game / "LIB1.002").write_bytes(words)
    run = pipe(game, "\nS\n2\nE\n3\nplantain\ny\nQ\nQ\n", "LIB1")
    assert run.returncode == 0, run.stderr
    assert (game / "LIB1.002").read_bytes() == words.replace(b"\rPEAR\r", b"\rPLANTAIN\r")

    c = started(Caller(game, "TARNLX.CFG").start())
    c.to_theme_menu()
    c.send("2\r")
    assert c.wait_word(1) == "PLANTAIN", "the longest word comes first:\n" + c.dump()


# A file the sysop made read-only is refused by name, as a failed write, and stays as it was.
@pytest.mark.parametrize("script, read_only", [(word_change(3, "bear"), "LIB7.005"),
                                               (rename(5, "Sea Life"), "LIB7.DAT")],
                         ids=["word", "rename"])
def test_a_read_only_library_file_is_refused(tmp_path, script, read_only):
    before = files(make_library(tmp_path))
    (tmp_path / read_only).chmod(0o444)
    run = pipe(tmp_path, script, "LIB7")
    assert run.returncode == 1
    assert run.stderr.decode().endswith(f"lxthm: {read_only}: Permission denied\n")
    assert files(tmp_path) == before
