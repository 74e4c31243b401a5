"""The commands the README, the reference and the host pages give, as a sysop pastes them on a
minimal Debian 12, as root or as a user with sudo: none broken across lines, the programs by
their full path (/usr/games is on neither root's PATH nor sudo's), and every command given with
sudo given for root as well, without it."""
import re

import pytest

from conftest import ROOT
from test_manpages import broken_commands, options_with_values

PAGES = [ROOT / "README.md", ROOT / "docs" / "reference.md",
         *sorted((ROOT / "docs" / "hosts").glob("*.md"))]
FENCE = re.compile(r"^\s*```(\w*)\s*$")
INLINE = re.compile(r"(?<!`)`([^`\n]+)`(?!`)")
# The first word of a block of commands (a path, or a command a sysop types); other blocks hold
# what a file or a screen shows.
COMMAND = re.compile(r"^\s*(#!|(\w+=\S+\s+)*(/|\./|(sudo|cd|make|rm|sed|printf|man|apt-get|"
                     r"systemctl|chmod|git)\b))")


def blocks(page):
    """(language, lines, text outside blocks) of a page's fenced blocks."""
    found, block, language, text = [], None, "", []
    for line in page.read_text().splitlines():
        fence = FENCE.match(line)
        if fence and block is None:
            block, language = [], fence.group(1)
        elif fence:
            found.append((language, [l.strip() for l in block]))
            block = None
        elif block is not None:
            block.append(line)
        else:
            text.append(line)
    return found, "\n".join(text)


def command_blocks(page):
    """The lines of each block of shell commands on a page."""
    return [lines for language, lines in blocks(page)[0]
            if language in ("", "sh") and COMMAND.match(next((l for l in lines if l), ""))]


def inline_commands(page):
    """The code in the page's text (outside blocks) that starts with a path or a program."""
    spans = INLINE.findall(blocks(page)[1].replace("\n", " "))
    return [span for span in spans if " " in span and re.match(r"[/.A-Za-z]", span)]


def as_root(line):
    """The command of a sudo user's line as root types it; None for a line without sudo."""
    command = line.split("  #")[0].strip()
    if "sudo " not in command:
        return None
    command = re.sub(r"\bsudo -u (\S+) ", r"/usr/sbin/runuser -u \1 -- ", command)
    return re.sub(r"\bsudo ", "", command)


@pytest.mark.parametrize("page", PAGES, ids=lambda p: str(p.relative_to(ROOT)))
def test_every_command_pastes_as_it_stands(page):
    takes_value = options_with_values()
    faults = [fault for block in command_blocks(page)
              for fault in broken_commands(block, takes_value)]
    faults += [fault for span in inline_commands(page)
               for fault in broken_commands([span], takes_value) if "without /usr/games/" in fault]
    assert faults == []


@pytest.mark.parametrize("page", PAGES, ids=lambda p: str(p.relative_to(ROOT)))
def test_a_command_with_sudo_is_given_for_root_too(page):
    for block in command_blocks(page):
        commands = {line.split("  #")[0].strip() for line in block}
        for line in block:
            root = as_root(line)
            assert root is None or root in commands, f"{line!r} has no form for root"


@pytest.mark.parametrize("lines, twin", [
    (["sudo /usr/games/tarnlx-setup /srv/x --user bbs", "/usr/games/tarnlx-setup /srv/x --user bbs"],
     True),
    (["sudo -u bbs /srv/x/node1.sh /FD", "/usr/sbin/runuser -u bbs -- /srv/x/node1.sh /FD"], True),
    (["sudo apt-get install ./x.deb   # with sudo"], False),
], ids=["sudo", "sudo-u", "alone"])
def test_the_root_form_is_found(lines, twin):
    commands = {line.split("  #")[0].strip() for line in lines}
    assert all(as_root(line) is None or as_root(line) in commands for line in lines) == twin


def test_the_pages_have_commands_to_check():
    assert len(command_blocks(ROOT / "README.md")) >= 5
    assert any("sudo " in line for block in command_blocks(ROOT / "README.md") for line in block)
    assert inline_commands(ROOT / "README.md"), "the search finds commands in the text"


@pytest.mark.parametrize("page", PAGES[2:], ids=lambda p: str(p.relative_to(ROOT)))
def test_every_script_of_a_host_page_ends_by_exec(page):
    """Hosts signal only the process they started: the door must take the script's place."""
    scripts = [lines for language, lines in blocks(page)[0] if language == "sh"]
    for lines in scripts:
        last = [line for line in lines if line and not line.startswith("#")][-1]
        assert re.match(r"(\w+=\S+ )*exec ", last), last
