# Cross build for Linux on 32-bit ARM (armhf) with Debian's cross compiler;
# tests run under qemu-arm.
set(VEXDRIFT_TRIPLET arm-linux-gnueabihf)
set(VEXDRIFT_PROCESSOR arm)
set(VEXDRIFT_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
