"""A league of boards: the real lxleague on a hub and two members, callers playing the real door
on the members, and the packets carried between them by hand (a test's own mover) and by real
binkd mailers on 127.0.0.1, each board with its own outbound, inbound and link password."""
import json
import os
import shutil
import socket
import subprocess
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from caller import RIGHT, Caller, make_game_dir, make_node
from conftest import ROOT, program

SCHEMA = ROOT / "docs" / "scores.schema.json"
WAIT = 30  # seconds for any one mailer session or door step


def lxleague(board, *args):
    return subprocess.run([program("lxleague"), *args], cwd=board.dir, capture_output=True,
                          text=True, timeout=WAIT)


class Board:
    """A board's door directory with its league files, its mailer's outbound and inbound."""

    def __init__(self, root, name, address, board_name):
        self.name, self.address, self.board_name = name, address, board_name
        self.dir = make_game_dir(root / name / "door")
        self.outb = root / name / "outb"
        self.inb = root / name / "inb"
        for d in (self.outb, self.inb, root / name / "insecure", root / name / "tmp"):
            d.mkdir(parents=True)
        made = lxleague(self, "keygen", "league.key")
        assert made.returncode == 0, made.stderr
        self.key = made.stdout.strip()

    def configure(self, hub, members=()):
        lines = [f"LEAGUE = WORDWAR", f"ADDRESS = {self.address}", f"NAME = {self.board_name}",
                 f"HUB = {hub.address}", f"OUTBOUND = {self.outb}", f"INBOUND = {self.inb}",
                 "SECRET = league.key"]
        if hub is self:
            lines += [f"MEMBER = {m.address} {m.key} {m.board_name}" for m in members]
        else:
            lines.append(f"HUBKEY = {hub.key}")
        (self.dir / "LEAGUE.CFG").write_text("\r\n".join(lines) + "\r\n")

    def run(self, *args, rc=0):
        done = lxleague(self, *args)
        assert done.returncode == rc, (args, done.stdout, done.stderr)
        return done

    def standings(self):
        return json.loads((self.dir / "LEAGUE.JSON").read_text())


def make_league(root):
    hub = Board(root, "hub", "21:1/100", "The Hub")
    members = [Board(root, "m1", "21:1/101", "Board One"), Board(root, "m2", "21:1/102", "Board Two")]
    hub.configure(hub, members)
    for m in members:
        m.configure(hub)
    return hub, members


def play(board, name, n=1):
    """A caller plays theme 2 on the board, answers the first word right and ends the visit."""
    node = board.dir.parent / f"node{n}"
    make_node(node, node / "TARNLX.CFG", name)
    c = Caller(board.dir, node / "TARNLX.CFG", timeout=WAIT)
    try:
        c.start()
        c.to_theme_menu()
        c.send("2\r")
        c.wait_word(1)
        assert c.answer_right() == RIGHT, c.dump()
        c.wait_word(2)
        c.quit_to_top_ten()
        c.send("N")
        assert c.wait_exit() == 0
    finally:
        c.close()


def flow_files(board):
    return sorted(board.outb.rglob("*.flo"))


def flow_of(frm, to):
    """The flow file in frm's outbound for the node to (same zone, no point)."""
    net, node = to.address.split(":")[1].split("/")
    return frm.outb / f"{int(net):04x}{int(node):04x}.flo"


def carry(frm, to):
    """What a mailer does: every file the flow file for `to` names goes to its inbound, deleted
    after (the ^ mark), and the flow file goes."""
    flow = flow_of(frm, to)
    for line in flow.read_text().splitlines():
        assert line.startswith("^"), line
        path = line[1:]
        shutil.copy(path, to.inb / os.path.basename(path))
        os.unlink(path)
    flow.unlink()


def validate(path):
    jsonschema = pytest.importorskip("jsonschema", reason="python3-jsonschema is not installed")
    jsonschema.validate(json.loads(path.read_text()), json.loads(SCHEMA.read_text()))


def callers_of(standings):
    return {(e["caller"], e["board"]) for e in standings["top"]}


def test_a_round_carried_by_hand(tmp_path):
    hub, (m1, m2) = make_league(tmp_path)
    play(m1, "ADA LOVELACE")
    play(m2, "BOB BYTE")
    for m in (m1, m2):
        m.run("send")
        carry(m, hub)
    hub.run("toss")
    assert list(hub.inb.iterdir()) == []
    hub.run("send")
    carry(hub, m1)
    carry(hub, m2)
    for m in (m1, m2):
        m.run("toss")
        s = m.standings()
        assert callers_of(s) == {("Ada Lovelace", "21:1/101"), ("Bob Byte", "21:1/102")}, s
        assert s["callers"] == 2 and s["boards"] == 3
        assert [e["caller"] for e in s["own"]] == [{m1: "Ada Lovelace", m2: "Bob Byte"}[m]]
        text = (m.dir / "LEAGUE.TXT").read_bytes().decode("cp437")
        assert "Ada Lovelace at Board One" in text and "Bob Byte at Board Two" in text
        validate(m.dir / "LEAGUE.JSON")
        validate(m.dir / "tarnlx.json")
    status = m1.run("status").stdout
    assert "League WORDWAR: this board is 21:1/101 (Board One), a member of hub 21:1/100" in status
    status = hub.run("status").stdout
    assert "21:1/101 Board One: last heard" in status and "Refused packets: none" in status


def test_two_sends_race_for_one_flow_file_and_toss_runs_while_visits_end(tmp_path):
    hub, (m1, m2) = make_league(tmp_path)
    with ThreadPoolExecutor(4) as pool:
        sends = [pool.submit(lxleague, m1, "send") for _ in range(2)]
        # Callers end their visits on the hub while it tosses and sends.
        visits = [pool.submit(play, hub, f"HUB CALLER {n}", n) for n in (1, 2)]
        tosses = []
        while not all(v.done() for v in visits):
            tosses.append(lxleague(hub, "toss").returncode)
            tosses.append(lxleague(hub, "send").returncode)
        for v in visits:
            v.result()
        assert [s.result().returncode for s in sends] == [0, 0]
    assert set(tosses) == {0}, tosses
    (flow,) = flow_files(m1)
    lines = flow.read_text().splitlines()
    assert len(lines) == 2 and len(set(lines)) == 2, lines  # both packets, each its own name
    assert not list(m1.outb.rglob("*.bsy"))
    carry(m1, hub)
    hub.run("toss")
    hub.run("send")
    carry(hub, m1)
    m1.run("toss")
    assert {e["caller"] for e in m1.standings()["top"]} == {"Hub Caller 1", "Hub Caller 2"}


def test_a_packet_cut_short_is_refused_and_kept_aside(tmp_path):
    hub, (m1, _) = make_league(tmp_path)
    m1.run("send")
    carry(m1, hub)
    (packet,) = hub.inb.iterdir()
    whole = packet.read_bytes()
    packet.write_bytes(whole[: len(whole) // 2])
    done = hub.run("toss", rc=1)
    assert "truncated" in done.stderr
    assert (hub.dir / "bad" / packet.name).read_bytes() == whole[: len(whole) // 2]
    assert "refused " + packet.name in (hub.dir / "LEAGUE.LOG").read_text()


def test_a_wrong_configuration_names_its_line(tmp_path):
    hub, (m1, _) = make_league(tmp_path)
    cfg = (m1.dir / "LEAGUE.CFG").read_text().replace("LEAGUE = WORDWAR", "LEAGUE = WORD-WAR")
    (m1.dir / "LEAGUE.CFG").write_text(cfg)
    for command in ("send", "toss", "status"):
        done = m1.run(command, rc=2)
        assert done.stderr == "lxleague: LEAGUE.CFG:1: LEAGUE must be letters and digits, up to 16\n"
    assert not list(m1.outb.rglob("*"))


# The same league over real mailers.

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Mailer:
    """A board's binkd: its configuration, and the server for those who call it."""

    def __init__(self, board, port, links):
        self.board, self.port = board, port
        root = board.outb.parent
        lines = [f"domain fidonet {board.outb} 21", f"address {board.address}@fidonet",
                 f'sysname "{board.board_name}"', 'sysop "Sysop"', 'location "loopback"',
                 "nodeinfo 115200,TCP,BINKP", f"iport {port}", f"inbound {board.inb}",
                 f"inbound-nonsecure {root / 'insecure'}", f"temp-inbound {root / 'tmp'}",
                 f"log {root / 'binkd.log'}", "loglevel 4", "try 1",
                 f"pid-file {root / 'binkd.pid'}"]
        lines += [f"node {other.address}@fidonet 127.0.0.1:{p} {password}"
                  for other, p, password in links]
        self.cfg = root / "binkd.cfg"
        self.cfg.write_text("\n".join(lines) + "\n")
        self.server = None

    def serve(self):
        self.server = subprocess.Popen(["binkd", "-s", str(self.cfg)], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise AssertionError(f"binkd never listened on {self.port}")

    def poll(self, other):
        """One session with the other node: both send what waits for the other."""
        done = subprocess.run(["binkd", "-p", "-P", other.address, str(self.cfg)],
                              capture_output=True, text=True, timeout=WAIT)
        assert done.returncode == 0, (done.stdout, done.stderr)

    def stop(self):
        if self.server is None:
            return
        pid_file = self.board.outb.parent / "binkd.pid"
        # The server forks a manager whose pid is in the pid file: both go.
        if pid_file.exists():
            try:
                os.kill(int(pid_file.read_text().split()[0]), 15)
            except (ProcessLookupError, ValueError):
                pass
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()


@pytest.fixture
def mailers(tmp_path):
    if shutil.which("binkd") is None:
        pytest.skip("binkd is not installed (Debian package binkd; ./bootstrap test installs it)")
    hub, members = make_league(tmp_path)
    ports = [free_port() for _ in range(3)]
    passwords = ["LINK101pw", "LINK102pw"]
    hub_mailer = Mailer(hub, ports[0], [(m, p, pw) for m, p, pw in zip(members, ports[1:], passwords)])
    member_mailers = [Mailer(m, p, [(hub, ports[0], pw)])
                      for m, p, pw in zip(members, ports[1:], passwords)]
    hub_mailer.serve()
    try:
        yield hub, members, hub_mailer, member_mailers
    finally:
        hub_mailer.stop()


def rogue(tmp_path, member, address, league="WORDWAR", own_key=True):
    """A board that is not who it says, posting through a member's link: its own key, or the
    member's."""
    r = Board(tmp_path, f"rogue{address.replace(':', '-').replace('/', '-')}{league}", address,
              "Rogue")
    cfg = (member.dir / "LEAGUE.CFG").read_text()
    cfg = cfg.replace(f"ADDRESS = {member.address}", f"ADDRESS = {address}")
    cfg = cfg.replace("LEAGUE = WORDWAR", f"LEAGUE = {league}")
    (r.dir / "LEAGUE.CFG").write_text(cfg)
    shutil.copy(member.dir / "tarnlx.BUL", r.dir / "tarnlx.BUL")
    if not own_key:
        shutil.copy(member.dir / "league.key", r.dir / "league.key")
    return r


def test_three_mailers_carry_the_league(tmp_path, mailers):
    hub, (m1, m2), hub_mailer, (mm1, mm2) = mailers
    play(m1, "ADA LOVELACE")
    play(m2, "BOB BYTE")
    m1.run("send")
    m2.run("send")
    mm1.poll(hub)
    mm2.poll(hub)
    assert flow_files(m1) == [] and list((m1.dir / "leagueout").iterdir()) == []  # ^: sent, gone
    hub.run("toss")
    hub.run("send")
    mm1.poll(hub)
    mm2.poll(hub)
    for m, other in ((m1, "Bob Byte"), (m2, "Ada Lovelace")):
        m.run("toss")
        assert other in (m.dir / "LEAGUE.TXT").read_bytes().decode("cp437")
        assert other in {e["caller"] for e in m.standings()["top"]}
        validate(m.dir / "LEAGUE.JSON")

    # Board Two misses three rounds, then catches up in one session: every round is taken.
    for n in (1, 2, 3):
        play(hub, f"HUB CALLER {n}", n)
        hub.run("send")
        mm1.poll(hub)
        m1.run("toss")
    mm2.poll(hub)
    assert len([p for p in m2.inb.iterdir()]) == 3
    m2.run("toss")
    assert m2.standings()["top"] == m1.standings()["top"]
    assert "Hub Caller 3" in {e["caller"] for e in m2.standings()["top"]}

    # Out of order, and delivered twice: each refused, the standings as they were.
    m1.run("send")
    (first,) = (m1.dir / "leagueout").iterdir()
    shutil.copy(first, tmp_path / first.name)
    flow = flow_of(m1, hub)
    flow.unlink()  # the first waits; the second goes ahead
    m1.run("send")
    (second,) = set((m1.dir / "leagueout").iterdir()) - {first}
    shutil.copy(second, tmp_path / second.name)
    mm1.poll(hub)
    hub.run("toss")
    before = json.loads((hub.dir / "LEAGUE.DAT").read_text())["heard"]
    for packet, reason in ((first, "is older"), (second, "repeated")):
        shutil.copy(tmp_path / packet.name, packet)
        flow.write_text(f"^{packet}\n")
        mm1.poll(hub)
        done = hub.run("toss", rc=1)
        assert reason in done.stderr, done.stderr

    # Signed with the wrong key, from a board that is no member, from another league.
    cases = [(rogue(tmp_path, m1, "21:1/101"), "bad signature"),
             (rogue(tmp_path, m1, "21:1/199"), "unknown sender 21:1/199"),
             (rogue(tmp_path, m1, "21:1/101", "OTHER", own_key=False), "another league (OTHER)")]
    for r, reason in cases:
        r.run("send")
        (packet,) = (r.dir / "leagueout").iterdir()
        # Through Board One's link, named as this league's packets are, so the hub must judge it.
        name = "wordwar" + packet.name[packet.name.index("-"):]
        moved = m1.dir / "leagueout" / name
        shutil.move(packet, moved)
        for f in flow_files(r):
            f.unlink()
        flow.write_text(f"^{moved}\n")
        mm1.poll(hub)
        done = hub.run("toss", rc=1)
        assert reason in done.stderr, done.stderr
        assert any(p.name.startswith(name) for p in (hub.dir / "bad").iterdir())
    assert json.loads((hub.dir / "LEAGUE.DAT").read_text())["heard"] == before
    status = hub.run("status").stdout
    assert "Refused packets: 5" in status, status


def test_the_door_shows_the_league_only_where_one_is(tmp_path):
    hub, (m1, _) = make_league(tmp_path)
    play(m1, "ADA LOVELACE")
    top_ten = json.loads((m1.dir / "tarnlx.json").read_text())
    assert [e["caller"] for e in top_ten["entries"]] == ["Ada Lovelace"]
    m1.run("send")
    carry(m1, hub)
    hub.run("toss")
    hub.run("send")
    carry(hub, m1)
    m1.run("toss")
    date = m1.standings()["updated"]
    as_of = f"{date[5:7]}-{date[8:10]}-{date[2:4]}"

    node = m1.dir.parent / "node9"
    make_node(node, node / "TARNLX.CFG", "ADA LOVELACE")
    c = Caller(m1.dir, node / "TARNLX.CFG", timeout=WAIT)
    try:
        c.start()
        c.to_theme_menu()
        assert c.row(20)[42:52] == "L = League", c.dump()
        c.send("L\r")
        c.wait_for("WORDWAR League Standings")
        assert any("Ada Lovelace at Board One" in r for r in c.screen.display), c.dump()
        c.wait_for("Press (ENTER) to Continue", row=22)
        c.send("\r")
        c.wait_for("Select Theme 1-24 >", row=19)
        c.send("2\r")
        c.wait_word(1)
        assert c.answer_right() == RIGHT, c.dump()
        c.wait_word(2)
        c.quit_to_top_ten()
        c.send("Y")
        c.wait_for(f"In the WORDWAR league you are number 1 of 1, as of {as_of}", row=17)
        assert "You are number 1 of 10" in c.row(16)
        c.send("\r")
        assert c.wait_exit() == 0
    finally:
        c.close()

    # Without LEAGUE.CFG the menu is as it always was, and L is no key.
    (m1.dir / "LEAGUE.CFG").unlink()
    c = Caller(m1.dir, node / "TARNLX.CFG", timeout=WAIT)
    try:
        c.start()
        c.to_theme_menu()
        assert c.row(20)[40:55].strip() == "", c.dump()  # beside today's puzzle's keys
        c.send("L\r")
        c.wait_for("Select Theme 1-24 >", row=19)
        time.sleep(0.5)
        c.pump()
        assert "League Standings" not in c.text(), c.dump()
        c.send("E\r")
        c.wait_for("Thank you for using Lexigrid")
        assert c.wait_exit() == 0
    finally:
        c.close()
