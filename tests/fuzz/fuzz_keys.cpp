// The sysop's keyboard and the caller's line: whatever bytes a terminal sends become the PC's key
// texts, or on the caller's line one character each.
// Seeds: tests/fixtures/keys/*
#include <deque>
#include <string>

#include "support/keys.hpp"
#include "tests/fuzz/fuzz_target.hpp"

namespace {

std::deque<std::string> Keys(std::string_view first, std::string_view second, bool callerLine) {
  KeyDecoder d = callerLine ? KeyDecoderForCallerLine() : KeyDecoderForEmulators();
  std::deque<std::string> keys;
  KeyDecoderFeed(d, first, keys);
  KeyDecoderFeed(d, second, keys);
  KeyDecoderTimeout(d, keys);
  return keys;
}

}  // namespace

TARNLX_FUZZ_TARGET(keys) {
  // A terminal's bytes come in reads cut anywhere: the keys must be the same.
  size_t cut = input.empty() ? 0 : uint8_t(input[0]) % input.size();
  std::deque<std::string> whole = Keys(input, "", false);
  for (const std::string& key : whole) {
    FuzzCheck(key.size() == 1 || (key.size() == 2 && key[0] == '\0'),
              "a key is one character, or character 0 and a scan code");
    FuzzCheck(key.size() == 2 || key[0] != '\0', "character 0 alone is no key");
  }
  FuzzCheck(Keys(input.substr(0, cut), input.substr(cut), false) == whole,
            "bytes read in two pieces give the same keys");
  std::deque<std::string> caller = Keys(input, "", true);
  for (const std::string& key : caller)
    FuzzCheck(key.size() == 1, "a key of the caller's is one character");
  FuzzCheck(Keys(input.substr(0, cut), input.substr(cut), true) == caller,
            "the caller's bytes read in two pieces give the same keys");
}
