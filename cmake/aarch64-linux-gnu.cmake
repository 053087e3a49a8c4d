# Cross build for Linux on 64-bit ARM (arm64) with Debian's cross compiler;
# tests run under qemu-aarch64.
set(VEXDRIFT_TRIPLET aarch64-linux-gnu)
set(VEXDRIFT_PROCESSOR aarch64)
set(VEXDRIFT_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
