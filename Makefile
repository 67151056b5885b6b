# Entry points for a fresh machine: `make demo` and `make test`.
# Every target installs what it lacks (Debian packages, via tools/install-deps.sh).

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
BUILD := build

FUZZ_SECONDS ?= 600

# VapourSynth, for its plug-in: where pkg-config finds no SDK, the dependency
# step builds this release source archive and installs it under /usr/local.
VAPOURSYNTH_SOURCE ?= $(CURDIR)/../shared/hosts/vapoursynth-R65.tar.xz
# AviSynth+ likewise, for its plug-in.
AVISYNTH_SOURCE ?= $(CURDIR)/../shared/hosts/avisynthplus-3.7.5.tar.xz

# make install: under $(DESTDIR)$(PREFIX); make uninstall takes away what the
# install recorded.
PREFIX ?= /usr/local
INSTALL_RECORD ?= $(BUILD)/install-record.txt

# The release, from project() in CMakeLists.txt: the one place it is stated.
VERSION := $(shell sed -n '/^project/s/.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DEB := sorvane_$(VERSION)_$(shell dpkg --print-architecture).deb
WIN_ZIP := sorvane-$(VERSION)-windows.zip

.PHONY: all deps build build-fuzz demo check test test-native test-asan test-tsan test-m32 test-fuzz fuzz bench clean
.PHONY: win deps-win test-win
.PHONY: install uninstall package release-win test-install
.PHONY: web deps-web test-web bench-web

all: build win

# cmake's status lines are left out; its warnings and errors are shown (but not
# the one that a toolchain file given again to a configured tree is unused).
CONFIGURE := cmake --log-level=WARNING --no-warn-unused-cli

deps:
	@tools/install-deps.sh build cli frei0r
	@tools/build-vapoursynth.sh "$(VAPOURSYNTH_SOURCE)"
	@tools/build-avisynth.sh "$(AVISYNTH_SOURCE)"

build: deps
	$(CONFIGURE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The quick inner loop: the native unit tests (ctest label "unit": engine,
# kernels against scalar, host record and driver, the tool's own machinery,
# the layering probe), built and run in the build tree. Needs no root, apt or
# wine: the packages of `make deps` must already be there.
check:
	$(CONFIGURE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target engine_tests host_tests checkasm cli_unit_tests
	cd $(BUILD) && ctest -L unit --output-on-failure -j $(JOBS)

demo: build
	@tools/demo.sh $(BUILD)

test: test-native test-asan test-tsan test-m32 test-fuzz test-win test-install test-web
	@echo "make test: all test suites passed"

# The frei0r plug-in's tests also run it under ffmpeg and melt; the
# VapourSynth plug-in's run under vspipe, where VapourSynth is there, with
# Debian's source plug-in for the README's script; the AviSynth+ plug-in's in
# the AviSynth+ core, where that is there.
test-native: build
	@tools/install-deps.sh frei0r-hosts vapoursynth-source
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@test -f $(BUILD)/vapoursynth/libsorvane.so || echo "make test: the VapourSynth plug-in and its tests were \
	skipped: not built, as pkg-config finds no VapourSynth SDK (nor is there $(VAPOURSYNTH_SOURCE) to build one)"
	@test -f $(BUILD)/avisynth/libsorvane.so || echo "make test: the AviSynth+ plug-in and its tests were \
	skipped: not built, as pkg-config finds no AviSynth+ SDK (nor is there $(AVISYNTH_SOURCE) to build one)"

# Sanitized build of the engine and its tests (the CLI and benchmarks are covered natively).
test-asan: deps
	$(CONFIGURE) -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORV_SANITIZE=ON -DSORV_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer over the engine, its pool and the frei0r plug-in driven from
# many threads. A forked child that starts threads is part of what is tested.
test-tsan: deps
	$(CONFIGURE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORV_TSAN=ON -DSORV_CLI=OFF -DSORV_BENCH=OFF
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 die_after_fork=0" ctest --output-on-failure -j $(JOBS)

# 32-bit x86 (SSE2 doubles), run under qemu-i386.
test-m32: deps
	@tools/install-deps.sh m32
	$(CONFIGURE) -S . -B build-m32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DSORV_CLI=OFF -DSORV_BENCH=OFF
	cmake --build build-m32 -j $(JOBS)
	cd build-m32 && ctest --output-on-failure -j $(JOBS)

# libFuzzer targets: their corpora plus a short run each (make test), or long runs (make fuzz).
build-fuzz: deps
	@tools/install-deps.sh fuzz
	$(CONFIGURE) -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSORV_FUZZ=ON -DSORV_CLI=ON \
	  -DSORV_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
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

# The Windows modules (32-bit for the classic host, 64-bit for 64-bit hosts),
# cross-compiled with MinGW-w64, laid out in release/ as a user installs them.
deps-win:
	@tools/install-deps.sh win frei0r
	@tools/build-vapoursynth.sh "$(VAPOURSYNTH_SOURCE)"
	@tools/build-avisynth.sh "$(AVISYNTH_SOURCE)"

win: deps-win
	$(CONFIGURE) -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build build-win32 -j $(JOBS)
	$(CONFIGURE) -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build build-win64 -j $(JOBS)
	mkdir -p release/plugins32 release/plugins64
	cp build-win32/module/sorv.vdf release/plugins32/sorv.vdf
	cp build-win64/module/sorv.vdf release/plugins64/sorv.vdf
	cp build-win64/INSTALL.txt release/INSTALL.txt

# Both modules for real under wine (64-bit natively, 32-bit in qemu-i386), the
# dialog on a virtual display; the runner sets up wine on first use.
test-win: build win
	@tools/install-deps.sh wine
	python3 tests/win/run_win_tests.py $(BUILD) build-win32 build-win64 $(BUILD)/win-tests

# The engine in WebAssembly (Debian's emscripten): build-web/sorvane.html, the
# page in one file (its modules bundled by esbuild, from npm into web/), and
# build-web/sorvane-$(VERSION).tgz, the npm package.
deps-web:
	@tools/install-deps.sh web
	@command -v npm >/dev/null || tools/install-deps.sh npm

web: deps-web
	cd web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; }
	web/build.sh build-web

# The module under node against the tool's raw mode; the page in the system's
# headless chromium, driven by playwright-core from npm (no browser download).
test-web: build web
	@tools/install-deps.sh frei0r-hosts
	cd tests/web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; }
	node --test tests/web/module.test.mjs tests/web/copy.test.mjs
	node --test tests/web/page.test.mjs

bench-web: build web
	node bench/web_speed.mjs build-web $(BUILD)/cli/sorv

install: build
	DESTDIR="$(DESTDIR)" tools/install.sh $(BUILD) $(PREFIX) $(INSTALL_RECORD)

uninstall:
	tools/uninstall.sh $(INSTALL_RECORD)

# The Debian package, from its own tree: installed under /usr and built with
# Debian's hardening flags.
package: deps
	@tools/install-deps.sh pkg
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	$(CONFIGURE) -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DSORV_TESTS=OFF -DSORV_BENCH=OFF \
	  -DCMAKE_C_FLAGS="$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build build-pkg -j $(JOBS)
	rm -f build-pkg/$(DEB)
	cd build-pkg && cpack -G DEB
	cp build-pkg/$(DEB) $(DEB)

# The Windows modules, the 64-bit frei0r, VapourSynth and AviSynth+ plug-ins where they are built, the
# installation notes and the licences, in a zip that is the same bytes each time.
release-win: win
	python3 tools/make_win_zip.py $(WIN_ZIP)

# Installs into a temporary prefix, then the Debian package for real (as
# root), then the Windows zip: each checked, and removed again.
test-install: build package release-win
	tests/install/test_install.sh $(BUILD)
	tests/install/test_deb.sh $(DEB) build-pkg $(BUILD)
	python3 tests/install/test_win_zip.py $(WIN_ZIP)

bench: build
	$(BUILD)/bench/kernel_speed
	bench/raw_speed.sh $(BUILD)/cli/sorv
	bench/ffv1_speed.sh $(BUILD)/cli/sorv
	$(BUILD)/bench/frei0r_plugin_speed $(BUILD)/frei0r/sorvane.so
	bench/frei0r_speed.sh $(BUILD)
	@if [ -f $(BUILD)/vapoursynth/libsorvane.so ]; then bench/vapoursynth_speed.sh $(BUILD); \
	else echo "make bench: no VapourSynth plug-in built, so no report of its speed"; fi
	@if [ -f $(BUILD)/avisynth/libsorvane.so ]; then bench/avisynth_speed.sh $(BUILD); \
	else echo "make bench: no AviSynth+ plug-in built, so no report of its speed"; fi
	$(BUILD)/bench/frei0r_instances $(BUILD)/frei0r/sorvane.so

clean:
	rm -rf build build-asan build-tsan build-m32 build-fuzz build-win32 build-win64 build-pkg build-web release
	rm -f $(DEB) $(WIN_ZIP)
