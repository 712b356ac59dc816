// SPDX-License-Identifier: MIT
// The in-memory world that the host build of the launcher's logic runs in.
//
// fake_windows.cpp holds the system's side: environment variables, profile
// (ini) files, files and folders, the current directory and the UTF-8
// converter, with the case tables and character loops of fake_text.h.
// fake_core.cpp
// holds the launcher's side that makes system calls on Windows: trace lines
// (kept in memory), fatal_error and launch_interpreter (which record the
// outcome and jump back to the caller of run_guarded), env_lookup over the
// fake environment, the shared path buffers, and a registry scan that fills
// interpreter_table from fake records.
//
// Every output buffer handed to a fake is probed at its first and last unit
// of the capacity the caller claims, so that a capacity larger than the
// buffer shows up under AddressSanitizer even when the text is short.
#pragma once

#include "child/command_line.h"
#include "core/platform.h"

#include <stddef.h>

// ---- the system's side

// Forgets every variable, file, ini file and search directory.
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

// ---- the launcher's side

enum OutcomeKind { outcome_returned, outcome_launched, outcome_fatal };

constexpr size_t outcome_text_capacity = 4096;

struct Outcome {
    OutcomeKind kind;
    int exit_code;                                 // fatal: its code
    wchar_t message[1024];                         // fatal: the message as formatted
    ChildProgram child;                            // launched: what was handed over
    wchar_t executable[outcome_text_capacity];     // launched: copies of its command, program and arguments
    wchar_t program[outcome_text_capacity];        // empty when no program was found
    bool has_arguments;
    wchar_t arguments[outcome_text_capacity];
    const wchar_t* executable_pointer;             // launched: the command and the arguments as passed
    const wchar_t* arguments_pointer;
};

extern Outcome outcome;

// Runs body(context) until it returns, launches or gives up; outcome tells which.
void run_guarded(void (*body)(void* context), void* context);

// Clears the trace, the outcome and the launcher's tables and shared paths
// (command_table, interpreter_table, default_key, the configuration paths).
void fake_launcher_reset();

// The trace written since the last reset, all lines joined; cut past 64 Ki units.
const wchar_t* fake_trace_text();
bool fake_trace_contains(const wchar_t* part);

// Registry records for the fake scan: a version key's name, its InstallPath
// default value as raw bytes with its type, what each of the four
// candidate paths below the install directory is (install_suffixes order),
// and perhaps an ExecutablePath value, with what the path it holds is.
// A candidate of kind candidate_no_binary_type fails GetBinaryTypeW.
enum FakeCandidate { candidate_absent, candidate_directory, candidate_exe_32, candidate_exe_64, candidate_exe_dos,
                     candidate_no_binary_type };

constexpr size_t fake_registry_value_capacity = 1100;

constexpr size_t fake_registry_name_capacity = 300;  // room for names longer than the registry allows

struct FakeRegistryKey {
    wchar_t name[fake_registry_name_capacity];
    DWORD value_type;
    size_t value_bytes;
    unsigned char value[fake_registry_value_capacity];
    FakeCandidate candidates[4];
    bool has_program;
    DWORD program_type;
    size_t program_bytes;
    unsigned char program[fake_registry_value_capacity];
    FakeCandidate program_kind;
};

void fake_clear_registry();
void fake_add_registry_key(const FakeRegistryKey& key);
void fake_add_registry_key(const wchar_t* name, const wchar_t* install_directory, FakeCandidate candidate_0);
// How many times scan_registry ran since the last reset.
int fake_registry_scans();
// The fake scan sorts as the ARM64 launcher does when set; the reset clears it.
extern bool fake_arm64_build;
// Where the last scan found the record of this executable_path, counting
// from 0 in the order of finding; -1 when it found none such.
int fake_discovery_index(const wchar_t* executable_path);

// The launcher's own file as read_launcher_file reads it (script/archive_file.cpp
// on Windows): the bytes are not copied and must stay until the next call;
// nullptr reads as an empty file.
void fake_set_launcher_file(const unsigned char* bytes, size_t size);

// A copy of text in a heap block of exactly its size, which the next
// fake_launcher_reset releases: a read past its end is caught.
wchar_t* fake_exact_copy(const wchar_t* text);
