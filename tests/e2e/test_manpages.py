"""The manual pages as sysops read them: groff and mandoc find nothing to warn about, man shows
them, each page carries its own name and section, and tarnlx(6) has an entry for every option the
door's command line knows."""
import os
import re
import shutil
import subprocess

import pytest

from conftest import ROOT

MAN = ROOT / "docs" / "man"
PAGES = ["tarnlx.6", "lxthm.8", "rlx.8", "tarnlx-setup.8"]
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
