# The two entry points a newcomer needs: `make demo` and `make test`.
# Each installs what is missing, configures, builds and runs.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
MAKEFLAGS += --no-print-directory

.PHONY: deps build demo test test-release test-asan test-tsan bench format install
.PHONY: test-fuzz fuzz fuzz-build soak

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
soak: build
	tools/soak.sh build $(SOAK_RUNS)

bench: build
	tools/bench.sh build

format:
	find ocr speech -name '*.cpp' -o -name '*.h' | xargs clang-format -i

install: build
	cmake --install build
