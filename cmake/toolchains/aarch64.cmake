# Cross build for aarch64 Linux (aarch64-linux-gnu), run under qemu-aarch64.
set(OSKIVER_CROSS_TRIPLET aarch64-linux-gnu)
set(OSKIVER_CROSS_PROCESSOR aarch64)
set(OSKIVER_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
