# Entry points for a fresh machine: `make demo` and `make test`.
# Every target installs what it lacks (Debian packages, via tools/install-deps.sh).

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
BUILD := build

.PHONY: all deps build demo test test-native test-asan test-m32 bench clean

all: build

deps:
	@tools/install-deps.sh build m32 cli

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@tools/demo.sh $(BUILD)

test: test-native test-asan test-m32
	@echo "make test: all test suites passed"

test-native: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Sanitized build of the engine and its tests (the CLI and benchmarks are covered natively).
test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORV_SANITIZE=ON -DSORV_BENCH=OFF >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# 32-bit x86 (SSE2 doubles), run under qemu-i386.
test-m32: deps
	cmake -S . -B build-m32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DSORV_CLI=OFF -DSORV_BENCH=OFF >/dev/null
	cmake --build build-m32 -j $(JOBS)
	cd build-m32 && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/sorv_bench

clean:
	rm -rf build build-asan build-m32
