# What every cross target shares: a statically linked Linux executable built
# by the Debian cross compiler CROSS_TRIPLE-g++, whose tests, and the tools
# the build runs, go through the qemu-user emulator CROSS_EMULATOR (a list:
# the command and its arguments). The target's own file sets both and
# includes this one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_EMULATOR})

set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
