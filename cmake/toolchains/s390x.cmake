# Cross build for s390x Linux (s390x-linux-gnu), run under qemu-s390x.
set(OSKIVER_CROSS_TRIPLET s390x-linux-gnu)
set(OSKIVER_CROSS_PROCESSOR s390x)
set(OSKIVER_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
