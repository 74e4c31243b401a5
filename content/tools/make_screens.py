#!/usr/bin/python3
"""Writes the door's screens into content/: LXINT.ANS (title), LXTHEME.ANS (theme menu),
lxgscr.ANS (play screen) and lxinst.txt (how to play).

Each screen is data: a list of (row, column, attribute, text) pieces, 1-based, in code page 437,
with the attribute a PC colour byte (foreground | background << 4 | blink << 7). Before anything
is written the pieces are checked: inside rows 1-22 and columns 1-79, not overlapping, and blank
wherever the door writes over the screen. Those places are read from the game's own table,
game/screenplaces.hpp, which the content test reads too.

The .ANS files are sent by the door as one block with their line ends removed, which it does for
a file that holds a count-less cursor move: so every line places itself with ESC[row;colH, single
skipped columns use ESC[C, and nothing is ever written in column 80 or below row 22 (a wrap or a
scroll there would push the picture into the sysop's status lines on rows 24-25).

Run: /usr/bin/python3 content/tools/make_screens.py [--preview]
"""

import os
import random
import re
import sys

COLS = 80
LAST_ROW, LAST_COL = 22, 79
ESC = "\x1b"

# PC colour numbers.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DARK, LBLUE, LGREEN, LCYAN, LRED, LMAGENTA, YELLOW, WHITE = range(8, 16)
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def A(fg, bg=BLACK, blink=False):
    return fg | bg << 4 | (0x80 if blink else 0)


# Code page 437 characters by the Unicode glyph they show, for the pieces' text.
CP437 = {
    "░": 0xB0, "▒": 0xB1, "▓": 0xB2, "│": 0xB3, "┤": 0xB4, "╢": 0xB6, "┐": 0xBF,
    "└": 0xC0, "┴": 0xC1, "┬": 0xC2, "├": 0xC3, "─": 0xC4, "┼": 0xC5, "╟": 0xC7,
    "╚": 0xC8, "╔": 0xC9, "╩": 0xCA, "╦": 0xCB, "═": 0xCD, "╤": 0xD1, "╧": 0xCF,
    "┘": 0xD9, "┌": 0xDA, "█": 0xDB, "▄": 0xDC, "▌": 0xDD, "▐": 0xDE, "▀": 0xDF,
    "║": 0xBA, "╗": 0xBB, "╝": 0xBC, "∙": 0xF9, "·": 0xFA, "■": 0xFE,
}


def cp437(ch):
    if ch in CP437:
        return CP437[ch]
    code = ord(ch)
    if 32 <= code < 127:
        return code
    raise ValueError("no code page 437 byte for %r" % ch)


def frame(pieces, top, left, bottom, right, colour, double=True, rules=()):
    """A box; each row in rules gets a single-line rule across it, joined to the sides."""
    h, v, corners = ("═", "║", "╔╗╚╝") if double else ("─", "│", "┌┐└┘")
    tees = "╟╢" if double else "├┤"
    # Borders are drawn under the rest, so captions may sit on them.
    pieces.append((top, left, colour, corners[0] + h * (right - left - 1) + corners[1], True))
    for r in range(top + 1, bottom):
        if r in rules:
            pieces.append((r, left, colour, tees[0] + "─" * (right - left - 1) + tees[1], True))
        else:
            pieces.append((r, left, colour, v, True))
            pieces.append((r, right, colour, v, True))
    pieces.append((bottom, left, colour, corners[2] + h * (right - left - 1) + corners[3], True))


def panel(pieces, top, left, bottom, right, colour):
    """Blanks in colour that other pieces may be drawn over (a true fifth element)."""
    for r in range(top, bottom + 1):
        pieces.append((r, left, colour, " " * (right - left + 1), True))


def centred(row, colour, text, left=2, right=78):
    return (row, left + (right - left + 1 - len(text)) // 2, colour, text)


def spans(row, col, parts):
    """Pieces for a line of differently coloured texts laid end to end."""
    out = []
    for colour, text in parts:
        out.append((row, col, colour, text))
        col += len(text)
    return out


def centred_spans(row, parts, left=2, right=78):
    width = sum(len(t) for _, t in parts)
    return spans(row, left + (right - left + 1 - width) // 2, parts)


# --- The title: block letters five rows high -------------------------------------------------

FONT = {
    "L": ["██    ", "██    ", "██    ", "██    ", "██████"],
    "E": ["██████", "██    ", "█████ ", "██    ", "██████"],
    "X": ["██  ██", "▀█▄▄█▀", " ▐██▌ ", "▄█▀▀█▄", "██  ██"],
    "I": ["██████", "  ██  ", "  ██  ", "  ██  ", "██████"],
    "G": ["▄█████", "██    ", "██ ▄▄▄", "██  ██", "▀████▀"],
    "R": ["█████▄", "██  ██", "█████▀", "██ ▀█▄", "██  ██"],
    "D": ["█████▄", "██  ██", "██  ██", "██  ██", "█████▀"],
}
# Top to bottom: the letters shade from white through yellow to brown.
TITLE_ROWS = [A(WHITE), A(YELLOW), A(YELLOW), A(BROWN), A(BROWN)]
SHADOW = A(DARK)


def block_title(pieces, word, top, left):
    """The word in FONT with a one-cell shadow down and to the right."""
    cells = {}
    for i, letter in enumerate(word):
        for r, line in enumerate(FONT[letter]):
            for c, ch in enumerate(line):
                if ch != " ":
                    cells[(top + r, left + i * 7 + c)] = ch
    for (r, c), ch in cells.items():
        pieces.append((r, c, TITLE_ROWS[r - top], ch))
    for (r, c) in cells:
        if (r + 1, c + 1) not in cells:
            pieces.append((r + 1, c + 1, SHADOW, "░"))


def intro_screen():
    p = []
    frame(p, 1, 1, 22, 79, A(LBLUE), rules=(13,))
    frame(p, 2, 3, 10, 77, A(BLUE), double=False)
    block_title(p, "LEXIGRID", 3, 13)
    p.append(centred(11, A(LCYAN), "a word search door by Tarn"))
    p.append(centred(12, A(GREY), "version 1.92"))

    # A little word search with three words found in it: GRID across, WORD down, FIND on a slant.
    rng = random.Random(192)
    size_r, size_c, top, left = 6, 10, 15, 31
    grid = [[chr(rng.randrange(26) + 65) for _ in range(size_c)] for _ in range(size_r)]
    found = set()
    for word, (r, c), (dr, dc) in [("GRID", (4, 5), (0, 1)), ("WORD", (0, 1), (1, 0)),
                                   ("FIND", (0, 4), (1, 1))]:
        for k, ch in enumerate(word):
            where = (r + k * dr, c + k * dc)
            assert where not in found, "the title's words cross"
            grid[where[0]][where[1]] = ch
            found.add(where)
    frame(p, top - 1, left - 2, top + size_r, left + 2 * size_c, A(CYAN), double=False)
    for r in range(size_r):
        for c in range(size_c):
            hit = (r, c) in found
            p.append((top + r, left + 2 * c, A(YELLOW, RED) if hit else A(CYAN), grid[r][c]))

    for i, text in enumerate(["Ten words of a theme", "hidden in a ten by", "ten grid of letters:",
                              "find them one by one."]):
        p.append((15 + i, 5, A(GREY), text))
    for i, text in enumerate(["Row, column and the", "way it reads: the", "faster you answer,",
                              "the more you score."]):
        p.append((15 + i, 55, A(GREY), text))
    return p, [(23, 23, 1, 79)]


# --- Where the door writes ----------------------------------------------------------------------

PLACES_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "game",
                             "screenplaces.hpp")
PLACE = re.compile(r"constexpr ScreenPlace (\w+)\{(\d+), (\d+), (\d+)(?:, (\d+))?\};")


def door_places(prefix):
    """{name: (top, bottom, left, right)} of the header's places whose names start with prefix."""
    with open(PLACES_HEADER) as f:
        found = PLACE.findall(f.read())
    places = {}
    for name, row, col, width, lines in found:
        if name.startswith(prefix):
            row, col, width, lines = int(row), int(col), int(width), int(lines or 1)
            places[name] = (row, row + lines - 1, col, col + width - 1)
    assert places, "no %s places in %s" % (prefix, PLACES_HEADER)
    return places


# --- The theme menu ---------------------------------------------------------------------------


def theme_screen():
    p = []
    frame(p, 1, 1, 22, 79, A(LBLUE))
    # The door's name as a row of letter tiles.
    for i, ch in enumerate("LEXIGRID"):
        p.append((2, 24 + 4 * i, A(BLACK, BROWN), " " + ch + " "))
    p.append(centred(4, A(WHITE), "Choose a Theme"))
    p.append(centred(5, A(LBLUE), "─" * 18))

    # The blue panel the names are written on; the door fills the name slots, each numbered
    # just before its place.
    places = door_places("Theme")
    frame(p, 6, 3, 15, 77, A(LCYAN, BLUE), double=False)
    panel(p, 7, 4, 14, 76, A(WHITE, BLUE))
    for i in range(4):
        top, bottom, col, _ = places["ThemeNames%d" % (i + 1)]
        first = (bottom - top + 1) * i + 1
        p.append((top - 1, col, A(YELLOW, BLUE), "Themes %d-%d" % (first, first + 5)))
        p.append((bottom + 1, col, A(LCYAN, BLUE), "─" * 11))
        for k in range(bottom - top + 1):
            number = str(first + k)
            p.append((top + k, col - 1 - len(number), A(YELLOW, BLUE), number))

    p += centred_spans(16, [(A(GREY), "Type the "), (A(YELLOW), "number"),
                            (A(GREY), " of a theme, then Enter.")])
    p += centred_spans(17, [(A(GREY), "Theme "), (A(YELLOW), "1"),
                            (A(GREY), " picks one of the others at random.")])
    p += centred_spans(18, [(A(LCYAN), "H"), (A(GREY), " = How to play   "),
                            (A(LCYAN), "S"), (A(GREY), " = Top Ten scores   "),
                            (A(LCYAN), "E"), (A(GREY), " = Exit to BBS")])
    p.append((21, 57, A(DARK), "Lexigrid 1.92 by Tarn"))
    return p, list(places.values()) + [(23, 23, 1, 79)]


# --- The play screen --------------------------------------------------------------------------

def pill(p, row, first, last, bg):
    """A field the door writes in background bg: painted in it, with half-block caps."""
    panel(p, row, first, row, last, A(GREY, bg))
    p.append((row, first - 1, A(bg), "▐"))
    p.append((row, last + 1, A(bg), "▌"))


def play_screen():
    p = []
    label, value_bg = A(LCYAN), BLUE
    # Row 22 is left to the play-again question.
    frame(p, 1, 1, 21, 79, A(LBLUE), rules=(3,))
    p.append((1, 35, A(YELLOW), " LEXIGRID "))
    p += centred_spans(2, [(A(GREY), "Answer: "), (A(WHITE), "row"), (A(GREY), ", "),
                           (A(WHITE), "column"), (A(GREY), ", then the "),
                           (A(WHITE), "direction key")])

    # The grid, with its column numbers in rulers above and below and its row numbers at left.
    digits = A(YELLOW)
    ruler = A(BLUE)
    for row, (l, r) in [(4, "┌┐"), (15, "└┘")]:
        p.append((row, 6, ruler, l))
        for c in range(10):
            p.append((row, 7 + 2 * c, digits, str(c)))
            if c < 9:
                p.append((row, 8 + 2 * c, ruler, "─"))
        p.append((row, 26, ruler, r))
    for r in range(10):
        p.append((5 + r, 4, digits, str(r)))
        p.append((5 + r, 6, ruler, "│"))
        p.append((5 + r, 26, ruler, "│"))

    # The word to find and the theme.
    p.append((4, 28, label, "Find:"))
    pill(p, 4, 35, 48, RED)
    p.append((4, 52, label, "Theme:"))
    pill(p, 4, 60, 77, BLUE)

    # The answer being typed.
    frame(p, 6, 28, 12, 46, A(CYAN), double=False)
    p.append((6, 30, A(WHITE), " Your answer "))
    p.append((9, 30, label, "  Row,Col"))
    pill(p, 9, 40, 43, value_bg)
    p.append((11, 30, label, "Direction"))
    pill(p, 11, 40, 42, value_bg)

    # The game's progress and the points.
    frame(p, 6, 48, 17, 77, A(CYAN), double=False, rules=(12,))
    p.append((6, 50, A(WHITE), " This game "))
    p.append((8, 50, label, "Word   #"))
    pill(p, 8, 60, 63, value_bg)
    p.append((10, 50, label, "Game   #"))
    pill(p, 10, 60, 63, value_bg)
    p.append((12, 50, A(WHITE), " Points "))
    for i, name in enumerate(["Bonus", "Points", "Score", "Total"]):
        p.append((13 + i, 50, label, name))
        pill(p, 13 + i, 61, 67, value_bg)

    # The number pad's directions.
    p.append((13, 30, A(WHITE), "Direction keys"))
    key, arrow = A(YELLOW), A(LCYAN)
    # ASCII arrows: code page 437's left and right arrows are bytes 27 (ESC) and 26 (Ctrl-Z).
    pad = ["7   8   9", "  \\ ^ /  ", "4 < * > 6", "  / v \\  ", "1   2   3"]
    for i, text in enumerate(pad):
        for k, ch in enumerate(text):
            if ch == "*":
                p.append((14 + i, 33 + k, A(DARK), "∙"))
            elif ch != " ":
                p.append((14 + i, 33 + k, key if ch.isdigit() else arrow, ch))
    p.append((19, 30, A(DARK), "5 = no direction"))

    # Where the door tells right from wrong.
    frame(p, 18, 12, 20, 28, A(BLUE), double=False)

    p.append((18, 50, A(GREY), "Quick answers score more;"))
    p.append((19, 50, A(GREY), "under ten seconds, a bonus."))

    p += spans(20, 31, [(A(LCYAN), "Q"), (A(GREY), " = Quit  "), (A(LCYAN), "W"),
                        (A(GREY), " = Wipe  "), (A(LCYAN), "R"), (A(GREY), " = Skip & redraw  "),
                        (A(LCYAN), "P"), (A(GREY), " = Pass")])

    return p, list(door_places("Play").values()) + [(23, 23, 1, 79)]


# --- Rendering --------------------------------------------------------------------------------

def cells_of(name, pieces, reserved):
    """The cell map {(row, col): (byte, attribute)}, every piece checked."""
    cells = {}
    under = set()  # cells of panels and borders, which later pieces draw over
    for piece in pieces:
        row, col, colour, text = piece[:4]
        is_panel = len(piece) > 4 and piece[4]
        for k, ch in enumerate(text):
            where = (row, col + k)
            if not (1 <= row <= LAST_ROW and 1 <= col + k <= LAST_COL):
                raise SystemExit("%s: %r at row %d col %d is off the drawing area"
                                 % (name, text, row, col + k))
            if where in cells and where not in under:
                raise SystemExit("%s: %r at row %d col %d overlaps another piece"
                                 % (name, text, row, col + k))
            if ch != " " and any(t <= row <= b and l <= col + k <= r for t, b, l, r in reserved):
                raise SystemExit("%s: %r at row %d col %d is in a place the door writes"
                                 % (name, text, row, col + k))
            cells[where] = (cp437(ch), colour)
            if is_panel:
                under.add(where)
            else:
                under.discard(where)
    return cells


def sgr(attribute):
    fg, bg, blink = attribute & 15, attribute >> 4 & 7, attribute & 0x80
    codes = ["0"] + (["1"] if fg & 8 else []) + (["5"] if blink else [])
    codes += ["3%d" % PC_TO_ANSI[fg & 7], "4%d" % PC_TO_ANSI[bg]]
    return ESC + "[" + ";".join(codes) + "m"


def render(cells):
    """The file's bytes: a clear, then one CR LF line per screen row."""
    out = bytearray((ESC + "[0m" + ESC + "[2J").encode())
    current = None
    for row in range(1, LAST_ROW + 1):
        cols = sorted(c for r, c in cells if r == row)
        if not cols:
            continue
        line = bytearray()
        at = None
        for col in cols:
            ch, attribute = cells[(row, col)]
            if at is None or col - at > 1:
                line += ("%s[%d;%dH" % (ESC, row, col)).encode()
            elif col - at == 1:
                line += (ESC + "[C").encode()
            # A blank shows only its background: its foreground need not match.
            if current is None or not (attribute == current or
                                       ch == 32 and (attribute ^ current) & 0xF0 == 0):
                line += sgr(attribute).encode()
                current = attribute
            line.append(ch)
            at = col + 1
        out += line + b"\r\n"
    out[-2:-2] = (ESC + "[0m").encode()
    return bytes(out)


def check_ans(name, data):
    lines = data.split(b"\r\n")
    assert any(ESC.encode() + b"[C" in line for line in lines), name + ": not cursor-controlled"
    assert b"\xff" not in data and b"\x1a" not in data, name + ": byte 255 or 26"


INSTRUCTIONS = r"""
                            How to play LEXIGRID
 Pick a theme from the menu by its number; theme 1 picks one at random.
 Each game hides ten words of the theme in a 10 x 10 grid of letters and
 asks for them one at a time: find the word shown after "Find:".
 Answer with the row number (0-9, down the left side), the column number
 (0-9, along the top and bottom), then the direction the word reads in
 from its first letter, as a key of the number pad:
          7 8 9     8 up, 2 down, 4 left, 6 right,
          4 5 6     7 and 9 up to the left and right,
          1 2 3     1 and 3 down to the left and right; 5 is no direction.
 Scoring: a right answer earns more points the faster it comes, within
 100 seconds. A right answer in under 10 seconds also earns a speed bonus,
 which grows each time you earn one, and later games of the same visit
 are worth more. A wrong answer scores nothing.
 You play up to three games per visit, and your total is added to your
 score in the Top Ten list.
 At any answer prompt:  Q = Quit   W = Wipe   R = Skip & redraw   P = Pass
 Backspace takes back the last digit; a comma between row and column is fine.
 Menu: H = help  S = Top Ten  D = Today's puzzle  T = Today's best  E = Exit
"""


def instructions():
    lines = INSTRUCTIONS.strip("\n").split("\n")
    # The door pauses after 21 lines; the help is one page.
    assert len(lines) <= 21, "lxinst.txt: %d lines" % len(lines)
    for line in lines:
        assert len(line) <= 78 and line.isascii(), "lxinst.txt: " + line
    return "".join(line.rstrip() + "\r\n" for line in lines).encode("ascii")


def preview(cells):
    glyphs = {v: k for k, v in CP437.items()}
    for row in range(1, 24):
        text = ""
        for col in range(1, COLS + 1):
            ch = cells.get((row, col), (32, 0))[0]
            text += glyphs.get(ch, chr(ch))
        print("%2d %s" % (row, text.rstrip()))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    content = os.path.dirname(here)
    screens = [("LXINT.ANS", intro_screen), ("LXTHEME.ANS", theme_screen),
               ("lxgscr.ANS", play_screen)]
    files = {}
    for name, build in screens:
        pieces, reserved = build()
        cells = cells_of(name, pieces, reserved)
        if "--preview" in sys.argv:
            print(name)
            preview(cells)
        files[name] = render(cells)
        check_ans(name, files[name])
    files["lxinst.txt"] = instructions()
    for name, data in files.items():
        with open(os.path.join(content, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
