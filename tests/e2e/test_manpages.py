"""The manual pages as sysops read them: groff and mandoc find nothing to warn about, man shows
them, each page carries its own name and section, tarnlx(6) has an entry for every option the
door's command line knows, and every example pastes as it stands: no command broken across
lines, the programs by their full path."""
import os
import re
import shutil
import subprocess

import pytest

from conftest import ROOT

MAN = ROOT / "docs" / "man"
PAGES = ["tarnlx.6", "lxthm.8", "rlx.8", "tarnlx-setup.8", "lxleague.8"]
ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", MANWIDTH="80")


def run(*argv):
    return subprocess.run(argv, capture_output=True, text=True, env=ENV, timeout=60)


def need(tool):
    if shutil.which(tool) is None:
        pytest.fail(f"{tool} is not installed (Debian: apt-get install groff-base man-db mandoc)")


def option_tags(page):
    """The tag of each entry (the line after .TP or .TQ) in a page's OPTIONS section."""
    source = (MAN / page).read_text().replace("\\-", "-").splitlines()
    start = source.index(".SH OPTIONS") + 1
    end = next(i for i in range(start, len(source)) if source[i].startswith(".SH "))
    tags = set()
    for before, line in zip(source[start:end], source[start + 1:end]):
        if before in (".TP", ".TQ") and line.startswith("."):
            macro, *words = line.split()
            tags.add("".join(words[:2]) if macro in (".BI", ".IB") else words[0])
    return tags


@pytest.mark.parametrize("page", PAGES)
def test_page_lints_clean_and_shows(page):
    path = str(MAN / page)
    need("groff")
    groff = run("groff", "-man", "-wall", "-z", "-Tutf8", path)
    assert (groff.returncode, groff.stderr) == (0, "")
    need("mandoc")
    lint = run("mandoc", "-Tlint", "-Wstyle", path)
    assert (lint.returncode, lint.stdout + lint.stderr) == (0, "")
    need("man")
    shown = run("man", "-l", path)
    assert (shown.returncode, shown.stderr) == (0, "")
    name, number = page.split(".")
    assert re.search(rf"^{name.upper()}\({number}\)", shown.stdout), "the header names the page"
    assert re.search(rf"^\s+{name}\s+- \S", shown.stdout, re.M), "NAME gives the program"


@pytest.mark.parametrize("page", PAGES)
def test_title_line_matches_the_file(page):
    name, number = page.split(".")
    first = (MAN / page).read_text().splitlines()[0].split()
    assert first[:3] == [".TH", name.upper(), number]


def unescaped(line):
    """A line of a page as man shows it, for the escapes the examples use."""
    for escape, text in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\e", "\\"),
                         ("\\&", "")):
        line = line.replace(escape, text)
    return line


def examples(page):
    """The lines of each example (.EX to .EE) of a page, as shown."""
    blocks, block = [], None
    for line in (MAN / page).read_text().splitlines():
        if line == ".EX":
            block = []
        elif line == ".EE":
            blocks.append(block)
            block = None
        elif block is not None:
            block.append(unescaped(line))
    return blocks


def options_with_values():
    """Every option of a page that takes a value (.BI "--x" " value" in OPTIONS)."""
    found = set()
    for page in PAGES:
        source = unescaped((MAN / page).read_text())
        found |= set(re.findall(r'^\.BI (-[-\w]+) "', source, re.M))
    return found


PROGRAMS = {"tarnlx", "lxthm", "rlx", "tarnlx-setup", "lxleague"}
COMMAND_START = re.compile(r"(?:^|&&|\|\||[|;]|\bexec|\bsudo|\brunuser -u \S+ --)\s*"
                           r"(?:[A-Z_0-9]+=\S*\s+)*([\w./-]+)(?=\s|$)")


def broken_commands(lines, takes_value):
    """The places where a command of an example is cut in two, and the programs it names by a
    bare name that root's PATH and sudo's do not find (/usr/games is on neither)."""
    faults = []
    joined = []
    for line in lines:  # a line ended by a backslash goes on in the next: pasted whole
        if joined and joined[-1].endswith("\\"):
            joined[-1] = joined[-1][:-1] + " " + line.strip()
        else:
            joined.append(line)
    code = [re.sub(r"(^|\s)#.*", "", line).rstrip() for line in joined]  # comments are no code
    for line, after in zip(code, code[1:] + [""]):
        words = line.split()
        if words and words[-1] in takes_value:
            faults.append(f"{line!r} ends before the value of {words[-1]}")
        if line.count("'") % 2:
            faults.append(f"{line!r} ends inside a quote")
        if re.search(r"(&&|\|)\s*$", line):
            faults.append(f"{line!r} ends before the rest of its command")
        if re.match(r"\s*(--?\w|['\"])", after):
            faults.append(f"{after!r} goes on from the line before")
        for program in COMMAND_START.findall(line):
            if program in PROGRAMS:
                faults.append(f"{line!r} names {program} without /usr/games/")
    return faults


@pytest.mark.parametrize("lines, faults", [
    (["tarnlx-setup /srv/bbs/doors/lexigrid --nodes 4 --node-dir", "'/srv/bbs/node{n}/'"], 3),
    (["/usr/games/tarnlx-setup /srv/x --bbs 'My", "BBS'"], 2),
    (["cd /srv/x &&", "/usr/games/rlx"], 1),
    (["/usr/games/tarnlx-setup /srv/x --nodes 4 \\", "    --node-dir '/srv/{n}/'"], 0),
    (["5 0 * * * cd /srv/x && /usr/games/rlx", "[Service]", "ExecStart=/usr/games/rlx"], 0),
    (["TARNLX_COM1=fd:5 tarnlx TARNLX.CFG"], 1),
    (["sudo -u bbs /srv/x/node1.sh /FD", "cd /srv/x && lxthm LIB1"], 1),
], ids=["wrapped", "quote", "and", "backslash", "crontab", "bare", "bare-after-and"])
def test_the_check_finds_broken_commands(lines, faults):
    assert len(broken_commands(lines, {"--nodes", "--node-dir", "--bbs"})) == faults


@pytest.mark.parametrize("page", PAGES)
def test_every_example_pastes_as_it_stands(page):
    blocks = examples(page)
    assert blocks, "the page has examples"
    takes_value = options_with_values()
    assert {"--nodes", "--node-dir", "--user"} <= takes_value, "the search finds the options"
    faults = [fault for block in blocks for fault in broken_commands(block, takes_value)]
    assert faults == []


def door_options():
    """Every option word the door's command line tests for, and the long options of main."""
    options = (ROOT / "door" / "options.cpp").read_text()
    main = (ROOT / "game" / "main.cpp").read_text()
    found = set(re.findall(r'w == "([^"]+)"', options))
    found |= set(re.findall(r'"(--[a-z]+)"', main))
    return sorted(found)


def test_every_door_option_has_an_entry():
    options = door_options()
    assert {"LOCAL", "/FD", "%IRQ%"} <= set(options), "the search still finds the options"
    tags = option_tags("tarnlx.6")
    missing = [option for option in options if option not in tags]
    assert missing == [], f"tarnlx.6 has no OPTIONS entry for {missing}"
