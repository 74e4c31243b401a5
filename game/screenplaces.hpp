// Where the game writes on its screens. The screen files leave these cells blank, and the
// content tools and tests read this table, so a screen file and the code cannot disagree.
// Keep one place per line in the form below: content/tools/make_screens.py parses it.
#pragma once

#include <cstdint>

// A place the game writes: its first cell (1-based row and column), the cells it may fill on
// each line, and the number of lines.
struct ScreenPlace {
  int16_t Row = 0, Column = 0, Width = 0, Lines = 1;
};

// The play screen, lxgscr.ANS.
constexpr ScreenPlace PlayFind{4, 35, 14};     // blanked for the longest word, the word centred
constexpr ScreenPlace PlayTheme{4, 60, 18};    // the theme's display name
constexpr ScreenPlace PlayGrid{5, 7, 19, 10};  // ten letters apart by blanks, ten rows
constexpr ScreenPlace PlayWordNumber{8, 60, 4};
constexpr ScreenPlace PlayAnswerRow{9, 40, 3};     // the row, its comma, then the column
constexpr ScreenPlace PlayAnswerColumn{9, 42, 1};  // inside PlayAnswerRow
constexpr ScreenPlace PlayGameNumber{10, 60, 4};
constexpr ScreenPlace PlayAnswerDirection{11, 40, 2};  // typed in its second cell
constexpr ScreenPlace PlayBonus{13, 61, 7};
constexpr ScreenPlace PlayPoints{14, 61, 7};
constexpr ScreenPlace PlayScore{15, 61, 7};
constexpr ScreenPlace PlayTotal{16, 61, 7};
constexpr ScreenPlace PlayMessage{19, 14, 13};      // the longest message, " * CORRECT * "
constexpr ScreenPlace PlayAgainPrompt{22, 10, 23};  // "Play Again (Y or N) ? " and the answer
constexpr ScreenPlace PlayGameSummary{23, 10, 60};  // "You found 7 of 10 words - 2,140 points"

// The game's ten words in the free rows of the "This game" box, read left to right and top to
// bottom in slots of PlayWordSlot cells (a mark, then the word); and the clock of the word asked
// now in the free row of the "Your answer" box.
constexpr ScreenPlace PlayWords1{7, 50, 27};
constexpr ScreenPlace PlayWords2{8, 68, 9};
constexpr ScreenPlace PlayWords3{9, 50, 27};
constexpr ScreenPlace PlayWords4{10, 68, 9};
constexpr ScreenPlace PlayWords5{11, 50, 27};
constexpr ScreenPlace PlayClock{7, 30, 15};  // "  12s worth 196"

constexpr int16_t PlayWordSlot = 9;
constexpr ScreenPlace PlayWordRows[] = {PlayWords1, PlayWords2, PlayWords3, PlayWords4, PlayWords5};

// The place of word n (0 to 9) of the list.
constexpr ScreenPlace PlayWordPlace(int n) {
  for (const ScreenPlace& row : PlayWordRows) {
    int slots = row.Width / PlayWordSlot;
    if (n < slots) return {row.Row, int16_t(row.Column + n * PlayWordSlot), PlayWordSlot};
    n -= slots;
  }
  return {};
}

constexpr ScreenPlace PlayScreenPlaces[] = {PlayFind,       PlayTheme,           PlayGrid,
                                            PlayWordNumber, PlayAnswerRow,       PlayAnswerColumn,
                                            PlayGameNumber, PlayAnswerDirection, PlayBonus,
                                            PlayPoints,     PlayScore,           PlayTotal,
                                            PlayMessage,    PlayAgainPrompt,     PlayGameSummary,
                                            PlayWords1,     PlayWords2,          PlayWords3,
                                            PlayWords4,     PlayWords5,          PlayClock};

// The theme menu, LXTHEME.ANS: four columns of six names, each name numbered on the screen
// file just before its place ("12 " ends in the column before the name).
constexpr ScreenPlace ThemeNames1{8, 8, 14, 6};
constexpr ScreenPlace ThemeNames2{8, 25, 14, 6};
constexpr ScreenPlace ThemeNames3{8, 42, 14, 6};
constexpr ScreenPlace ThemeNames4{8, 59, 14, 6};
constexpr ScreenPlace ThemeMessage{19, 21, 39};  // a theme that cannot be played
constexpr ScreenPlace ThemePrompt{20, 20, 23};   // " Select Theme 1-24 > " and the answer
constexpr ScreenPlace ThemeLeague{21, 43, 10};   // "L = League", in a league

// Today's puzzle on the theme menu: its keys, yesterday's winner, and why D cannot play now.
constexpr ScreenPlace ThemeDailyKeys{21, 3, 37};     // "D = Today's puzzle   T = Today's best"
constexpr ScreenPlace ThemeWinner{3, 3, 75};         // centred
constexpr ScreenPlace ThemeDailyMessage{19, 3, 75};  // centred

constexpr ScreenPlace ThemeNameColumns[] = {ThemeNames1, ThemeNames2, ThemeNames3, ThemeNames4};
constexpr ScreenPlace ThemeScreenPlaces[] = {
    ThemeNames1, ThemeNames2, ThemeNames3,    ThemeNames4, ThemeMessage,
    ThemePrompt, ThemeLeague, ThemeDailyKeys, ThemeWinner, ThemeDailyMessage};

// The place of theme n's name (1 to 24), counted down the columns.
constexpr ScreenPlace ThemeNamePlace(int theme) {
  const ScreenPlace& column = ThemeNameColumns[(theme - 1) / 6];
  return {int16_t(column.Row + (theme - 1) % 6), column.Column, column.Width};
}
