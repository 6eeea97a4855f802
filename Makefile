# Two commands do all set-up on a fresh Debian machine:
#   make run    build the native release and draw the picture
#   make test   build natively and for MIPS32r6, run every test (MIPS under qemu)

JOBS := $(shell nproc 2> /dev/null || echo 2)
REQUIRE := tools/require-packages
NATIVE_TOOLS := cmake:cmake g++:g++ /usr/src/googletest/CMakeLists.txt:googletest
MIPS_TOOLS := mipsisa32r6el-linux-gnu-g++:g++-mipsisa32r6el-linux-gnu qemu-mipsel-static:qemu-user-static

.PHONY: run test test-native test-mips native-tools mips-tools

run: native-tools
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	./build/release/mandelbrot

test: test-native test-mips

test-native: native-tools
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)

test-mips: native-tools mips-tools
	cmake --preset mips32r6
	cmake --build --preset mips32r6 -j $(JOBS)
	ctest --preset mips32r6 -j $(JOBS)

native-tools:
	@$(REQUIRE) $(NATIVE_TOOLS)

mips-tools:
	@$(REQUIRE) $(MIPS_TOOLS) || { echo "make: the MIPS32r6 cross compiler and qemu-user cannot be had, so the MIPS tests cannot run" >&2; exit 1; }
