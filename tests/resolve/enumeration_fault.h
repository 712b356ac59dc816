// SPDX-License-Identifier: MIT
// Forced in front of resolve/registry.cpp in the unit-test build only: its
// RegEnumKeyW calls go through faulty_RegEnumKeyW, which answers with a
// chosen error at a chosen index and passes every other call to the real
// function. A real registry gives no error but "no more items" and "name too
// long"; this is how the test reaches the others.
#pragma once

#include <windows.h>

extern DWORD enumeration_fault_index;
extern LONG enumeration_fault_status;  // ERROR_SUCCESS: no fault

LONG WINAPI faulty_RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD name_capacity);

#define RegEnumKeyW faulty_RegEnumKeyW
