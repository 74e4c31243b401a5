"""A caller on COM1 of a Lexigrid door run: the game directory, the node's DOOR.SYS, the pty the
door opens as its port, and an 80 x 25 screen of what the caller sees."""
import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import termios
import time
import tty

import pyte

from conftest import ROOT, program

CONTENT = ROOT / "content"
QUERY = b"\x1b[6n"
REPLY = b"\x1b[1;1R"
CSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")

# Root may write any file: a test that needs a node user who may not runs the door as nobody,
# on the caller's pty handed over to that user.
NODE_UID = 65534 if os.geteuid() == 0 else os.geteuid()
AS_NODE_USER = ("sh", "-c", f'chown {NODE_UID} "$TARNLX_COM1" && exec setpriv --reuid={NODE_UID} '
                f'--regid={NODE_UID} --clear-groups "$@"', "node") if os.geteuid() == 0 else ()

RIGHT = "* CORRECT *"
WRONG = ("WRONG !", "BAD   !", "NOPE !!")

# Keypad digit -> (row step, column step) on the grid, top row 0.
STEPS = {9: (-1, 1), 6: (0, 1), 3: (1, 1), 2: (1, 0), 1: (1, -1), 4: (0, -1), 7: (-1, -1),
         8: (-1, 0)}


def make_game_dir(path):
    """The door's own directory: the word library and whichever screen files exist."""
    path.mkdir(parents=True, exist_ok=True)
    names = ["LIB1.DAT"] + [f"LIB1.{n:03d}" for n in range(2, 25)]
    names += ["LXINT.ANS", "LXTHEME.ANS", "lxgscr.ANS", "lxinst.txt"]
    for name in names:
        if (CONTENT / name).exists():
            shutil.copy(CONTENT / name, path / name)
    return path


def drop_lines(name, graphics="GR", minutes=60):
    lines = [
        "COM1:", "57600", "8", "1", "57600", "Y", "Y", "Y", "Y", name,
        "Localhost", "123-456-7890", "123-456-7890", "NOPE", "30", "2", "12/22/26", "15360",
        str(minutes), graphics, "25", "N", "1,2,3,4,5,6,7", "1", "01/01/99", "6", "Z", "0", "0",
        "0", "999999", "01/02/80", "X:\\MAIN\\", "X:\\GEN\\", "doortester", "caller6", "00:05",
        "Y", "Y", "Y", "7", "256", "07/07/90", "01:29", "01:29", "9999", "0", "0", "0", "None",
        "0", "0",
    ]
    assert len(lines) == 52
    return lines


def make_node(node_dir, config_path, name, graphics="GR", bbs="Tarn Test BBS", minutes=60):
    """A node directory with its DOOR.SYS, and the door configuration pointing at it."""
    node_dir.mkdir(parents=True, exist_ok=True)
    drop = node_dir / "DOOR.SYS"
    lines = drop_lines(name, graphics, minutes)
    drop.write_bytes("".join(line + "\r\n" for line in lines).encode())
    config_path.write_bytes(f"{drop}\r\n{bbs}\r\nLIB1\r\nx\r\n".encode())
    return drop


def read_list(game_dir):
    """tarnlx.BUL as (bulletin path, [(score, name)] best first)."""
    lines = (game_dir / "tarnlx.BUL").read_bytes().decode("cp437").split("\r\n")
    assert lines[-1] == "" and len(lines) == 12, lines
    entries = []
    for line in lines[1:11]:
        m = re.fullmatch(r" ?(-?\d+) ,(.*)", line)
        assert m, repr(line)
        entries.append((int(m.group(1)), m.group(2)))
    return lines[0], entries


def spells(grid, word, row, col, key):
    dr, dc = STEPS[key]
    for i, letter in enumerate(word):
        r, c = row + dr * i, col + dc * i
        if not (0 <= r < 10 and 0 <= c < 10) or grid[r][c] != letter:
            return False
    return True


def find_word(grid, word):
    """(row, column, keypad digit) of a place the word reads from, or None."""
    for row in range(10):
        for col in range(10):
            for key in STEPS:
                if spells(grid, word, row, col, key):
                    return row, col, key
    return None


class ComCaller:
    """The caller's end of COM1 for a door program: the pty master, read into an 80 x 25 screen.
    The terminal query is answered unless answer is false."""

    def __init__(self, argv, cwd, answer=True, wrap=(), timeout=20):
        self.argv = [*wrap, *argv]
        self.cwd = cwd
        self.answers_query = answer
        self.timeout = timeout
        self.raw = bytearray()
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.master = self.slave = None
        self.proc = None
        self.aborted = False

    def start(self):
        # The slave stays open the whole run so the master never reads EIO between port opens.
        # A BBS line is raw; the door gives back the mode it found, and a cooked line would echo
        # the caller's late bytes onto the screen once it has gone.
        self.master, self.slave = os.openpty()
        os.set_blocking(self.master, False)
        tty.setraw(self.slave)
        env = dict(os.environ, TARNLX_COM1=os.ttyname(self.slave))
        self.proc = subprocess.Popen(self.argv, env=env, cwd=self.cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        return self

    def pump(self, timeout=0.1):
        if self.aborted:
            raise AssertionError("the run was stopped")
        if self.master is None or not select.select([self.master], [], [], timeout)[0]:
            return False
        try:
            data = os.read(self.master, 65536)
        except (BlockingIOError, OSError):
            return False
        if not data:  # a socket's end: the door has closed the connection
            return False
        queries = (self.raw[-3:] + data).count(QUERY)  # a query split over two reads
        self.raw += data
        if self.answers_query:
            for _ in range(queries):
                os.write(self.master, REPLY)
        # A form feed clears a BBS terminal; pyte would take it for a line feed.
        for i, part in enumerate(data.split(b"\x0c")):
            if i:
                self.screen.reset()
            self.stream.feed(part.decode("cp437"))
        return True

    def text(self):
        """Everything the door sent, without its control sequences."""
        return CSI.sub("", bytes(self.raw).decode("cp437"))

    def count(self, text):
        return self.text().count(text)

    def row(self, n):
        return self.screen.display[n]

    def wait_for(self, text, row=None, timeout=None):
        end = time.monotonic() + (timeout or self.timeout)
        while time.monotonic() < end:
            rows = [self.row(row)] if row is not None else self.screen.display
            if any(text in r for r in rows):
                return
            if self.proc.poll() is not None and not self.pump(0):
                break
            self.pump()
        raise AssertionError(f"{text!r} never showed; screen:\n" + self.dump())

    def wait_until(self, check, what, timeout=None):
        end = time.monotonic() + (timeout or self.timeout)
        while time.monotonic() < end:
            value = check()
            if value:
                return value
            if self.proc.poll() is not None and not self.pump(0):
                break
            self.pump()
        raise AssertionError(f"{what} never came; screen:\n" + self.dump())

    def dump(self):
        return "\n".join(f"{i:2d}|{r}" for i, r in enumerate(self.screen.display))

    def send(self, keys):
        # Bursts a pty cannot take at once go out as the door drains them.
        data = keys.encode("cp437") if isinstance(keys, str) else bytes(keys)
        end = time.monotonic() + 15
        while data and time.monotonic() < end:
            try:
                data = data[os.write(self.master, data):]
            except BlockingIOError:
                self.pump(0.05)
        assert not data, "the door stopped reading"

    def hang_up(self):
        os.close(self.master)
        self.master = None

    def wait_exit(self, timeout=None):
        end = time.monotonic() + (timeout or self.timeout)
        while self.proc.poll() is None and time.monotonic() < end:
            self.pump()
        assert self.proc.poll() is not None, "the door is still running:\n" + self.dump()
        while self.pump(0):  # the last output may take more than one read
            pass
        return self.proc.returncode

    def abort(self):
        """Ends the run from another thread: its waits give up at their next read."""
        self.aborted = True
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()

    def close(self):
        if self.proc is not None:
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc.wait()
            self.proc.stderr.close()
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        self.master = self.slave = None


class Caller(ComCaller):
    """A caller of the game itself, with what the play screen shows."""

    def __init__(self, game_dir, config, timeout=20, wrap=()):
        super().__init__([program("tarnlx"), str(config)], game_dir, wrap=wrap, timeout=timeout)
        self.game_dir = game_dir
        self.config = config

    def to_theme_menu(self):
        # Without its screen file the intro is a "File not found!" and no pause.
        self.wait_until(lambda: "Press (ENTER) to Continue" in self.row(22)
                        or "Select Theme 1-24 >" in self.row(19), "the intro or the theme menu")
        if "Press (ENTER) to Continue" in self.row(22):
            self.send("\r")
        self.wait_for("Select Theme 1-24 >", row=19)

    def quit_to_top_ten(self):
        """Q in a game, then N to "Play Again": the door asks whether to show the top ten."""
        self.send("Q")
        self.wait_for("Play Again (Y or N) ? ", row=21)
        self.send("N")
        self.wait_for("Would you like to see the Top Ten List? [Y/n] >", row=10)

    def leave_at_menu(self):
        """From the start to the theme menu, then E: the door says goodbye and ends with 0."""
        self.to_theme_menu()
        self.send("E\r")
        self.wait_for("Thank you for using Lexigrid")
        assert self.wait_exit() == 0

    # The play screen.

    def grid(self):
        return ["".join(self.row(4 + r)[6 + 2 * c] for c in range(10)) for r in range(10)]

    def word(self):
        m = re.search(r"[A-Z]{3,8}", self.row(3)[30:52])
        return m.group(0) if m else None

    def _number(self, row, column):
        m = re.match(r" ?(-?\d+)", self.row(row)[column:column + 6])
        return int(m.group(1)) if m else None

    def word_number(self):
        return self._number(7, 59)

    def game_number(self):
        return self._number(9, 59)

    def word_points(self):
        return self._number(13, 60)

    def run_total(self):
        return self._number(15, 60)

    def message(self):
        """The message shown on row 19."""
        shown = self.row(18)[13:26]
        return next((m for m in (RIGHT,) + WRONG if shown.startswith(" " + m)), None)

    def judged(self):
        text = self.text()
        return sum(text.count(m) for m in (RIGHT,) + WRONG)

    def wait_word(self, number):
        self.wait_until(lambda: self.word_number() == number and self.word(),
                        f"word {number}")
        return self.word()

    def wait_word_change(self, old):
        self.wait_until(lambda: self.word_number() not in (None, old) and self.word(),
                        f"a word after {old}")
        return self.word_number()

    def answer(self, keys):
        """Types an answer and returns the message it was judged with."""
        before = self.judged()
        self.send(keys)
        self.wait_until(lambda: self.judged() > before, "a judgement")
        return self.wait_until(self.message, "the message")

    def answer_right(self):
        word = self.word()
        place = find_word(self.grid(), word)
        assert place, f"{word} is not in the grid:\n" + "\n".join(self.grid())
        return self.answer("%d%d%d" % place)


class HostCaller(Caller):
    """The caller on the door's stdin and stdout, a pty in the mode Linux BBS hosts leave it
    (cooked, echo on) and its controlling terminal; argv is what the host starts (a wrapper)."""

    def __init__(self, argv, door, wrap=()):
        ComCaller.__init__(self, argv, door, wrap=wrap)
        self.game_dir = door

    def start(self):
        self.master, self.slave = os.openpty()
        os.set_blocking(self.master, False)
        self.proc = subprocess.Popen(
            self.argv, cwd=self.cwd, stdin=self.slave, stdout=self.slave, stderr=subprocess.PIPE,
            start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        return self


# The sysop's side of a run: the door's own terminal as the sysop's screen.

ALTERNATE = 1049


class XtermScreen(pyte.Screen):
    """A pyte screen with xterm's alternate screen (entering it keeps the normal screen aside,
    leaving it brings that back and drops whatever was drawn meanwhile) and its scrolling of the
    region by CSI S and T, which curses uses to redraw a screen with fewer bytes."""

    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.kept = None

    def _at_top_margin(self, change, count):
        x, y = self.cursor.x, self.cursor.y
        self.cursor.y = self.margins.top if self.margins else 0
        change(count or 1)
        self.cursor.x, self.cursor.y = x, y

    def scroll_up(self, count=None):
        self._at_top_margin(self.delete_lines, count)

    def scroll_down(self, count=None):
        self._at_top_margin(self.insert_lines, count)

    def set_mode(self, *modes, **kwargs):
        if kwargs.get("private") and ALTERNATE in modes:
            self.kept = ({y: dict(line) for y, line in self.buffer.items()},
                         self.cursor.x, self.cursor.y)
            self.erase_in_display(2)
            modes = tuple(m for m in modes if m != ALTERNATE)
        super().set_mode(*modes, **kwargs)

    def reset_mode(self, *modes, **kwargs):
        if kwargs.get("private") and ALTERNATE in modes:
            if self.kept is not None:
                lines, x, y = self.kept
                self.buffer.clear()
                for row, line in lines.items():
                    self.buffer[row].update(line)
                self.cursor.x, self.cursor.y = x, y
                self.dirty.update(range(self.lines))
                self.kept = None
            modes = tuple(m for m in modes if m != ALTERNATE)
        super().reset_mode(*modes, **kwargs)


class XtermStream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, S="scroll_up", T="scroll_down")


class SysopRun:
    """The door with the sysop's terminal on its stdin and stdout, standard error on a pipe of
    its own (or on the terminal too), and a caller on COM1 who answers the terminal query and,
    while answer_pauses holds, every "Press (ENTER)" pause. With a user the door runs as that user
    (a node user who may not write everywhere), on the caller's pty handed over to it."""

    def __init__(self, argv, cwd, stderr_on_terminal=False, env=None, tty_variable=None,
                 user=None):
        self.sysop, sysop_slave = os.openpty()
        self.caller, caller_slave = os.openpty()
        tty.setraw(caller_slave)
        as_user = None
        if user is not None:
            os.chown(os.ttyname(caller_slave), user, -1)

            def as_user():
                os.setgroups([])
                os.setgid(user)
                os.setuid(user)
        self.screen = XtermScreen(80, 25)
        self.stream = XtermStream(self.screen)
        self.raw = bytearray()
        env = {**os.environ, "TERM": "xterm", "LANG": "C.UTF-8",
               "TARNLX_COM1": os.ttyname(caller_slave), **(env or {})}
        if tty_variable:  # the door's terminal named in this variable
            env[tty_variable] = os.ttyname(sysop_slave)
        # Started as a sysop's shell starts it: the terminal is the sysop's session's.
        self.proc = subprocess.Popen(
            [program("sysop_shell"), *argv], cwd=cwd, env=env, stdin=sysop_slave,
            stdout=sysop_slave,
            stderr=sysop_slave if stderr_on_terminal else subprocess.PIPE, preexec_fn=as_user)
        os.close(sysop_slave)
        self.caller_slave = caller_slave  # kept open: the caller's line never reads EIO
        self.caller_seen = bytearray()
        self.caller_screen = pyte.Screen(80, 25)
        self.caller_stream = pyte.Stream(self.caller_screen)
        self.answer_pauses = True

    def pump(self, timeout=0.1):
        ready = select.select([self.sysop, self.caller], [], [], timeout)[0]
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                continue
            if fd == self.sysop:
                self.raw += data
                self.stream.feed(data)
            else:
                self.caller_stream.feed(data.replace(b"\x0c", b"").decode("cp437"))
                self.caller_seen += data
                if QUERY in self.caller_seen:
                    self.caller_seen.clear()
                    os.write(self.caller, REPLY)
                elif b"Press (" in self.caller_seen and self.answer_pauses:
                    self.caller_seen.clear()
                    os.write(self.caller, b"\r")

    def send_caller(self, keys):
        os.write(self.caller, keys.encode("cp437"))

    def send_caller_on_terminal(self, keys):
        """Keys typed on the door's own terminal (the sysop's, or a caller a host put there)."""
        os.write(self.sysop, keys.encode("cp437"))

    def finish(self, timeout=30):
        end = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < end:
            self.pump()
        assert self.proc.poll() is not None, "the door is still running:\n" + self.shown()
        self.pump(0.2)
        stderr = self.proc.stderr.read().decode() if self.proc.stderr else ""
        return self.proc.returncode, stderr

    def shown(self):
        return "\n".join(self.screen.display)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        if self.proc.stderr:
            self.proc.stderr.close()
        for fd in (self.sysop, self.caller, self.caller_slave):
            os.close(fd)


# The keys of an xterm in the mode the door sets (application cursor keys).
XTERM_KEYS = {"Home": "\x1bOH", "Up": "\x1bOA", "Down": "\x1bOB", "Right": "\x1bOC",
              "Left": "\x1bOD", "F3": "\x1bOR", "F5": "\x1b[15~", "F8": "\x1b[19~",
              "F9": "\x1b[20~", "F10": "\x1b[21~", "Esc": "\x1b"}


class WatchedCaller(Caller):
    """The caller on COM1, and the sysop's terminal (rows x columns, as TERM says; term None
    leaves TERM unset) on the door's stdin and stdout. The terminal is the door's controlling
    one, as a sysop's is, so that a resize reaches the door as SIGWINCH."""

    def __init__(self, game_dir, config, rows=25, columns=80, term="xterm", keys=XTERM_KEYS,
                 env=None):
        super().__init__(game_dir, config)
        self.rows, self.columns, self.term = rows, columns, term
        self.keys = keys
        self.extra_env = env or {}
        self.sysop_fd = None
        self.sysop_raw = bytearray()
        self.sysop = XtermScreen(columns, rows)
        self.sysop_stream = XtermStream(self.sysop)

    def start(self):
        self.master, self.slave = os.openpty()
        os.set_blocking(self.master, False)
        tty.setraw(self.slave)
        self.sysop_fd, sysop_tty = os.openpty()
        self._set_size(sysop_tty)
        os.set_blocking(self.sysop_fd, False)
        env = dict(os.environ, TARNLX_COM1=os.ttyname(self.slave), LANG="C.UTF-8",
                   SHELL="/bin/sh", **self.extra_env)
        env.pop("TERM", None)
        if self.term is not None:
            env["TERM"] = self.term

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        # A sysop's shell leads the terminal's session and gives the door a group of its own.
        self.proc = subprocess.Popen([program("sysop_shell"), *self.argv], env=env, cwd=self.cwd,
                                     stdin=sysop_tty,
                                     stdout=sysop_tty, stderr=subprocess.PIPE,
                                     preexec_fn=take_terminal)
        os.close(sysop_tty)
        return self

    def _set_size(self, fd):
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", self.rows, self.columns, 0, 0))

    def resize(self, rows, columns):
        """The sysop drags the window to another size."""
        self.rows, self.columns = rows, columns
        self.sysop.resize(rows, columns)
        self._set_size(self.sysop_fd)

    def pump(self, timeout=0.1):
        # Both terminals are read: a door whose sysop screen nobody reads stops on its writes.
        fds = [fd for fd in (self.master, self.sysop_fd) if fd is not None]
        ready = select.select(fds, [], [], timeout)[0]
        if self.sysop_fd in ready:
            try:
                data = os.read(self.sysop_fd, 65536)
                self.sysop_raw += data
                self.sysop_stream.feed(data)
            except OSError:
                pass
        return super().pump(0) if self.master in ready else False

    def sysop_row(self, n):
        return self.sysop.display[n]

    def sysop_wait(self, check, what, timeout=15):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if check():
                return
            self.pump()
        raise AssertionError(f"{what} never showed; sysop screen:\n" +
                             "\n".join(self.sysop.display))

    def press(self, *keys):
        """Keys by name (or as the bytes a terminal sends), one at a time as a hand presses them."""
        for key in keys:
            os.write(self.sysop_fd, self.keys.get(key, key).encode())
            time.sleep(0.05)

    def type_at_sysop(self, text):
        os.write(self.sysop_fd, text.encode())

    def settle(self, seconds=0.5):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump()

    def status_numbers(self):
        """(minutes since log-on, minutes remaining, level) off the status rows: rows 24 and 25,
        or the last two of a smaller terminal; one narrower than 80 columns shows their last
        columns at its right."""
        last = min(self.rows, 25) - 1
        row24, row25 = self.sysop_row(last - 1), self.sysop_row(last)
        at = 69 - max(0, 80 - self.columns)
        level = re.match(r"Sec\(\d+\)=(\d+)", row25[14:26])
        assert level, (row24, row25)
        return int(row24[at:at + 4]), int(row25[at:at + 4]), int(level.group(1))

    def stderr_text(self):
        """What the door wrote on standard error; only once it has ended."""
        return self.proc.stderr.read().decode() if self.proc.stderr else ""

    def close(self):
        super().close()
        if self.sysop_fd is not None:
            os.close(self.sysop_fd)
            self.sysop_fd = None
