# What every Linux cross build here shares: Debian's cross compiler for
# OSKIVER_CROSS_TRIPLET, its libraries under /usr/<triplet>, and qemu-user to
# run what is built (tests and test discovery) on this machine.  The file of
# each CPU sets the triplet, the CPU name and the qemu program, then includes
# this one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${OSKIVER_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${OSKIVER_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${OSKIVER_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${OSKIVER_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L makes qemu load the guest's dynamic loader and libc from the cross root.
set(CMAKE_CROSSCOMPILING_EMULATOR ${OSKIVER_QEMU};-L;/usr/${OSKIVER_CROSS_TRIPLET})
