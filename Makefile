# The two entry points a newcomer needs: `make demo` and `make test`.
# Each installs what is missing, configures, builds and runs.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
MAKEFLAGS += --no-print-directory

.PHONY: deps build demo test test-release test-asan test-tsan test-fuzz fuzz soak bench format install

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j$(JOBS)

demo: build
	tools/demo.sh build

test: test-release test-asan test-tsan test-fuzz

test-release: build
	ctest --test-dir build --output-on-failure -j$(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=address,undefined >/dev/null
	cmake --build build-asan -j$(JOBS)
	ctest --test-dir build-asan --output-on-failure -j$(JOBS)

# The speech helper is the threaded one: it also runs under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=thread -DTARNWICK_OCR=OFF >/dev/null
	cmake --build build-tsan -j$(JOBS)
	ctest --test-dir build-tsan --output-on-failure -j$(JOBS) -LE no-tsan

# The libFuzzer targets (*_fuzz) in a clang build with the address and
# undefined-behaviour sanitizers: a few seconds each in `make test`, longer in
# `make fuzz` (FUZZ_SECONDS per target). Both print executions, time and
# crashes per target.
FUZZ_SECONDS ?= 120
build-fuzz/CMakeCache.txt:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DTARNWICK_FUZZ=ON >/dev/null

test-fuzz: deps build-fuzz/CMakeCache.txt
	tools/fuzz.sh build-fuzz 10

fuzz: deps build-fuzz/CMakeCache.txt
	tools/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Back-to-back runs of each helper with faults injected and racing ways out;
# one row per helper and mode, every column but runs and faults expected 0.
SOAK_SCRIPTED_RUNS ?= 400
SOAK_REAL_RUNS ?= 40
soak: build
	build/speech/speech-soak $(SOAK_SCRIPTED_RUNS) $(SOAK_REAL_RUNS)

bench: build
	tools/bench.sh build

format:
	find ocr speech -name '*.cpp' -o -name '*.h' | xargs clang-format -i

install: build
	cmake --install build
