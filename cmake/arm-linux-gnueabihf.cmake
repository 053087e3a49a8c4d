# Cross build for Linux on arm with Debian's cross compiler; the
# libraries of that architecture come from Debian's multiarch packages
# (dpkg --add-architecture), and tests run under qemu-arm (qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
find_program(CMAKE_C_COMPILER NAMES arm-linux-gnueabihf-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES arm-linux-gnueabihf-g++ REQUIRED)
# The cross compiler's own libraries lie under /usr/arm-linux-gnueabihf, the
# multiarch ones (ncurses) under /usr/lib/arm-linux-gnueabihf.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
# The program runs with the loader and libraries of that architecture
# that the multiarch packages install (libc6, libstdc++6, libtinfo6): a
# prefix given to qemu (-L) would also move the root directory, which the
# path guard walks from.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
