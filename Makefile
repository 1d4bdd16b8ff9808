# Entry points. `make check` builds the native configuration and runs its suite: the loop to run
# while working. `make test` installs what it needs (scripts/setup), builds every target and runs
# every suite: the gate before landing. `make run` builds and starts the program.
.PHONY: setup native win32 win64 check test test-native test-wine test-wine-dpi test-wine-932 test-smoke run demo \
  clean asan test-asan fuzz-build fuzz fuzz-smoke check-format check-includes dist test-package test-reproducible \
  test-python

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WINE := scripts/wine
export WINEPREFIX := $(CURDIR)/build/wineprefix

setup:
	bash scripts/setup

# Each preset's tree is configured once, and again only when the presets change: a build
# regenerates its own tree when a CMakeLists.txt changes. A configure that fails leaves no cache
# behind, so the next build tries it again.
.DELETE_ON_ERROR:
build/%/CMakeCache.txt: CMakePresets.json
	cmake --preset $* >/dev/null
	@touch $@

native: build/native/CMakeCache.txt
	cmake --build --preset native -j $(JOBS)

win32: build/win32/CMakeCache.txt
	cmake --build --preset win32 -j $(JOBS)

win64: build/win64/CMakeCache.txt
	cmake --build --preset win64 -j $(JOBS)

# The native suites again with AddressSanitizer and UndefinedBehaviorSanitizer (build/asan).
asan: build/asan/CMakeCache.txt
	cmake --build --preset asan -j $(JOBS)

# libFuzzer targets on the in-memory file back end (clang, build/fuzz) and their seed corpus.
# `make fuzz` runs every target for FUZZ_SECONDS; `make test` runs FUZZ_SMOKE_RUNS inputs of each.
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_RUNS ?= 10000

fuzz-build: build/fuzz/CMakeCache.txt
	cmake --build --preset fuzz -j $(JOBS)
	rm -rf build/fuzz/seeds
	build/fuzz/fuzz/make_seeds build/fuzz/seeds

fuzz: setup fuzz-build
	bash fuzz/run.sh long $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	build/fuzz/memory_file_tests --gtest_brief=1 --gtest_output=xml:$(RESULTS)/fuzz/memory_file_tests.xml
	bash fuzz/run.sh smoke $(FUZZ_SMOKE_RUNS)

demo: native
	build/native/make_demo examples/demo.rfa

RESULTS := $(CURDIR)/build/results

# Every C and C++ source as clang-format makes it (.clang-format); --fix formats them.
check-format:
	bash scripts/check-format

# rfa and the front end reach the engine only through its public face (include/pellmor/).
check-includes:
	bash scripts/check-includes

test: setup
	rm -rf $(RESULTS)
	$(MAKE) check-format
	$(MAKE) check-includes
	$(MAKE) native win32 win64
	$(MAKE) test-native
	$(MAKE) test-wine
	$(MAKE) test-smoke
	$(MAKE) dist
	$(MAKE) test-package
	$(MAKE) test-reproducible
	$(MAKE) test-python
	$(MAKE) test-asan
	$(MAKE) fuzz-smoke
	@python3 scripts/test-summary $(RESULTS)

# CTest runs each test case on its own, side by side; each writes its report into
# build/results/PRESET/PROGRAM/ (the test presets hold the sanitizers' settings).
test-native: native
	rm -rf $(RESULTS)/native
	ctest --preset native -j $(JOBS)

# The inner loop: what a change needs before the gate, the native build and its suite.
check: test-native

test-asan: asan
	rm -rf $(RESULTS)/asan
	ctest --preset asan -j $(JOBS)

# The cli suite starts rfa.exe for every step. Left alone, each run starts a wineserver that stops
# as the run ends (Debian starts it with -p0), and a run that begins while one is stopping fails
# with "recvmsg: Connection reset by peer"; so one server stays up for the whole suite.
test-wine:
	$(WINE) build/win32/engine_tests.exe --gtest_brief=1 --gtest_output=xml:build/results/win32/engine_tests.xml
	$(WINE) build/win64/engine_tests.exe --gtest_brief=1 --gtest_output=xml:build/results/win64/engine_tests.xml
	for bits in 32 64; do \
	  rm -rf build/win$$bits/c_api_scratch && mkdir -p build/win$$bits/c_api_scratch && \
	  (cd build/win$$bits && ../../$(WINE) ./c_api_test.exe c_api_scratch) || exit 1; \
	  bash tests/lib/exports.sh build/win$$bits/pellmor.dll || exit 1; \
	done
	wineserver -w; wineserver -p && trap 'wineserver -k' EXIT && \
	  RFA="$(CURDIR)/$(WINE) $(CURDIR)/build/win32/rfa.exe" \
	  RFA_HOLD="$(CURDIR)/$(WINE) $(CURDIR)/build/win32/hold_archive.exe" \
	  build/native/cli_tests --gtest_brief=1 --gtest_output=xml:$(RESULTS)/win32/cli_tests.xml
	scripts/wine-xvfb build/win32/ui_tests.exe --gtest_brief=1 --gtest_output=xml:build/results/win32/ui_tests.xml
	scripts/wine-xvfb build/win64/ui_tests.exe --gtest_brief=1 --gtest_output=xml:build/results/win64/ui_tests.xml
	$(MAKE) test-wine-dpi
	$(MAKE) test-wine-932

# The front end's tests of paths and names again in code page 932, which Wine takes from a
# Japanese locale; the locale is compiled here (localedef, of the C library), since the system
# need not have it, and without it Wine could not spell such file names on Linux.
LOCALE_DIR := $(CURDIR)/build/locale
test-wine-932:
	test -d $(LOCALE_DIR)/ja_JP.UTF-8 || (mkdir -p $(LOCALE_DIR) && \
	  localedef -i ja_JP -f UTF-8 $(LOCALE_DIR)/ja_JP.UTF-8)
	for bits in 32 64; do \
	  LOCPATH=$(LOCALE_DIR) LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 scripts/wine-xvfb \
	    build/win$$bits/ui_tests.exe --gtest_brief=1 --gtest_filter='WidePaths*:SystemDialogs*:CommandLine*' \
	    --gtest_output=xml:build/results/win$$bits-932/ui_tests.xml || exit 1; \
	done

# The DPI tests of the UI suite again on a desktop of 144 dots per inch: a prefix of its own, whose
# server reads LogPixels when it starts.
DPI_PREFIX := $(CURDIR)/build/wineprefix-144
test-wine-dpi:
	WINEPREFIX=$(DPI_PREFIX) $(WINE) reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
	WINEPREFIX=$(DPI_PREFIX) wineserver -w
	for bits in 32 64; do \
	  WINEPREFIX=$(DPI_PREFIX) scripts/wine-xvfb build/win$$bits/ui_tests.exe --gtest_brief=1 \
	    --gtest_filter='Dpi*' --gtest_output=xml:build/results/win$$bits-144dpi/ui_tests.xml || exit 1; \
	done

# The real Pellmor.exe on a private virtual display: opens the demo archive through its Open
# dialog, selects a folder and saves a picture of the window.
test-smoke:
	bash tests/smoke/smoke.sh $(RESULTS)/smoke/screenshot.png $(RESULTS)/smoke/smoke.xml

# The release packages, made by CPack from the three builds' install rules, into build/dist/
# with their SHA256SUMS: pellmor-VERSION-win32.zip, -win64.zip, -linux-x86_64.tar.gz and the .deb,
# dated by the last commit (or SOURCE_DATE_EPOCH), the same bytes on every run (scripts/dist).
DIST := build/dist
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)

dist: setup native win32 win64
	SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) bash scripts/dist . $(DIST)

# The packages as a user takes them: each zip unpacked and its programs run under Wine, the .deb
# unpacked into a scratch root with its manual page and completion tried (tests/package).
test-package:
	SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) bash tests/package/package_test.sh $(DIST) $(RESULTS)/package

# The packages made again from a copy of the sources in another folder, with the packaged
# programs alone built there, must be the same bytes as build/dist (tests/package).
test-reproducible:
	SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) bash tests/package/reproducible_test.sh $(DIST) \
	  $(RESULTS)/reproducible

# The wheel as a user takes it: installed with pip --no-index into a fresh virtual environment
# (Debian's pytest beside it), its tests run there against the installed package, and the
# README's examples of the C library and the Python package run as written.
test-python:
	bash tests/package/python_test.sh $(DIST) $(RESULTS)/python

# Pellmor.exe on the user's display, started in examples/ so that its Open dialog shows
# demo.rfa; without a display, the smoke run on a private one, which saves a screenshot.
run: setup win32
	@if [ -n "$$DISPLAY" ]; then \
	  echo "Pellmor: choose File, Open Rfa, then demo.rfa"; \
	  cd examples && ../$(WINE) ../build/win32/Pellmor.exe; \
	else \
	  echo "No display (DISPLAY is not set): running Pellmor on a private virtual display"; \
	  bash tests/smoke/smoke.sh $(CURDIR)/build/smoke/screenshot.png && \
	  echo "Screenshot of the window: $(CURDIR)/build/smoke/screenshot.png"; \
	fi

clean:
	rm -rf build

# Benchmarks against tar, zip, 7z, cp and dd on generated data sets; writes bench/RESULTS.md.
# Installs the peers (bench/setup) and builds the Release data-set generator in build/bench/;
# the front end's rows run build/win32/ui_bench.exe under Wine.
.PHONY: bench
bench: setup native win32
	bash bench/setup
	python3 bench/run
