// SPDX-License-Identifier: MIT
// The in-memory world that the host build of the launcher's code runs in:
// the system's side is plain data (environment variables, profile files,
// files and folders, the current directory, registry keys and values), held
// by fake_windows.cpp; the launcher's own Windows-only routines (trace
// lines, fatal_error, the reading of its own file) are sinks in
// fake_core.cpp. The fakes hold no rule of the launcher's.
//
// Every output buffer handed to a fake is probed at its first and last unit
// of the capacity the caller claims, so that a capacity larger than the
// buffer shows up under AddressSanitizer even when the text is short.
#pragma once

#include "core/platform.h"

#include <stddef.h>

// ---- the system's side

// Forgets every variable, file, profile file, registry key and the current
// directory, and sets IsWow64Process's answer back to false.
void fake_system_reset();

// value nullptr removes the variable; an empty value is kept (and reads as empty).
void fake_set_env(const wchar_t* name, const wchar_t* value);

// Profile file text, parsed at once. Lines are "[section]", "key=value",
// comment lines starting with ';' and anything else (a key without '=' has
// an empty value). Names and values are trimmed of blanks and tabs; a value
// that begins and ends with the same quote (' or ") loses both, whether or
// not they enclose it, and GetPrivateProfileSectionW gives it as written;
// names match ignoring ASCII case; of repeated sections and keys the first
// wins for a value, and every key of every section of the name is listed.
void fake_set_ini(const wchar_t* file_name, const wchar_t* text, size_t length);

enum FakeFileKind { fake_directory, fake_exe_32, fake_exe_64, fake_exe_dos, fake_not_executable };
void fake_add_file(const wchar_t* full_path, FakeFileKind kind);
// Appended to PATH, which the launcher's search folders end with.
void fake_add_search_directory(const wchar_t* directory);
// The current directory, "C:\\here" until set (nullptr: that again).
void fake_set_current_directory(const wchar_t* directory);
// Whether a file exists, compared as the fake's file system compares names
// (its case table); kind is filled when it does.
bool fake_find_file(const wchar_t* full_path, FakeFileKind* kind);

// A registry value: root HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE, the view
// (32 or 64; HKEY_CURRENT_USER\Software is one key in both), the key's path
// below the root, the value's name ("" for the default) and its type and
// bytes, stored exactly. The keys on the way to it exist from then on; of a
// key, RegEnumKeyW lists the subkeys in the order they were first made.
void fake_set_registry_value(HKEY root, int view, const wchar_t* key_path, const wchar_t* value_name, DWORD type,
                             const void* bytes, size_t byte_count);
// A key without values.
void fake_add_registry_key(HKEY root, int view, const wchar_t* key_path);
// What IsWow64Process reports, so that the 64-bit view is read first.
void fake_set_wow64(bool under_wow64);
// How many times RegOpenKeyExW was called since the last fake_system_reset.
int fake_registry_opens();

// A version key under HKEY_LOCAL_MACHINE in the view that the host build
// reads as its own (the 32-bit one, as the x86 launcher's), whose
// InstallPath names install_directory (REG_SZ), with python.exe of that
// kind in it.
void fake_register_python(const wchar_t* version, const wchar_t* install_directory, FakeFileKind kind);

// ---- the launcher's side

enum OutcomeKind { outcome_returned, outcome_fatal };

struct Outcome {
    OutcomeKind kind;
    int exit_code;          // fatal: its code
    wchar_t message[1024];  // fatal: the message as formatted
};

extern Outcome outcome;

// Runs body(context) until it returns or gives up through fatal_error;
// outcome tells which.
void run_guarded(void (*body)(void* context), void* context);

// Clears the trace and the outcome, and releases the blocks that
// fake_exact_copy handed out.
void fake_launcher_reset();

// The trace written since the last reset, all lines joined; cut past 64 Ki units.
const wchar_t* fake_trace_text();
bool fake_trace_contains(const wchar_t* part);

// The launcher's own file as read_launcher_file reads it (script/archive_file.cpp
// on Windows): the bytes are not copied and must stay until the next call;
// nullptr reads as an empty file.
void fake_set_launcher_file(const unsigned char* bytes, size_t size);

// A copy of text in a heap block of exactly its size, which the next
// fake_launcher_reset releases: a read past its end is caught.
wchar_t* fake_exact_copy(const wchar_t* text);
