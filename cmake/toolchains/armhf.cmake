# Cross build for armhf Linux (arm-linux-gnueabihf), run under qemu-arm.
set(OSKIVER_CROSS_TRIPLET arm-linux-gnueabihf)
set(OSKIVER_CROSS_PROCESSOR arm)
set(OSKIVER_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
