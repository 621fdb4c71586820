# The two entry points a newcomer needs: `make demo` and `make test`.
# Each installs what is missing, configures, builds and runs.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
MAKEFLAGS += --no-print-directory

.PHONY: deps build demo test test-release test-asan test-tsan bench bench-ocr bench-deps format install

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j$(JOBS)

demo: build
	tools/demo.sh build

test: test-release test-asan test-tsan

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

bench: build bench-deps
	tools/bench.sh build

# Only the OCR screenshot bench. BENCH_ARGS go to ocr/bench/bench.py, e.g.
# BENCH_ARGS='--ocr before=OTHER/build/ocr/tarnwick-ocr --ocr after=build/ocr/tarnwick-ocr'
bench-ocr: build bench-deps
	ocr/bench/bench.sh build $(BENCH_ARGS)

bench-deps:
	@tools/install-deps.sh bench

format:
	find ocr speech -name '*.cpp' -o -name '*.h' | xargs clang-format -i

install: build
	cmake --install build
