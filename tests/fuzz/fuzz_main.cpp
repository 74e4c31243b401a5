// The libFuzzer program around the one target linked with it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzTargets().size() != 1) abort();
  try {
    RunFuzzInput(FuzzTargets()[0], std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const FuzzCheckFailed& failed) {
    fprintf(stderr, "fuzz check failed: %s\n", failed.What.c_str());
    abort();
  }
  return 0;
}
