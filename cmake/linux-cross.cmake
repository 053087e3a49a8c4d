# What a cross build for another machine's Linux shares: the toolchain
# file of each machine sets VEXDRIFT_TRIPLET (Debian's name of the target,
# as its cross compiler and multiarch libraries are named),
# VEXDRIFT_PROCESSOR and VEXDRIFT_QEMU (the qemu-user program that runs
# the target's programs), then includes this.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VEXDRIFT_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${VEXDRIFT_TRIPLET})
find_program(CMAKE_C_COMPILER NAMES ${VEXDRIFT_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VEXDRIFT_TRIPLET}-g++ REQUIRED)
# The cross compiler's own libraries lie under /usr/<triplet>, the
# multiarch ones (ncurses) under /usr/lib/<triplet>.
set(CMAKE_FIND_ROOT_PATH /usr/${VEXDRIFT_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
# The program runs with the loader and libraries of that architecture
# that the multiarch packages install (libc6, libstdc++6, libtinfo6): a
# prefix given to qemu (-L) would also move the root directory, which the
# path guard walks from.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXDRIFT_QEMU})
