# The README's commands. Everything heavy lives in scripts/ and CMake.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(or $(KR_JOBS),$(shell nproc))

.PHONY: all build deps run test bench robustness clean

all: build

deps:
	@bash scripts/install-deps

build: deps
	@KR_TEST_SEAMS=OFF bash scripts/build "$(BUILD_DIR)" "$(BUILD_TYPE)"

# The program alone: neither the tests nor the benchmarks are built for it.
run: deps
	@KR_TEST_SEAMS=OFF KR_BUILD_TARGET=kavrelo bash scripts/build "$(BUILD_DIR)" "$(BUILD_TYPE)"
	@"$(BUILD_DIR)/app/kavrelo" $(ARGS)

# The tests build the fault seams in (never the program a shop runs).
test: deps
	@KR_TEST_SEAMS=ON KR_BUILD_TARGET=kr_test_programs bash scripts/build "$(BUILD_DIR)" "$(BUILD_TYPE)"
	@bash scripts/with-postgres ctest --test-dir "$(BUILD_DIR)" --output-on-failure -j $(JOBS)

# The long robustness checks, in their own sanitizer build (build-robust/).
robustness: deps
	@bash scripts/robustness

bench: build
	@bash scripts/with-postgres bash scripts/run-benchmarks "$(BUILD_DIR)"

clean:
	rm -rf "$(BUILD_DIR)"
