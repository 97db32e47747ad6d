# tarnwick: `make demo` and `make test` set up everything they need.
PYTHON ?= /usr/bin/python3
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
export PYTHONDONTWRITEBYTECODE := 1

.PHONY: all deps test-deps fuzz-deps configure build demo test bench asan tsan fuzz clean

all: build

deps:
	scripts/install-deps

test-deps:
	scripts/install-deps --test

fuzz-deps:
	scripts/install-deps --fuzz

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DPYTHON=$(PYTHON) $(if $(CI),-DTARNWICK_WERROR=ON) $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: deps
	$(MAKE) build
	PYTHONPATH=$(BUILD)/python $(PYTHON) examples/demo.py

test: test-deps
	$(MAKE) build
	rm -rf $(BUILD)/skipped-tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	PYTHONPATH=$(BUILD)/python TARNWICK_SKIP_DIR=$(BUILD)/skipped-tests $(PYTHON) -m pytest -q -rs -p no:cacheprovider tests/python
	@scripts/report-skips $(BUILD)

bench: test-deps
	$(MAKE) build CMAKE_FLAGS="$(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release"
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	BUILD=$(BUILD) PYTHONPATH=$(BUILD)/python $(PYTHON) bench/run.py $(AREAS)

# Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer (C++ only:
# the Python module would need a sanitized interpreter).
asan: test-deps
	cmake -S . -B build-asan -G Ninja -DPYTHON=$(PYTHON) -DTARNWICK_SANITIZE=ON -DTARNWICK_PYTHON=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The tests that render or read one document on several threads, under
# ThreadSanitizer (C++ only, as for asan). TSAN_TESTS picks the tests.
TSAN_TESTS ?= *Thread*
tsan: test-deps
	cmake -S . -B build-tsan -G Ninja -DPYTHON=$(PYTHON) -DTARNWICK_TSAN=ON -DTARNWICK_PYTHON=OFF
	cmake --build build-tsan -j $(JOBS) --target pdf_engine_tests pdf_render_tests
	TSAN_OPTIONS="halt_on_error=1 suppressions=scripts/tsan.supp" build-tsan/libs/pdf-engine/pdf_engine_tests --gtest_filter='$(TSAN_TESTS)'
	TSAN_OPTIONS="halt_on_error=1 suppressions=scripts/tsan.supp" build-tsan/libs/pdf-render/pdf_render_tests --gtest_filter='$(TSAN_TESTS)'

# libFuzzer targets (fuzz/) built with clang under ASan and UBSan, then each
# run for FUZZ_SECONDS from seeds gathered out of the corpus and fixtures, at
# most FUZZ_JOBS at a time. Findings land in build-fuzz/findings/<target>/.
FUZZ_CXX ?= clang++-19
FUZZ_CC ?= clang-19
FUZZ_SECONDS ?= 30
FUZZ_JOBS ?= 4
FUZZ_TARGETS ?= $(shell sed -n 's/^\([a-z0-9_]*\):.*/\1/p' fuzz/targets.txt)
fuzz: fuzz-deps
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B build-fuzz -G Ninja -DPYTHON=$(PYTHON) \
	  -DTARNWICK_FUZZ=ON -DTARNWICK_SANITIZE=ON -DTARNWICK_PYTHON=OFF
	cmake --build build-fuzz -j $(FUZZ_JOBS) --target fuzz_dump_bcmaps $(addprefix fuzz_,$(FUZZ_TARGETS))
	fuzz/seed.sh build-fuzz/seeds build-fuzz
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) build-*
