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
// sysop's screen.
std::array<std::string, WordsPerPuzzle> ReadThemeWords(int theme);

// The theme menu: true with Game.ThemeNumber, ThemeDisplayName and PuzzleWords set, or false
// when the caller leaves (E).
bool ChooseTheme();
