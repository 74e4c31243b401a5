# The common commands. `make play` builds the door alone and starts a local game; `make test`
# builds everything and runs every test; `make sanitize` does the same in a second build with
# AddressSanitizer and UndefinedBehaviorSanitizer; `make bench` runs the benchmarks; `make fuzz`
# builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS; `make install` builds
# the programs and installs them under PREFIX (and DESTDIR); `make deb` builds the Debian package.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
PLAY_BUILD ?= build-play
RELEASE_BUILD ?= build-release
DEB_BUILD ?= build-deb
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
# CI sets TARNLX_WERROR=ON: a warning then fails the build.
TARNLX_WERROR ?= OFF

PLAY_DIR ?= play
PLAY_RUN = cd $(PLAY_DIR) && $(abspath $(PLAY_BUILD))/tarnlx LOCAL

.PHONY: all build play play-ready play-run test sanitize bench fuzz install deb clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNLX_WERROR=$(TARNLX_WERROR)
	cmake --build $(BUILD) -j$(JOBS)

# A local game in this terminal, on a fresh copy of the content (the repository stays clean):
# play-ready builds the door and makes the copy, play-run starts the game in it.
play: play-ready
	$(PLAY_RUN)

play-ready:
	cmake -S . -B $(PLAY_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNLX_TESTS=OFF -DTARNLX_WERROR=$(TARNLX_WERROR)
	cmake --build $(PLAY_BUILD) -j$(JOBS) --target tarnlx
	rm -rf $(PLAY_DIR) && mkdir -p $(PLAY_DIR)
	cp content/LIB* content/*.ANS content/lxinst.txt content/TARNLX.CFG content/RLX.CFG $(PLAY_DIR)/

play-run:
	$(PLAY_RUN)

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

# The programs, tarnlx-setup, the content, docs and manual pages under PREFIX (games/,
# share/games/tarnlx/, share/doc/tarnlx/, share/man/); DESTDIR is honoured.
install:
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNLX_TESTS=OFF -DTARNLX_WERROR=$(TARNLX_WERROR)
	cmake --build $(RELEASE_BUILD) -j$(JOBS)
	cmake --install $(RELEASE_BUILD) --prefix $(PREFIX)

# The Debian package, built with Debian's hardening flags, left in $(DEB_BUILD)/.
deb: export DEB_BUILD_MAINT_OPTIONS = hardening=+all
deb:
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=None -DTARNLX_TESTS=OFF -DTARNLX_WERROR=$(TARNLX_WERROR) \
	  "-DCMAKE_CXX_FLAGS=$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(DEB_BUILD) -j$(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	@ls $(DEB_BUILD)/*.deb

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PLAY_BUILD) $(RELEASE_BUILD) $(DEB_BUILD) $(PLAY_DIR)
