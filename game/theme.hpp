// Theme libraries (a names file and a word file per theme) and the theme menu.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "game/gamerun.hpp"

// LibraryName, or "lib1" when it is empty.
std::string LibraryBaseName();
std::string ThemeNamesFileName();
// LIB1.002 ... LIB1.024.
std::string ThemeWordFileName(int theme);

// The 24 names, each padded with blanks to at least 10 characters.
std::array<std::string, ThemeCount> ReadThemeNames();

// Why a word-file line is no word: empty when it is one.
std::string UnusableReason(const std::string& line);
// Puts a word in front of the first strictly shorter one (longest first, file order kept).
void InsertByLength(std::vector<std::string>& words, const std::string& word);
// The first ten usable words of a theme, longest first; each skipped line is reported to the
// sysop's screen unless warn is false. A missing word file, or one that ends before the tenth
// word, raises its error.
std::array<std::string, WordsPerPuzzle> ReadThemeWords(int theme, bool warn = true);
// The themes 2 to 24 whose word files make a puzzle; each of the others is logged to ATRIUM.ERR
// with its file's name.
std::vector<int> PlayableThemes();
// Theme 1's pick: one of the playable themes with equal chances (one draw of the game's
// generator), or 0 when none can be played.
int RandomTheme();

// The theme menu: true with Game.ThemeNumber, ThemeDisplayName and PuzzleWords set, or false
// when the caller leaves (E). A theme that cannot be played is logged, and the caller told so
// back at the menu.
bool ChooseTheme();
