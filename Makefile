# The two entry points a newcomer needs: `make demo` and `make test`.
# Each installs what is missing, configures, builds and runs. Every step
# prints one line when it ends; its output is in build-logs/ (tools/step.sh).
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
MAKEFLAGS += --no-print-directory
# Warnings are errors in our own builds only; a user's or a packager's build
# keeps them warnings.
WARNINGS_AS_ERRORS = -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
STEP = tools/step.sh
# A build run by `make test` takes its jobs from make's job server, which the
# trees being built at the same time share; run alone, it takes JOBS.
BUILD_JOBS = $(if $(findstring jobserver,$(MAKEFLAGS)),,-j$(JOBS))

# The trees. `make test` builds the first four side by side; the packager's
# configuration it only configures (the package itself comes from build/).
RELEASE_CONFIG = -DCMAKE_BUILD_TYPE=Release $(WARNINGS_AS_ERRORS) $(CMAKE_FLAGS)
ASAN_CONFIG = -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=address,undefined $(WARNINGS_AS_ERRORS)
# The speech helper is the threaded one: it alone runs under ThreadSanitizer.
TSAN_CONFIG = -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=thread -DTARNWICK_OCR=OFF $(WARNINGS_AS_ERRORS)
FUZZ_CONFIG = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
PACKAGER_CONFIG = -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS)

# Node.js's types for the type check of hosts/node, where tools/install-deps.sh
# put them (a Node.js without Debian's /usr/share/nodejs/@types).
NODE_TYPES = $(wildcard $(CURDIR)/.deps/node-types/node_modules/@types)
NODE_TEST = env TARNWICK_BUILD_DIR=$(CURDIR)/build $(if $(NODE_TYPES),TARNWICK_NODE_TYPES=$(NODE_TYPES)) \
  node --test --test-reporter=spec
NODE_TESTS = hosts/node/test/ocr.test.js hosts/node/test/speech.test.js hosts/node/test/types.test.js
# It plays audio in real time, so `make test` runs it with the other real-time tests.
NODE_REALTIME_TESTS = hosts/node/test/microphone.test.js

FUZZ_SMOKE_SECONDS ?= 10
FUZZ_SECONDS ?= 300

.PHONY: deps build demo test test-release test-asan test-tsan test-package test-node bench format install package packager-build bench-ocr bench-speech bench-deps
.PHONY: test-fuzz fuzz fuzz-build soak

deps:
	@$(STEP) --show deps tools/install-deps.sh

build: deps
	@$(STEP) configure-release cmake -S . -B build $(RELEASE_CONFIG)
	+@$(STEP) build-release cmake --build build $(BUILD_JOBS)

demo: build
	@tools/demo.sh build

# --- make test ---------------------------------------------------------------
# tools/test-suite.sh runs the steps below: first everything that only needs
# the processor, side by side: the four trees' builds under one job server,
# and each tree's tests, the package and the Node.js tests as soon as their
# tree is built; then the tests that play audio in real time (label realtime and
# the Node.js microphone test), one at a time with nothing else running: they
# lose words on a busy machine. Last, the time of each step.
test:
	@JOBS=$(JOBS) tools/test-suite.sh

.PHONY: suite-builds suite-realtime tree-release tree-asan tree-tsan tree-fuzz packager-check
suite-builds: tree-release tree-asan tree-tsan tree-fuzz packager-check

tree-release:
	@$(STEP) configure-release cmake -S . -B build $(RELEASE_CONFIG)
	+@$(STEP) --after configure-release build-release cmake --build build
tree-asan:
	@$(STEP) configure-asan cmake -S . -B build-asan $(ASAN_CONFIG)
	+@$(STEP) --after configure-asan build-asan cmake --build build-asan --target test-binaries
tree-tsan:
	@$(STEP) configure-tsan cmake -S . -B build-tsan $(TSAN_CONFIG)
	+@$(STEP) --after configure-tsan build-tsan cmake --build build-tsan --target test-binaries
tree-fuzz:
	@$(STEP) configure-fuzz cmake -S . -B build-fuzz $(FUZZ_CONFIG)
	+@$(STEP) --after configure-fuzz build-fuzz cmake --build build-fuzz --target fuzz-targets
# A packager's configuration needs no GoogleTest: it configures with
# GoogleTest out of sight.
packager-check:
	@$(STEP) packager-configure cmake -S . -B build-package $(PACKAGER_CONFIG) \
	  $(WARNINGS_AS_ERRORS) -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON

# Each once its tree is built; the real-time tests wait for the end.
.PHONY: suite-test-release suite-test-asan suite-test-tsan suite-fuzz-smoke suite-package suite-node
suite-test-release:
	@$(STEP) --after build-release test-release ctest --test-dir build --output-on-failure -j$(JOBS) -LE realtime
suite-test-asan:
	@$(STEP) --after build-asan test-asan ctest --test-dir build-asan --output-on-failure -j$(JOBS) -LE realtime
suite-test-tsan:
	@$(STEP) --after build-tsan test-tsan ctest --test-dir build-tsan --output-on-failure -j$(JOBS) -LE no-tsan
suite-fuzz-smoke:
	@$(STEP) --after build-fuzz fuzz-smoke env JOBS=1 tools/fuzz.sh build-fuzz $(FUZZ_SMOKE_SECONDS)
# The package comes from the Release tree: the same helpers and manual pages
# that a packager's build installs.
suite-package:
	@$(STEP) --after build-release package sh -c \
	  'cd build && rm -f tarnwick_*.deb && cpack -G DEB && cd .. && tools/test-package.sh build'
suite-node:
	@$(STEP) --after build-release test-node $(NODE_TEST) $(NODE_TESTS)

# One after another; each of their tests runs alone (RUN_SERIAL).
suite-realtime:
	@$(STEP) --after build-release e2e-release \
	  ctest --test-dir build --output-on-failure -L realtime --no-tests=error
	@$(STEP) --after build-asan e2e-asan \
	  ctest --test-dir build-asan --output-on-failure -L realtime --no-tests=error
	@$(STEP) --after build-release test-node-microphone $(NODE_TEST) $(NODE_REALTIME_TESTS)

# --- Each part of the suite alone ---------------------------------------------
# Each tree's whole suite; the real-time tests (RUN_SERIAL) run with nothing
# else of it.
test-release: build
	@$(STEP) test-release ctest --test-dir build --output-on-failure -j$(JOBS)

# The Node.js host module (hosts/node) against the helpers of the release build.
test-node: build
	@$(STEP) test-node $(NODE_TEST) $(NODE_TESTS) $(NODE_REALTIME_TESTS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	@$(STEP) configure-asan cmake -S . -B build-asan $(ASAN_CONFIG)
	+@$(STEP) build-asan cmake --build build-asan --target test-binaries $(BUILD_JOBS)
	@$(STEP) test-asan ctest --test-dir build-asan --output-on-failure -j$(JOBS)

# The speech helper's suite under ThreadSanitizer.
test-tsan: deps
	@$(STEP) configure-tsan cmake -S . -B build-tsan $(TSAN_CONFIG)
	+@$(STEP) build-tsan cmake --build build-tsan --target test-binaries $(BUILD_JOBS)
	@$(STEP) test-tsan ctest --test-dir build-tsan --output-on-failure -j$(JOBS) -LE no-tsan

# The Debian package, built as a packager would (GoogleTest out of sight),
# unpacked into a scratch root and its helpers run from there.
test-package: deps
	$(MAKE) package CMAKE_FLAGS="$(WARNINGS_AS_ERRORS) -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON $(CMAKE_FLAGS)"
	@$(STEP) test-package tools/test-package.sh build-package

# libFuzzer targets (ocr/fuzz, speech/fuzz), built with clang under ASan and
# UBSan in their own tree. `make test` runs each briefly; `make fuzz` longer.
fuzz-build: deps
	@$(STEP) configure-fuzz cmake -S . -B build-fuzz $(FUZZ_CONFIG)
	+@$(STEP) build-fuzz cmake --build build-fuzz --target fuzz-targets $(BUILD_JOBS)

test-fuzz: fuzz-build
	JOBS=$(JOBS) tools/fuzz.sh build-fuzz $(FUZZ_SMOKE_SECONDS)

fuzz: fuzz-build
	JOBS=$(JOBS) tools/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Hundreds of back-to-back runs of each helper, scripted and real; prints
# runs, faults injected, crashes, hangs, partial lines and leaks.
SOAK_RUNS ?= 300
SOAK_SCRIPTED_RUNS ?= 400
SOAK_REAL_RUNS ?= 40
soak: build
	tools/soak.sh build $(SOAK_RUNS)
	build/speech/speech-soak $(SOAK_SCRIPTED_RUNS) $(SOAK_REAL_RUNS)

bench: build bench-deps
	tools/bench.sh build

# Only the OCR screenshot bench (browser pages, GTK windows, one-line
# pictures). BENCH_ARGS go to ocr/bench/bench.py, e.g.
# BENCH_ARGS='--ocr before=OTHER/build/ocr/tarnwick-ocr --ocr after=build/ocr/tarnwick-ocr --pinned'
bench-ocr: build bench-deps
	ocr/bench/bench.sh build $(BENCH_ARGS)

# Only the dictation bench (live on a virtual microphone). BENCH_ARGS go to
# speech/bench/bench.sh, e.g. BENCH_ARGS='-v zh'.
bench-speech: build bench-deps
	speech/bench/bench.sh build $(BENCH_ARGS)

bench-deps:
	@tools/install-deps.sh bench

format:
	find ocr speech -name '*.cpp' -o -name '*.h' | xargs clang-format -i

# A packager's build: Release, without the tests (so without GoogleTest), and
# without the dependency installer: what it needs must be there already.
# `make install` installs the helpers and their manual pages from it (prefix
# /usr/local; DESTDIR is honoured), `make package` makes the .deb in it.
packager-build:
	@$(STEP) configure-package cmake -S . -B build-package $(PACKAGER_CONFIG)
	+@$(STEP) build-package cmake --build build-package $(BUILD_JOBS)

install: packager-build
	cmake --install build-package

# The package of an older version must not stay beside the new one.
package: packager-build
	@$(STEP) package sh -c 'cd build-package && rm -f tarnwick_*.deb && cpack -G DEB'
