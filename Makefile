# Thin wrapper: the real build is CMake + Ninja in build/.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build test sanitize nogui clang fuzz clean package

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test:
	scripts/bootstrap
	$(MAKE) build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	scripts/bootstrap
	$(MAKE) test-only BUILD=build-asan CMAKE_FLAGS=-DTOLVEX_SANITIZE=ON

# Proves that platform/ and engine/ never need Qt.
nogui:
	scripts/bootstrap
	$(MAKE) test-only BUILD=build-nogui CMAKE_FLAGS=-DTOLVEX_GUI=OFF

# The same suite built by Clang, which must build it warning-free too.
clang:
	scripts/bootstrap clang
	CC=clang CXX=clang++ $(MAKE) test-only BUILD=build-clang

# Every fuzz target (fuzz/) for FUZZ_SECONDS each (60), Clang with ASan and UBSan; not part of `make test`.
FUZZ_SECONDS ?= 60
fuzz:
	scripts/bootstrap clang libclang-rt-dev
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTOLVEX_FUZZ=ON -DTOLVEX_GUI=OFF -DBUILD_TESTING=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzz_listing fuzz_reply fuzz_ini fuzz_netrc fuzz_words
	fuzz/run build-fuzz $(FUZZ_SECONDS)

.PHONY: test-only
test-only:
	$(MAKE) build BUILD=$(BUILD) CMAKE_FLAGS="$(CMAKE_FLAGS)"
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-asan build-nogui build-clang build-fuzz $(CLI_BUILD)

# tolvex-cli alone, in build-cli/: no Qt, no X server, no test libraries.
CLI_BUILD ?= build-cli
.PHONY: cli
cli:
	scripts/bootstrap --for console
	cmake -S . -B $(CLI_BUILD) -G Ninja -DTOLVEX_GUI=OFF -DBUILD_TESTING=OFF
	cmake --build $(CLI_BUILD) -j $(JOBS) --target tolvex-cli

# A Debian package of what `cmake --install` installs, under /usr: build/tolvex_VERSION_ARCH.deb.
package:
	scripts/bootstrap
	$(MAKE) build
	cd $(BUILD) && cpack

# The console front end, and the window, against a sample pyftpdlib server on 127.0.0.1.
.PHONY: demo run screenshot bench
demo:
	scripts/bootstrap --for demo
	$(MAKE) cli
	scripts/demo $(CLI_BUILD)/cli/tolvex-cli

run:
	@scripts/window --check
	scripts/bootstrap
	$(MAKE) $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tolvex
	scripts/window $(BUILD)/app/tolvex

# docs/window*.png: the window connected to the sample server, under Xvfb; also at twice the
# size, as on a HiDPI screen, and with a dark palette.
screenshot:
	scripts/bootstrap xvfb xdotool imagemagick adwaita-qt6
	$(MAKE) $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tolvex
	scripts/screenshot $(BUILD)/app/tolvex docs/window.png
	TOLVEX_SHOT_SCALE=2 scripts/screenshot $(BUILD)/app/tolvex docs/window-hidpi.png
	scripts/screenshot $(BUILD)/app/tolvex docs/window-dark.png -style Adwaita-Dark

# tolvex-cli side by side with curl and lftp on a private vsftpd; never part of `make test`.
# TOLVEX_BENCH_SIZE, TOLVEX_BENCH_ROUNDS and TOLVEX_BENCH_ENTRIES shorten or lengthen it.
bench:
	scripts/bootstrap vsftpd lftp curl openssl
	$(MAKE) $(BUILD)/build.ninja
	cmake --build $(BUILD) --target tolvex-cli tolvex_micro_bench tolvex_bench_measure tolvex_window_bench tolvex_window_transfer_bench tolvex_window_tree_bench tolvex_listing_memory_bench
	scripts/bench $(BUILD)
