# Entry points for a fresh machine: `make demo` and `make test`.
# Every target installs what it lacks (Debian packages, via tools/install-deps.sh).

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
BUILD := build

FUZZ_SECONDS ?= 600

.PHONY: all deps build build-fuzz demo test test-native test-asan test-m32 test-fuzz fuzz bench clean

all: build

deps:
	@tools/install-deps.sh build m32 cli

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@tools/demo.sh $(BUILD)

test: test-native test-asan test-m32 test-fuzz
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

# libFuzzer targets: their corpora plus a short run each (make test), or long runs (make fuzz).
build-fuzz: deps
	@tools/install-deps.sh fuzz
	cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSORV_FUZZ=ON \
	  -DSORV_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build-fuzz -j $(JOBS)

test-fuzz: build-fuzz
	cd build-fuzz && ctest --output-on-failure

fuzz: build-fuzz
	@mkdir -p build-fuzz/corpus
	@for t in build-fuzz/tests/fuzz/fuzz_*; do \
	  n=$$(basename $$t); mkdir -p build-fuzz/corpus/$$n; \
	  echo "fuzzing $$n for $(FUZZ_SECONDS) s"; \
	  $$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
	    build-fuzz/corpus/$$n tests/fuzz/corpus/$$n 2>&1 | tail -n 12 || exit 1; \
	done

bench: build
	$(BUILD)/bench/kernel_speed
	$(BUILD)/bench/sorv_bench --benchmark_min_time=1

clean:
	rm -rf build build-asan build-m32 build-fuzz
