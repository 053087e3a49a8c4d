# Cross build for Linux on aarch64 with Debian's cross compiler; the
# libraries of that architecture come from Debian's multiarch packages
# (dpkg --add-architecture), and tests run under qemu-aarch64 (qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES aarch64-linux-gnu-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES aarch64-linux-gnu-g++ REQUIRED)
# The cross compiler's own libraries lie under /usr/aarch64-linux-gnu, the
# multiarch ones (ncurses) under /usr/lib/aarch64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
# The program runs with the loader and libraries of that architecture
# that the multiarch packages install (libc6, libstdc++6, libtinfo6): a
# prefix given to qemu (-L) would also move the root directory, which the
# path guard walks from.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
