# SPDX-License-Identifier: MIT
# 32-bit x86 Windows with Debian's mingw-w64 gcc. The win32 thread model
# variant is preferred: the posix one drags in libwinpthread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(mingw_triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-gcc.cmake)
