# SPDX-License-Identifier: MIT
# ARM64 Windows with clang and lld, against the aarch64 mingw-w64 runtime
# that script/arm64-runtime builds into the cache directory.
#
# clang's MinGW driver would link libgcc and libgcc_eh, which do not exist
# for this target, so the default libraries are replaced by the mingw-w64
# ones. The
# compiler runtime's one routine that the program needs, the stack probe
# __chkstk, is in src/core/chkstk_arm64.S.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(arm64_triple aarch64-w64-mingw32)

if(NOT LAUNCHER_ARM64_SYSROOT)
    if(DEFINED ENV{LAUNCHER_CACHE_DIR})
        set(LAUNCHER_ARM64_SYSROOT $ENV{LAUNCHER_CACHE_DIR}/${arm64_triple})
    else()
        get_filename_component(LAUNCHER_ARM64_SYSROOT
            ${CMAKE_CURRENT_LIST_DIR}/../.cache/${arm64_triple} ABSOLUTE)
    endif()
endif()
if(NOT EXISTS ${LAUNCHER_ARM64_SYSROOT}/lib/crt2u.o)
    message(FATAL_ERROR "no aarch64 mingw-w64 runtime in ${LAUNCHER_ARM64_SYSROOT}: run script/arm64-runtime")
endif()
# try_compile projects read this file again; hand them the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LAUNCHER_ARM64_SYSROOT)

find_program(CMAKE_C_COMPILER NAMES clang-14 clang REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++-14 clang++ REQUIRED)
set(CMAKE_ASM_COMPILER ${CMAKE_C_COMPILER})
foreach(lang C CXX ASM)
    set(CMAKE_${lang}_COMPILER_TARGET ${arm64_triple})
endforeach()
find_program(CMAKE_RC_COMPILER NAMES llvm-windres-14 llvm-windres REQUIRED)
set(CMAKE_RC_FLAGS_INIT "--target=${arm64_triple}")
find_program(CMAKE_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)
find_program(CMAKE_STRIP NAMES llvm-strip-14 llvm-strip)

set(CMAKE_SYSROOT ${LAUNCHER_ARM64_SYSROOT})
# The libraries that the gcc driver would add by itself, less libgcc. They must
# follow the objects, so they go in as the standard libraries, which only a
# rules override can set (the Windows platform files replace an earlier value).
set(launcher_runtime_libraries
    "-Wl,--start-group -lmingw32 -lmingwex -lmoldname -lmsvcrt -ladvapi32 -lshell32 -lkernel32 -Wl,--end-group")
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/arm64-rules.cmake)
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -nodefaultlibs")
endforeach()

# A program links only with the project's own __chkstk (even the runtime's
# start-up code calls it), so CMake's compiler checks stop short of linking.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH ${LAUNCHER_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
