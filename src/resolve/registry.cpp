// SPDX-License-Identifier: MIT
// The registry scan for installed interpreters, one root and view at a time
// (README, "How the interpreter is chosen"); every outcome but a record is
// one trace line, and the scan goes on.

#include "resolve/registry.h"

#include "core/diagnostics.h"
#include "core/launcher_kind.h"
#include "resolve/install_path.h"
#include "resolve/interpreters.h"

static const wchar_t python_core_key[] = L"SOFTWARE\\Python\\PythonCore";

constexpr DWORD version_name_capacity = version_text_capacity;
// python_core_key "\" name "\InstallPath" and the terminator.
constexpr size_t install_key_capacity =
    sizeof python_core_key / sizeof(wchar_t) + version_name_capacity + sizeof L"\\InstallPath" / sizeof(wchar_t);
constexpr DWORD install_value_bytes = path_capacity * sizeof(wchar_t) - 1;
// "HKLM\" the install key "\" and the value's name, for the trace.
constexpr size_t value_label_capacity = 5 + install_key_capacity + sizeof L"WindowedExecutablePath" / sizeof(wchar_t);

void system_message_text(DWORD error, wchar_t* message)
{
    message[0] = L'\0';
    // The text only ever goes into trace lines.
    if (trace_stream != nullptr)
        system_error_text(error, message, system_message_capacity);
}

// True when the candidate exists and is no folder; otherwise traced.
static bool names_a_file(const wchar_t* candidate, wchar_t* message)
{
    DWORD attributes = GetFileAttributesW(candidate);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        system_message_text(GetLastError(), message);
        trace(L"locate_pythons_for_key: %ls: %ls\n", candidate, message);
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        trace(L"locate_pythons_for_key: '%ls' is a directory\n", candidate);
        return false;
    }
    return true;
}

enum ProgramOutcome {
    program_added,
    program_passed_over,  // already in the table, or too long to quote
    no_program,           // a file, but no 32-bit or 64-bit Windows program
    table_full,           // added, and the table now holds 100
};

// Adds the record of one existing file unless it is already in the table or
// is no 32-bit or 64-bit Windows program; each outcome but the first is traced.
static ProgramOutcome add_program(InterpreterTable* table, const wchar_t* candidate, const wchar_t* version_name)
{
    if (executable_already_found(*table, candidate)) {
        trace(L"locate_pythons_for_key: %ls: already found\n", candidate);
        return program_passed_over;
    }
    DWORD binary_type;
    if (!GetBinaryTypeW(candidate, &binary_type)) {
        trace(L"Failure getting binary type: %ls\n", candidate);
        return no_program;
    }
    int bitness;
    if (binary_type == SCS_64BIT_BINARY) {
        bitness = 64;
    } else if (binary_type == SCS_32BIT_BINARY) {
        bitness = 32;
    } else {
        trace(L"locate_pythons_for_key: %ls: invalid binary type: %X\n", candidate, static_cast<unsigned>(binary_type));
        return no_program;
    }

    InterpreterRecord* record = &table->records[table->count];
    // A path of 258 or 259 characters with a blank has no quoted form
    // that fits; cutting it would name another program.
    if (!store_executable_path(record->executable_path, candidate)) {
        trace(L"locate_pythons_for_key: %ls: too long to quote\n", candidate);
        return program_passed_over;
    }
    set_record_version(record, version_name);
    record->bitness = bitness;
    trace(L"locate_pythons_for_key: %ls is a %dbit executable\n", record->executable_path, bitness);
    return ++table->count < interpreter_table_capacity ? program_added : table_full;
}

// Tries every suffix below one install directory; false once the table is
// full. A candidate too long for a path is traced and never formed: neither
// the folder nor a file of a shorter name stands in for it.
static bool add_install_directory(InterpreterTable* table, const wchar_t* install_directory,
                                  const wchar_t* version_name, wchar_t* message)
{
    for (int s = 0; install_suffixes[s] != nullptr; ++s) {
        wchar_t candidate[path_capacity];
        if (!form_candidate(candidate, install_directory, install_suffixes[s])) {
            trace(L"locate_pythons_for_key: %ls%ls%ls is too long for a path\n", install_directory,
                  install_suffixes[s], interpreter_file_name);
            continue;
        }
        if (names_a_file(candidate, message) && add_program(table, candidate, version_name) == table_full)
            return false;
    }
    return true;
}

// A path value of the InstallPath key: the registered program's is optional
// and says nothing when it is missing or empty; the key's default value, the
// install directory, is traced for each.
struct PathValue {
    const wchar_t* name;  // nullptr: the key's default value
    bool optional;
};

// The value as a text (REG_SZ) of at most 519 bytes that holds an absolute
// path, into path: false when it is none. label names the value in the trace.
static bool read_path_value(HKEY path_key, const PathValue& value, const wchar_t* label, wchar_t* path,
                            wchar_t* message)
{
    DWORD value_type;
    DWORD value_bytes = install_value_bytes;
    LONG status =
        RegQueryValueExW(path_key, value.name, nullptr, &value_type, reinterpret_cast<BYTE*>(path), &value_bytes);
    if (status == ERROR_FILE_NOT_FOUND && value.optional)
        return false;
    if (status != ERROR_SUCCESS) {
        system_message_text(static_cast<DWORD>(status), message);
        trace(L"%ls: %ls\n", label, message);
        return false;
    }
    if (value_type != REG_SZ)
        return false;
    if (!take_program_path(path, path_capacity, value_bytes)) {
        if (!value.optional)
            trace(L"%ls: no install directory\n", label);
        return false;
    }
    if (!is_absolute_path(path)) {
        trace(L"%ls: '%ls' is not an absolute path\n", label, path);
        return false;
    }
    return true;
}

// The records of one version key: the program its InstallPath key names,
// else python.exe below its install directory. False once the table is full.
static bool add_version(InterpreterTable* table, HKEY root, REGSAM access, const wchar_t* root_name,
                        const wchar_t* version_name, wchar_t* message)
{
    wchar_t install_key[install_key_capacity];
    format_text(install_key, install_key_capacity, L"%ls\\%ls\\InstallPath", python_core_key, version_name);
    wchar_t key_label[value_label_capacity];
    format_text(key_label, value_label_capacity, L"%ls\\%ls", root_name, install_key);
    HKEY path_key;
    LONG status = RegOpenKeyExW(root, install_key, 0, access, &path_key);
    if (status != ERROR_SUCCESS) {
        system_message_text(static_cast<DWORD>(status), message);
        trace(L"%ls: %ls\n", key_label, message);
        return true;
    }
    // A registered program that is no Windows program (a .bat, say)
    // leaves the install folder's python.exe to be looked for.
    wchar_t program_label[value_label_capacity];
    format_text(program_label, value_label_capacity, L"%ls\\%ls", key_label, registered_program_value);
    wchar_t program[path_capacity];
    if (read_path_value(path_key, {registered_program_value, true}, program_label, program, message) &&
        names_a_file(program, message)) {
        ProgramOutcome outcome = add_program(table, program, version_name);
        if (outcome != no_program) {
            RegCloseKey(path_key);
            return outcome != table_full;
        }
    }
    wchar_t install_directory[path_capacity];
    bool has_directory = read_path_value(path_key, {nullptr, false}, key_label, install_directory, message);
    RegCloseKey(path_key);
    if (!has_directory)
        return true;
    drop_trailing_backslash(install_directory);
    return add_install_directory(table, install_directory, version_name, message);
}

void locate_pythons_for_key(InterpreterTable* table, HKEY root, REGSAM access)
{
    const wchar_t* root_name = root == HKEY_LOCAL_MACHINE ? L"HKLM" : L"HKCU";
    HKEY core_key;
    if (RegOpenKeyExW(root, python_core_key, 0, access, &core_key) != ERROR_SUCCESS) {
        trace(L"locate_pythons_for_key: unable to open PythonCore key in %ls\n", root_name);
        return;
    }
    wchar_t message[system_message_capacity];
    for (DWORD index = 0; table->count < interpreter_table_capacity; ++index) {
        wchar_t version_name[version_name_capacity] = L"";
        LONG status = RegEnumKeyW(core_key, index, version_name, version_name_capacity);
        version_name[version_name_capacity - 1] = L'\0';
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS) {
            system_message_text(static_cast<DWORD>(status), message);
            trace(L"Can't enumerate registry key for version %ls: %ls\n", version_name, message);
            // A name longer than the registry's 255 characters (Wine makes
            // them) is only that one subkey; the ones after it are still read.
            if (status == ERROR_MORE_DATA)
                continue;
            break;
        }
        if (!add_version(table, root, access, root_name, version_name, message))
            break;
    }
    RegCloseKey(core_key);
}

// The passes, in order: the 64-bit view when a 32-bit launcher runs under
// WOW64; the native view; in a 64-bit launcher the 32-bit view, where 32-bit
// installers register. An executable seen in an earlier pass is not added
// again, so one registered in both views counts once.
void scan_registry(InterpreterTable* table)
{
#if !defined(_WIN64)
    BOOL under_wow64 = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &under_wow64) && under_wow64) {
        trace(L"locating Pythons in 64bit registry\n");
        locate_pythons_for_key(table, HKEY_CURRENT_USER, KEY_READ | KEY_WOW64_64KEY);
        locate_pythons_for_key(table, HKEY_LOCAL_MACHINE, KEY_READ | KEY_WOW64_64KEY);
    }
#endif
    trace(L"locating Pythons in native registry\n");
    locate_pythons_for_key(table, HKEY_CURRENT_USER, KEY_READ);
    locate_pythons_for_key(table, HKEY_LOCAL_MACHINE, KEY_READ);
#if defined(_WIN64)
    trace(L"locating Pythons in 32bit registry\n");
    locate_pythons_for_key(table, HKEY_CURRENT_USER, KEY_READ | KEY_WOW64_32KEY);
    locate_pythons_for_key(table, HKEY_LOCAL_MACHINE, KEY_READ | KEY_WOW64_32KEY);
#endif
    sort_interpreters(table, native_arm64_build);
}
