// SPDX-License-Identifier: MIT
// The part of the Windows API that the launcher's parsing, decoding and
// matching code uses, for the host build (Linux, clang, 16-bit wchar_t).
//
// Only what that code needs is declared; the definitions are the in-memory
// fakes of tests/host/fakes/fake_windows.cpp, over plain data. Sizes follow
// Windows: DWORD and UINT are 32 bits, BOOL is an int. What starts or waits
// for processes or writes to consoles stays out of the host build, so a use
// of it in the launcher's code shows up as a compile error here.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int BOOL;
typedef unsigned char BYTE;
typedef const char* LPCCH;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;

#define WINAPI
#define TRUE 1
#define FALSE 0
#define MAX_PATH 260

#define CP_UTF8 65001u

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_MORE_DATA 234
#define ERROR_NO_UNICODE_TRANSLATION 1113
#define ERROR_ENVVAR_NOT_FOUND 203

#define ERROR_PATH_NOT_FOUND 3
#define ERROR_NO_MORE_ITEMS 259

#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_DWORD 4

typedef void* HANDLE;
typedef struct FakeKey* HKEY;
typedef uint32_t REGSAM;
typedef uint32_t* LPDWORD;
typedef BYTE* LPBYTE;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define KEY_READ 0x20019u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u

// The fake's registry (fake_set_registry_value): the view is the access's
// (KEY_WOW64_64KEY, KEY_WOW64_32KEY), else the 32-bit one, as in the x86
// launcher, which this build is. A value that does not fit its buffer gives
// ERROR_MORE_DATA and the size it needs; a name that does not fit, the same.
LONG RegOpenKeyExW(HKEY root, LPCWSTR path, DWORD options, REGSAM access, HKEY* key);
LONG RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD name_capacity);
LONG RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD byte_count);
LONG RegCloseKey(HKEY key);

// The kind of a fake file: a 32-bit or 64-bit program, a DOS one, or none
// (FALSE, as for a file that is no program).
BOOL GetBinaryTypeW(LPCWSTR file_name, LPDWORD binary_type);
HANDLE GetCurrentProcess();
BOOL IsWow64Process(HANDLE process, BOOL* under_wow64);

#define SCS_32BIT_BINARY 0
#define SCS_DOS_BINARY 1
#define SCS_64BIT_BINARY 6

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u

DWORD GetLastError();
void SetLastError(DWORD error);

// UTF-8 only (code page 65001), flags 0: an invalid sequence becomes U+FFFD;
// 0 when the output does not fit (ERROR_INSUFFICIENT_BUFFER). Output units
// that fit are written, as the system does.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCCH bytes, int byte_count, LPWSTR wide, int wide_count);

// The length of the value, or the size needed (terminator included) when it
// does not fit; 0 for an unset or empty variable. Names ignore case.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);

// Profile files held in memory, with the system's results: a key's value
// cut to size - 1 returns size - 1; the key list (key == nullptr) as
// NUL-separated names ended by an empty name, cut with size - 2 returned.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR default_value, LPWSTR buffer, DWORD size,
                               LPCWSTR file_name);
// The section's lines as NUL-separated "name=value" texts, values as
// written (quotes kept), ended by an empty text; cut with size - 2 returned.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR file_name);

// The fake's current directory (fake_set_current_directory), with the
// system's results: its length, or the size needed when it does not fit.
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);

#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

// Compares by code unit; with ignore_case, letters are folded as the fake's
// case table folds them: ASCII, Latin-1, Greek and Cyrillic (enough to tell
// an ASCII-only fold from the system's). A length of -1 reads to the NUL.
int CompareStringOrdinal(LPCWSTR a, int a_length, LPCWSTR b, int b_length, BOOL ignore_case);

// "C:\\Windows\\system32" and "C:\\Windows"; a buffer too small gets the size needed.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);

DWORD GetFileAttributesW(LPCWSTR file_name);
