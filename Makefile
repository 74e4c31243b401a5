# The common commands. `make play` builds the door alone and starts a local game; `make test`
# builds everything and runs every test; `make sanitize` does the same in a second build with
# AddressSanitizer and UndefinedBehaviorSanitizer; `make bench` runs the benchmarks; `make fuzz`
# builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
PLAY_BUILD ?= build-play
JOBS ?= $(shell nproc)
# CI sets TARNLX_WERROR=ON: a warning then fails the build.
TARNLX_WERROR ?= OFF

PLAY_DIR ?= play

.PHONY: all build play test sanitize bench fuzz clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNLX_WERROR=$(TARNLX_WERROR)
	cmake --build $(BUILD) -j$(JOBS)

# A local game in this terminal, on a fresh copy of the content (the repository stays clean).
play:
	cmake -S . -B $(PLAY_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNLX_TESTS=OFF -DTARNLX_WERROR=$(TARNLX_WERROR)
	cmake --build $(PLAY_BUILD) -j$(JOBS) --target tarnlx
	rm -rf $(PLAY_DIR) && mkdir -p $(PLAY_DIR)
	cp content/LIB* content/*.ANS content/lxinst.txt content/TARNLX.CFG content/RLX.CFG $(PLAY_DIR)/
	cd $(PLAY_DIR) && $(abspath $(PLAY_BUILD))/tarnlx LOCAL

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

sanitize:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARNLX_SANITIZE=ON -DTARNLX_WERROR=$(TARNLX_WERROR)
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTARNLX_FUZZ=ON -DTARNLX_TESTS=OFF -DTARNLX_WERROR=$(TARNLX_WERROR)
	cmake --build $(FUZZ_BUILD) -j$(JOBS)
	tests/fuzz/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PLAY_BUILD) $(PLAY_DIR)
