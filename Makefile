# The two commands a fresh Debian machine needs: `make run` and `make test`.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
FUZZ_DIR := build/fuzz

.PHONY: deps bench-deps build run demo test test-build test-run bench-smoke tsan fuzz bench clean

deps:
	bash scripts/install-deps

# The peers the benchmarks measure against; nothing else needs them.
bench-deps:
	bash scripts/install-deps --bench

build: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# The program alone, with the writer of the demo catalog its local default
# site serves while the window is open (scripts/demo --own-profile).
run: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target tovrik tvk_demo_catalog
	bash scripts/demo --own-profile $(RELEASE_DIR) -- $(ARGS)

# The program against the demo catalog, served on 127.0.0.1 while its window
# is open, with a fresh profile of its own (scripts/demo).
demo: build
	bash scripts/demo $(RELEASE_DIR) -- $(ARGS)

# The test build compiles the benchmarks too (they are not run there), so a
# change that breaks one shows at once. Warnings fail it; a developer whose
# newer compiler warns of something new can pass WERROR=OFF.
WERROR ?= ON

test: test-build test-run

# The sanitized builds optimise the libraries a little, so the tests run at a
# fair speed, and keep line tables only: the sanitizers' reports name files and
# lines all the same, and the build costs a third less. The tests' own code is
# not optimised at all: it is most of what the build compiles and little of
# what the tests run. It keeps AddressSanitizer but not the undefined-behaviour
# checks, which made that code's compilation take two thirds longer again,
# and watch the tests rather than the program: the libraries under test keep
# both. For a debugger's view of locals, pass DEBUG_INFO=-g.
DEBUG_INFO ?= -g1
SANITIZED_FLAGS := -O1 $(DEBUG_INFO)

test-build: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVK_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="$(SANITIZED_FLAGS)" -DTVK_TEST_CODE_OPTIONS="-O0;-fno-sanitize=undefined" \
	  -DTVK_BENCH=ON -DTVK_WERROR=$(WERROR)
	cmake --build $(TEST_DIR) -j $(JOBS)

test-run:
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(TEST_DIR) -j $(JOBS) --output-on-failure \
	  --timeout 900 -LE bench_smoke

# Every benchmark once at its smallest input, in the test build: each runs to
# its end without a crash.
bench-smoke: test-build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(TEST_DIR) -j $(JOBS) --output-on-failure \
	  -L bench_smoke

# ThreadSanitizer over the tests of code that runs threads (the worker, the
# GUI thread's call queues, the catalog's concurrent readers, the settings lock).
TSAN_DIR := build/tsan
TSAN_FILTER := WorkerTest.*:WorkerRequest.*:WorkerThreadStack.*:WorkerEvent.*:SyncQueue*:AsyncCalls*:*Concurrent*:StateLock.*

tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVK_TSAN=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="$(SANITIZED_FLAGS)" -DTVK_WERROR=$(WERROR)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target tvk_thread_tests
	QT_QPA_PLATFORM=offscreen TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  $(TSAN_DIR)/tests/tvk_thread_tests --gtest_filter='$(TSAN_FILTER)'

# libFuzzer binaries (clang); each runs with `build/fuzz/fuzz/fuzz_x -max_total_time=10`.
# Optimised like the test build: unoptimised, the page's own README seed alone
# takes seconds and a busy machine stops the fuzzing on its time-out.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="$(SANITIZED_FLAGS)" -DTVK_FUZZ=ON -DTVK_SANITIZE=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS)

bench: bench-deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVK_BENCH=ON
	cmake --build build/bench -j $(JOBS)

clean:
	rm -rf build
