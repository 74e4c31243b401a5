// How fast puzzles are built: from every theme of the shipped libraries and from adversarial
// word sets (no letter shared between words, so nothing can cross). Prints puzzles a second
// (from the median time of one puzzle over 100,000) and the worst single puzzle; the goals are
// over 100,000 puzzles a second and no puzzle over 1 ms. Optional arguments: the puzzle count,
// and the content folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/gamerun.hpp"
#include "game/puzzle.hpp"
#include "support/files.hpp"

namespace {

using Words = std::array<std::string, WordsPerPuzzle>;

// Every word file of every library in the folder: ten usable words each (the tests see to it).
std::vector<Words> ShippedThemes(const std::string& folder) {
  std::vector<Words> themes;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string ext = entry.path().extension().string();
    if (ext.size() != 4 || ext[1] != '0') continue;
    std::vector<std::string> lines = ReadTextLines(entry.path().string(), 0, WordsPerPuzzle);
    if (lines.size() < size_t(WordsPerPuzzle)) continue;
    Words w;
    std::copy(lines.begin(), lines.end(), w.begin());
    std::stable_sort(w.begin(), w.end(), [](auto& a, auto& b) { return a.size() > b.size(); });
    themes.push_back(w);
  }
  return themes;
}

std::vector<Words> AdversarialSets() {
  std::vector<Words> sets(2);
  for (int i = 0; i < WordsPerPuzzle; ++i) {
    sets[0][size_t(i)] = std::string(8, char('A' + i));  // ten 8-letter words, no crossing
    sets[1][size_t(i)] = std::string(i < 5 ? 8 : 7, char('P' + i));
  }
  return sets;
}

struct Figures {
  double MedianUs, WorstUs;
};

Figures Measure(const std::vector<Words>& sets, int count) {
  std::vector<double> us(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Game.PuzzleWords = sets[size_t(i) % sets.size()];
    auto start = std::chrono::steady_clock::now();
    BuildPuzzle();
    us[size_t(i)] =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::string folder = argc > 2 ? argv[2] : TARNLX_CONTENT_DIR;
  SeedGame(20261222);
  std::vector<Words> shipped = ShippedThemes(folder);
  if (shipped.empty() || count < 1) {
    std::fprintf(stderr, "no themes found in %s\n", folder.c_str());
    return 1;
  }
  bool met = true;
  for (const auto& [name, sets] :
       {std::pair{"shipped themes", shipped}, std::pair{"adversarial sets", AdversarialSets()}}) {
    Figures f = Measure(sets, count);
    double perSecond = 1e6 / f.MedianUs;
    std::printf(
        "%s (%zu sets, %d puzzles): median %.2f us (%.0f puzzles a second), worst %.1f us\n", name,
        sets.size(), count, f.MedianUs, perSecond, f.WorstUs);
    met = met && perSecond > 100000 && f.WorstUs < 1000;
  }
  std::printf("goal (over 100,000 puzzles a second, none over 1 ms): %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
