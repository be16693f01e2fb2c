# Cross-compiles for 64-bit Windows with MinGW-w64 (Debian g++-mingw-w64-x86-64).
# The programs use the compiler with Win32 threads; GoogleTest needs std::mutex
# and so the POSIX-thread variant: configure the unit tests' build with
# -DOSKIVER_MINGW_THREADS=posix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OSKIVER_MINGW_THREADS "win32" CACHE STRING "MinGW-w64 thread model: win32 or posix")
set(OSKIVER_MINGW_PREFIX x86_64-w64-mingw32)
if(OSKIVER_MINGW_THREADS STREQUAL "posix")
  set(CMAKE_CXX_COMPILER ${OSKIVER_MINGW_PREFIX}-g++-posix)
  set(CMAKE_C_COMPILER ${OSKIVER_MINGW_PREFIX}-gcc-posix)
else()
  set(CMAKE_CXX_COMPILER ${OSKIVER_MINGW_PREFIX}-g++)
  set(CMAKE_C_COMPILER ${OSKIVER_MINGW_PREFIX}-gcc)
endif()
set(CMAKE_RC_COMPILER ${OSKIVER_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${OSKIVER_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the cross-built tests through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
