# Two commands do all set-up on a fresh Debian machine:
#   make run    build the native release and draw the picture
#   make test   build natively and for MIPS32r6, run every test (MIPS under qemu)

JOBS := $(shell nproc 2> /dev/null || echo 2)
REQUIRE := tools/require-packages
NATIVE_TOOLS := cmake:cmake g++:g++ /usr/src/googletest/CMakeLists.txt:googletest
# The fuzzer's runtime lies in the compiler's resource directory, whichever
# clang release is installed; Debian packages it per major version.
FUZZ_RUNTIME = $$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$$(uname -m).a
FUZZ_RUNTIME_PACKAGE = libclang-rt-$$(clang++ -dumpversion | cut -d. -f1)-dev
FUZZ := build/fuzz/fuzz/fuzz_recode
FUZZ_CORPUS := build/fuzz/corpus
FUZZ_LOG := build/fuzz/fuzz.log
MIPS_TOOLS := mipsisa32r6el-linux-gnu-g++:g++-mipsisa32r6el-linux-gnu qemu-mipsel-static:qemu-user-static

BENCH_TOOLS := valgrind:valgrind beef:beef /usr/bin/time:time cc:gcc

.PHONY: run test test-native test-threaded test-sanitize test-fuzz test-mips test-mips-threaded fuzz bench \
	native-tools mips-tools bench-tools fuzz-tools fuzz-build

run: native-tools
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	./build/release/mandelbrot

test: test-native test-threaded test-sanitize test-fuzz test-mips test-mips-threaded

test-native: native-tools
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)

test-threaded: native-tools
	cmake --preset threaded
	cmake --build --preset threaded -j $(JOBS)
	ctest --preset threaded -j $(JOBS)

# The whole unit suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: native-tools
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

test-mips: native-tools mips-tools
	cmake --preset mips32r6
	cmake --build --preset mips32r6 -j $(JOBS)
	ctest --preset mips32r6 -j $(JOBS)

test-mips-threaded: native-tools mips-tools
	cmake --preset mips32r6-threaded
	cmake --build --preset mips32r6-threaded -j $(JOBS)
	ctest --preset mips32r6-threaded -j $(JOBS)

# A short bounded fuzz run; any finding fails it. Its progress goes to
# FUZZ_LOG; what is shown is the final statistics, or the end of the log and
# where the rest is.
test-fuzz: fuzz-build
	@echo "fuzzing for 60 seconds; the whole log goes to $(FUZZ_LOG)"
	@if $(FUZZ) -max_total_time=60 -print_final_stats=1 $(FUZZ_CORPUS) fuzz/corpus > $(FUZZ_LOG) 2>&1; then \
		grep '^stat::' $(FUZZ_LOG); \
	else \
		tail -n 30 $(FUZZ_LOG); \
		echo "make: the fuzzer found a problem; the whole log is $(FUZZ_LOG)" >&2; \
		exit 1; \
	fi

# Fuzzing for as long as asked: make fuzz FUZZ_TIME=seconds, or FUZZ_RUNS=count.
FUZZ_TIME ?= 600
fuzz: fuzz-build
	$(FUZZ) $(if $(FUZZ_RUNS),-runs=$(FUZZ_RUNS),-max_total_time=$(FUZZ_TIME)) -print_final_stats=1 \
		$(FUZZ_CORPUS) fuzz/corpus

fuzz-build: native-tools fuzz-tools
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	mkdir -p $(FUZZ_CORPUS)

# Both dispatch forms side by side with a plain interpreter, the text as C,
# beef, callgrind and qemu; BENCH_RUNS=N sets the runs (default 3).
bench: native-tools mips-tools bench-tools
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cmake --preset threaded
	cmake --build --preset threaded -j $(JOBS)
	cmake --preset mips32r6
	cmake --build --preset mips32r6 -j $(JOBS) --target mandelbrot
	bench/run.sh

native-tools:
	@$(REQUIRE) $(NATIVE_TOOLS)

fuzz-tools:
	@$(REQUIRE) clang++:clang
	@$(REQUIRE) "$(FUZZ_RUNTIME):$(FUZZ_RUNTIME_PACKAGE)"

bench-tools:
	@$(REQUIRE) $(BENCH_TOOLS)

mips-tools:
	@$(REQUIRE) $(MIPS_TOOLS) || { echo "make: the MIPS32r6 cross compiler and qemu-user cannot be had, so the MIPS tests cannot run" >&2; exit 1; }
