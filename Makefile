# The two entry points a newcomer needs: `make demo` and `make test`.
# Each installs what is missing, configures, builds and runs.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
MAKEFLAGS += --no-print-directory
# Warnings are errors in our own builds only; a user's or a packager's build
# keeps them warnings.
WARNINGS_AS_ERRORS = -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

.PHONY: deps build demo test test-release test-asan test-tsan test-package bench format install package packager-build test-node bench-ocr bench-deps
.PHONY: test-fuzz fuzz fuzz-build soak

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(WARNINGS_AS_ERRORS) $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j$(JOBS)

demo: build
	tools/demo.sh build

test: test-release test-asan test-tsan test-package test-node test-fuzz

test-release: build
	ctest --test-dir build --output-on-failure -j$(JOBS)

# The Node.js host module (hosts/node) against the helpers of the release build.
test-node: build
	TARNWICK_BUILD_DIR=$(CURDIR)/build node --test --test-reporter=spec \
	  hosts/node/test/ocr.test.js hosts/node/test/speech.test.js hosts/node/test/microphone.test.js \
	  hosts/node/test/types.test.js

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=address,undefined $(WARNINGS_AS_ERRORS) >/dev/null
	cmake --build build-asan -j$(JOBS)
	ctest --test-dir build-asan --output-on-failure -j$(JOBS)

# The speech helper is the threaded one: it also runs under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=thread -DTARNWICK_OCR=OFF $(WARNINGS_AS_ERRORS) >/dev/null
	cmake --build build-tsan -j$(JOBS)
	ctest --test-dir build-tsan --output-on-failure -j$(JOBS) -LE no-tsan

# The Debian package, built as a packager would (GoogleTest out of sight),
# unpacked into a scratch root and its helpers run from there.
test-package: deps
	$(MAKE) package CMAKE_FLAGS="$(WARNINGS_AS_ERRORS) -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON $(CMAKE_FLAGS)"
	tools/test-package.sh build-package


# libFuzzer targets (ocr/fuzz, speech/fuzz), built with clang under ASan and
# UBSan in their own tree. `make test` runs each briefly; `make fuzz` longer.
FUZZ_SMOKE_SECONDS ?= 10
FUZZ_SECONDS ?= 300
fuzz-build: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null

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

bench-deps:
	@tools/install-deps.sh bench

format:
	find ocr speech -name '*.cpp' -o -name '*.h' | xargs clang-format -i

# A packager's build: Release, without the tests (so without GoogleTest), and
# without the dependency installer: what it needs must be there already.
# `make install` installs the helpers and their manual pages from it (prefix
# /usr/local; DESTDIR is honoured), `make package` makes the .deb in it.
packager-build:
	cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build-package -j$(JOBS)

install: packager-build
	cmake --install build-package

# The package of an older version must not stay beside the new one.
package: packager-build
	cd build-package && rm -f tarnwick_*.deb && cpack -G DEB
