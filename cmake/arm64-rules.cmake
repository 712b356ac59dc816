# SPDX-License-Identifier: MIT
# Rules override of cmake/toolchain-arm64.cmake: the mingw-w64 runtime
# libraries in place of the Windows platform's default list.
set(CMAKE_C_STANDARD_LIBRARIES_INIT "${launcher_runtime_libraries}")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "${launcher_runtime_libraries}")
