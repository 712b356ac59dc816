# SPDX-License-Identifier: MIT
# x64 (64-bit x86) Windows with Debian's mingw-w64 gcc: the x64 launcher and
# the test bed's 64-bit helper programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(mingw_triple x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-gcc.cmake)
