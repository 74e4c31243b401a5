/*
 * Holds the run's state and one generator, seeded 1 until reseeded.
 */
#include "game/gamerun.hpp"

#include <cstring>
#include <random>

#include "support/clock.hpp"

GameRun Game;

namespace {

std::mt19937_64 Generator(1);

}  // namespace

double GameDraw() {
  // The top 53 bits fit a double exactly, so 1.0 never results.
  return double(Generator() >> 11) * (1.0 / 9007199254740992.0);
}

void SeedGame(uint64_t seed) {
  Generator.seed(seed);
}

void SeedGameFromTimeOfDay() {
  double seconds = SecondsSinceMidnight();
  uint64_t bits;
  // A cast would drop the fraction.
  std::memcpy(&bits, &seconds, sizeof bits);
  SeedGame(bits);
}
