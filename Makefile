# Two commands do all set-up on a fresh Debian machine:
#   make run    build the native release and draw the picture
#   make bf     build bf, the interpreter of any BF program, beside it
#   make test   build natively and for every cross target, run every test
#               (the cross targets under qemu-user)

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
# Each cross target's compiler and emulator, by the name of its preset.
TOOLS_mips32r6 := mipsisa32r6el-linux-gnu-g++:g++-mipsisa32r6el-linux-gnu qemu-mipsel-static:qemu-user-static
TOOLS_mips32r6-be := mipsisa32r6-linux-gnu-g++:g++-mipsisa32r6-linux-gnu qemu-mips-static:qemu-user-static
TOOLS_aarch64 := aarch64-linux-gnu-g++:g++-aarch64-linux-gnu qemu-aarch64-static:qemu-user-static
TOOLS_riscv64 := riscv64-linux-gnu-g++:g++-riscv64-linux-gnu qemu-riscv64-static:qemu-user-static
CROSS := mips32r6 mips32r6-be aarch64 riscv64
# Every preset make test runs, in this order; each is one CMake workflow
# (configure, build, test), run by the rule test-PRESET. Every build tests
# the threaded form's program too; the primary target runs its whole suite
# in that form as well.
TESTS := release threaded sanitize fuzz mips32r6 mips32r6-threaded mips32r6-be aarch64 riscv64
# The workload's size, a row of src/sizes.txt, for make run, make bench and
# make build-PRESET: a size other than the default builds in build/PRESET-SIZE.
SIZE ?= default
SIZES := $(shell awk '/^[a-z]/ { print $$1 }' src/sizes.txt)
ifeq ($(filter $(SIZE),$(SIZES)),)
$(error SIZE is one of $(SIZES), not '$(SIZE)')
endif
build_dir = build/$(1)$(if $(filter-out default,$(SIZE)),-$(SIZE))
# The presets whose programs make build-PRESET builds, each with what it
# needs: the native ones, clang's, and the cross targets'.
CROSS_PRESETS := $(CROSS) mips32r6-threaded
TOOLS_mips32r6-threaded := $(TOOLS_mips32r6)
BUILDS := release threaded clang $(CROSS_PRESETS)
# What make build-PRESET builds: the program alone, unless BUILD_TARGETS_PRESET
# (set by a rule that needs more of that build) says otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

# The benchmark's parts (bench/run.sh says what each is), all by default;
# the tools and builds of those left out are not asked for.
BENCH_PARTS ?= native,plain,c,beef,callgrind,targets
comma := ,
bench_part = $(findstring $(comma)$(1)$(comma),$(comma)$(BENCH_PARTS)$(comma))
BENCH_TOOLS := /usr/bin/time:time $(if $(call bench_part,c),cc:gcc) $(if $(call bench_part,beef),beef:beef) \
	$(if $(call bench_part,callgrind),valgrind:valgrind)
# The cross presets of the targets part: those of BENCH_TARGETS, all four
# by default; only these are required and built.
BENCH_TARGETS ?= $(CROSS)
BENCH_CROSS := $(if $(call bench_part,targets),$(BENCH_TARGETS))
ifneq ($(filter bench,$(MAKECMDGOALS)),)
ifneq ($(filter-out $(CROSS_PRESETS),$(BENCH_CROSS)),)
$(error BENCH_TARGETS holds cross presets only ($(CROSS_PRESETS)), not '$(filter-out $(CROSS_PRESETS),$(BENCH_CROSS))')
endif
endif
# What bench/run.sh runs of the release build besides the program.
BENCH_RELEASE_TARGETS := mandelbrot workload generate_mandelbrot expected_output bf2c plain_bf recode_time
export BENCH_PARTS BENCH_TARGETS
export BENCH_SIZE := $(SIZE)

.PHONY: run bf test fuzz bench compare native-tools bench-tools fuzz-tools clang-tools fuzz-build \
	$(addprefix test-,$(TESTS)) $(addprefix build-,$(BUILDS)) $(addsuffix -tools,$(CROSS_PRESETS))

# Builds the program alone, of the size SIZE, and what it needs, then runs it.
run: build-release
	./$(call build_dir,release)/mandelbrot

# The program of one preset, of the size SIZE, in build/PRESET (or
# build/PRESET-SIZE), and the tools it needs: make build-clang for a build by
# clang, make build-mips32r6 for a cross target.
$(addprefix build-,$(BUILDS)): build-%: native-tools
	cmake --preset $* -B $(call build_dir,$*) -DMANDELBROT_SIZE=$(SIZE)
	cmake --build $(call build_dir,$*) --target $(or $(BUILD_TARGETS_$*),mandelbrot)
$(foreach t,$(CROSS_PRESETS),$(eval build-$(t): $(t)-tools))
build-clang: clang-tools

# Builds bf, the interpreter of any BF program, in build/release.
bf: native-tools
	cmake --preset release
	cmake --build --preset release --target bf

# One preset after another, in the order of TESTS, even under make -j.
test:
	@for preset in $(TESTS); do $(MAKE) --no-print-directory test-$$preset || exit 1; done

$(addprefix test-,$(filter-out fuzz,$(TESTS))): test-%: native-tools
	cmake --workflow --preset $*

# A cross preset needs its target's tools too.
$(foreach t,$(CROSS),$(eval test-$(t): $(t)-tools))
test-mips32r6-threaded: mips32r6-tools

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
	cmake --build --preset fuzz
	mkdir -p $(FUZZ_CORPUS)

# Both dispatch forms side by side with a plain interpreter, the text as C,
# beef, callgrind and the cross targets of BENCH_TARGETS under qemu, as
# BENCH_PARTS chooses; BENCH_RUNS=N sets the runs (default 3), SIZE the
# workload's size. It builds what those parts run, and no more.
bench: BUILD_TARGETS_release = $(BENCH_RELEASE_TARGETS)
bench: bench-tools build-release $(if $(call bench_part,native),build-threaded) $(addprefix build-,$(BENCH_CROSS))
	bench/run.sh

# Two builds side by side: make compare A=DIR B=DIR, each any build
# directory (a cross one runs under its emulator); EMULATOR_A= and
# EMULATOR_B= replace either side's emulator command. bench/compare.sh says
# what it prints and writes.
export EMULATOR_A EMULATOR_B
compare:
	@[ -n "$(A)" ] && [ -n "$(B)" ] || { echo "make: compare needs two build directories, A=DIR B=DIR" >&2; exit 2; }
	bench/compare.sh "$(A)" "$(B)"

native-tools:
	@$(REQUIRE) $(NATIVE_TOOLS)

fuzz-tools: clang-tools
	@$(REQUIRE) "$(FUZZ_RUNTIME):$(FUZZ_RUNTIME_PACKAGE)"

clang-tools:
	@$(REQUIRE) clang++:clang

bench-tools:
	@$(REQUIRE) $(BENCH_TOOLS)

$(addsuffix -tools,$(CROSS_PRESETS)): %-tools:
	@$(REQUIRE) $(TOOLS_$*) || { echo "make: the $* cross compiler and qemu-user cannot be had, so the $* tests cannot run" >&2; exit 1; }
