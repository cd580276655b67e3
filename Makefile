# The two set-up commands of a fresh machine are `make demo` and `make test`; both install what they need.
BUILD ?= build
ASAN_BUILD ?= build-asan
ARM64_BUILD ?= build-arm64
TSAN_BUILD ?= build-tsan
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build build-asan test test-native test-asan test-win tsan fuzz deps-arm64 arm64 test-arm64 demo bench install clean \
  deb deb-arm64 test-deb msi dist

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-native: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# The library's tests under ThreadSanitizer: a third build, so not part of `make test` (see README).
tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_TSAN=ON -DOSTREL_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target lib_tests lib_vcam_tests
	@cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 suppressions=$(abspath tests/tsan.supp)" \
	  ctest --output-on-failure -j $(JOBS)

# The stream parsers under libFuzzer, built with clang in build-fuzz; FUZZ_SECONDS per target (default
# 60). Not part of `make test`, whose builds replay the seeds and the found inputs instead (README).
fuzz:
	@bash scripts/fuzz.sh

# The Windows half reuses the native tree for its clip tool.
test-win:
	@OSTREL_NATIVE_BUILD=$(abspath $(BUILD)) bash scripts/win/test.sh

# 64-bit Arm: cross-built with Debian's toolchain, its programs and tests run under qemu-user.
# Package it with `make install BUILD=$(ARM64_BUILD)` after `make arm64`.
deps-arm64:
	@bash scripts/install-deps-arm64.sh >/dev/null

arm64:
	@overlay=$$(bash scripts/install-deps-arm64.sh) && \
	  cmake -S . -B $(ARM64_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake \
	  -DOSTREL_AARCH64_OVERLAY="$$(echo "$$overlay" | tail -1)" \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ARM64_BUILD) -j $(JOBS)

test-arm64: arm64
	@cd $(ARM64_BUILD) && ctest --output-on-failure -j $(JOBS)

test: test-native test-asan test-win test-arm64

demo: build
	@bash scripts/demo.sh $(BUILD)

bench: build
	@if [ -f scripts/bench.sh ]; then bash scripts/bench.sh $(BUILD); else echo "no benchmarks yet"; fi

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# Releases: Debian packages for the machine's architecture and for arm64, the Windows installer, all in
# dist/ (see "Installing" in the README).
deb:
	@bash scripts/package/deb.sh

deb-arm64:
	@bash scripts/package/deb.sh arm64

# Installs the packages into this machine with apt, uses them and purges them again: needs root.
test-deb: deb deb-arm64
	@bash scripts/package/test-deb.sh

# The Windows installer from the Windows build (built first when missing).
msi:
	@[ -f build-win/bin/ostrel.ax ] || OSTREL_WIN_BUILD_ONLY=1 bash scripts/win/test.sh
	@bash scripts/package/msi.sh build-win

# Everything released, with a checksums file beside it.
dist: deb deb-arm64 msi
	@cd dist && rm -f SHA256SUMS && sha256sum *.deb *.msi >SHA256SUMS && echo "dist/SHA256SUMS" && cat SHA256SUMS

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(ARM64_BUILD) $(TSAN_BUILD) build-fuzz dist
