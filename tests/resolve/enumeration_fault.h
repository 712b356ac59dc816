// SPDX-License-Identifier: MIT
// Forced in front of resolve/registry.cpp in the unit-test build only: its
// RegEnumKeyW calls go through faulty_RegEnumKeyW, which answers with a
// chosen error at a chosen index and passes every other call to the real
// function. A real registry gives no error but "no more items" and "name too
// long"; this is how the test reaches the others. With
// enumeration_fault_fills_name it first fills the name buffer to its last
// unit, as Windows may leave it for a name too long (Wine leaves it empty):
// only then does a scan that does not end the name itself read past it.
#pragma once

#include <windows.h>

extern DWORD enumeration_fault_index;
extern LONG enumeration_fault_status;  // ERROR_SUCCESS: no fault
extern bool enumeration_fault_fills_name;  // every unit of the name buffer 'x', no terminator

LONG WINAPI faulty_RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD name_capacity);

#define RegEnumKeyW faulty_RegEnumKeyW
