# 32-bit little-endian MIPS32 release 6: the primary target.
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CROSS_TRIPLE mipsisa32r6el-linux-gnu)
set(CROSS_EMULATOR qemu-mipsel-static)
include(${CMAKE_CURRENT_LIST_DIR}/static-linux.cmake)
