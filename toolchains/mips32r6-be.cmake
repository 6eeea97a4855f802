# 32-bit big-endian MIPS32 release 6, where byte-order faults show.
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CROSS_TRIPLE mipsisa32r6-linux-gnu)
set(CROSS_EMULATOR qemu-mips-static -cpu mips32r6-generic)
include(${CMAKE_CURRENT_LIST_DIR}/static-linux.cmake)
