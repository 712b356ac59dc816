// SPDX-License-Identifier: MIT
// The launcher's own routines that make system calls on Windows, replaced
// for the host build: trace lines go into memory, fatal_error and
// launch_interpreter record the outcome and jump back to run_guarded (they
// never return, as on Windows), env_lookup reads the fake environment with
// the real routine's buffer rules, and scan_registry fills
// interpreter_table from fake records through the scan's system-free pieces.

#include "fakes.h"

#include "child/run_child.h"
#include "core/diagnostics.h"
#include "core/launcher_main.h"
#include "resolve/commands.h"
#include "resolve/install_path.h"
#include "resolve/interpreters.h"
#include "resolve/search_path.h"
#include "script/appended_archive.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// ---- the shared path buffers (core/launcher_main.cpp on Windows)

wchar_t local_appdata_folder[path_capacity];
wchar_t local_config_path[path_capacity];
wchar_t global_config_path[path_capacity];
wchar_t wrapped_script_path[path_capacity];
const wchar_t* launcher_arguments = L"";
wchar_t* wrapped_command_line;

// ---- outcome

Outcome outcome;

namespace {

jmp_buf* active_guard = nullptr;

// Blocks handed out by env_lookup and fake_exact_copy, released by the next reset.
void** heap_blocks = nullptr;
int heap_block_count = 0;
int heap_block_capacity = 0;

void keep_block(void* block)
{
    if (heap_block_count == heap_block_capacity) {
        heap_block_capacity = heap_block_capacity == 0 ? 16 : heap_block_capacity * 2;
        heap_blocks = static_cast<void**>(realloc(heap_blocks, static_cast<size_t>(heap_block_capacity) * sizeof(void*)));
        if (heap_blocks == nullptr)
            abort();
    }
    heap_blocks[heap_block_count++] = block;
}

// Copies up to capacity - 1 units; reading the whole source proves it terminated.
void copy_recorded(wchar_t* destination, size_t capacity, const wchar_t* source)
{
    size_t n = 0;
    for (; source[n] != 0; ++n)
        if (n + 1 < capacity)
            destination[n] = source[n];
    destination[n + 1 < capacity ? n : capacity - 1] = 0;
}

[[noreturn]] void leave(OutcomeKind kind)
{
    outcome.kind = kind;
    if (active_guard == nullptr) {
        fprintf(stderr, "launcher ended (outcome %d) outside run_guarded\n", static_cast<int>(kind));
        abort();
    }
    longjmp(*active_guard, 1);
}

// ---- the trace

constexpr size_t trace_log_capacity = 65536;
wchar_t trace_log[trace_log_capacity];
size_t trace_log_length = 0;

void add_to_trace_log(const wchar_t* text)
{
    for (; *text != 0; ++text)
        if (trace_log_length + 1 < trace_log_capacity)
            trace_log[trace_log_length++] = *text;
    trace_log[trace_log_length] = 0;
}

int registry_scans = 0;
// The paths of the last scan's records in the order it found them.
wchar_t discovered_paths[interpreter_table_capacity][path_capacity];
int discovered_count = 0;

}  // namespace

void run_guarded(void (*body)(void* context), void* context)
{
    jmp_buf guard;
    jmp_buf* outer = active_guard;
    outcome.kind = outcome_returned;
    if (setjmp(guard) == 0) {
        active_guard = &guard;
        body(context);
        outcome.kind = outcome_returned;
    }
    active_guard = outer;
}

// ---- diagnostics (core/diagnostics.cpp on Windows)

// Never null: the code under test formats every trace line, so that each
// argument it hands over is read to its end.
FILE* trace_stream = stderr;

void enable_trace() {}

void write_stream_text(FILE*, const wchar_t* text)
{
    add_to_trace_log(text);
}

void trace(const wchar_t* format, ...)
{
    static wchar_t line[65536];
    va_list arguments;
    va_start(arguments, format);
    format_text_list(line, sizeof line / sizeof line[0], format, arguments);
    va_end(arguments);
    add_to_trace_log(line);
}

void fatal_error(int code, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    format_text_list(outcome.message, sizeof outcome.message / sizeof outcome.message[0], format, arguments);
    va_end(arguments);
    outcome.exit_code = code;
    leave(outcome_fatal);
}

const wchar_t* env_lookup(const wchar_t* name)
{
    constexpr DWORD env_value_capacity = 256;
    static wchar_t env_value[env_value_capacity];
    DWORD needed = GetEnvironmentVariableW(name, env_value, env_value_capacity);
    if (needed < env_value_capacity)
        return needed == 0 ? nullptr : env_value;
    wchar_t* value = static_cast<wchar_t*>(calloc(static_cast<size_t>(needed) + 1, sizeof(wchar_t)));
    if (value == nullptr)
        abort();
    keep_block(value);
    GetEnvironmentVariableW(name, value, needed);
    return value;
}

// ---- the child (child/run_child.cpp on Windows)

void launch_interpreter(const ChildProgram& child)
{
    outcome.child = child;
    outcome.executable_pointer = child.command;
    outcome.arguments_pointer = child.arguments;
    outcome.executable[0] = 0;
    outcome.arguments[0] = 0;
    outcome.program[0] = 0;
    if (child.command != nullptr)
        copy_recorded(outcome.executable, outcome_text_capacity, child.command);
    if (child.program != nullptr)
        copy_recorded(outcome.program, outcome_text_capacity, child.program);
    outcome.has_arguments = child.arguments != nullptr;
    if (child.arguments != nullptr)
        copy_recorded(outcome.arguments, outcome_text_capacity, child.arguments);
    if (child.command_arguments != nullptr) {
        wchar_t scratch[64];
        copy_recorded(scratch, 64, child.command_arguments);
    }
    leave(outcome_launched);
}

// ---- the launcher's own file (script/archive_file.cpp on Windows)

namespace {

const unsigned char* launcher_file_bytes = nullptr;
size_t launcher_file_size = 0;

}  // namespace

void fake_set_launcher_file(const unsigned char* bytes, size_t size)
{
    launcher_file_bytes = bytes;
    launcher_file_size = bytes != nullptr ? size : 0;
}

size_t read_launcher_file(uint64_t offset, unsigned char* buffer, size_t length)
{
    if (length > 0) {
        volatile unsigned char* first = buffer;
        volatile unsigned char* last = buffer + length - 1;
        *first = *first;
        *last = *last;
    }
    if (offset >= launcher_file_size)
        return 0;
    size_t count = launcher_file_size - offset < length ? static_cast<size_t>(launcher_file_size - offset) : length;
    memcpy(buffer, launcher_file_bytes + offset, count);
    return count;
}

// ---- state between cases

void fake_launcher_reset()
{
    trace_log_length = 0;
    trace_log[0] = 0;
    memset(&outcome, 0, sizeof outcome);
    for (int i = 0; i < heap_block_count; ++i)
        free(heap_blocks[i]);
    heap_block_count = 0;

    command_count = 0;
    interpreter_count = 0;
    copy_recorded(default_key, 8, L"pythonX");
    path_command.name[0] = 0;
    path_command.command[0] = 0;
    local_appdata_folder[0] = 0;
    free(search_list);
    search_list = nullptr;
    free(search_extensions);
    search_extensions = nullptr;
    search_extensions_read = false;
    local_config_path[0] = 0;
    global_config_path[0] = 0;
    wrapped_script_path[0] = 0;
    wrapped_command_line = nullptr;
    launcher_arguments = L"";
    registry_scans = 0;
    discovered_count = 0;
    fake_arm64_build = false;
}

const wchar_t* fake_trace_text()
{
    return trace_log;
}

bool fake_trace_contains(const wchar_t* part)
{
    for (size_t start = 0; start < trace_log_length; ++start) {
        size_t i = 0;
        while (part[i] != 0 && trace_log[start + i] == part[i])
            ++i;
        if (part[i] == 0)
            return true;
    }
    return part[0] == 0;
}

wchar_t* fake_exact_copy(const wchar_t* text)
{
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    wchar_t* copy = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
    if (copy == nullptr)
        abort();
    memcpy(copy, text, (length + 1) * sizeof(wchar_t));
    keep_block(copy);
    return copy;
}

// ---- the registry scan (resolve/registry.cpp on Windows)

namespace {

FakeRegistryKey* registry_keys = nullptr;
int registry_key_count = 0;
int registry_key_capacity = 0;
// The last scan appended nothing, and no key has changed since.
bool scan_found_nothing_since = false;

// What RegQueryValueExW delivers into a 519-byte allowance; false when the
// value is longer (ERROR_MORE_DATA), as the scan asks for no more.
constexpr size_t install_value_bytes = path_capacity * sizeof(wchar_t) - 1;

}  // namespace

void fake_clear_registry()
{
    registry_key_count = 0;
    scan_found_nothing_since = false;
}

void fake_add_registry_key(const FakeRegistryKey& key)
{
    if (registry_key_count == registry_key_capacity) {
        registry_key_capacity = registry_key_capacity == 0 ? 16 : registry_key_capacity * 2;
        registry_keys = static_cast<FakeRegistryKey*>(
            realloc(registry_keys, static_cast<size_t>(registry_key_capacity) * sizeof(FakeRegistryKey)));
        if (registry_keys == nullptr)
            abort();
    }
    registry_keys[registry_key_count++] = key;
    scan_found_nothing_since = false;
}

void fake_add_registry_key(const wchar_t* name, const wchar_t* install_directory, FakeCandidate candidate_0)
{
    FakeRegistryKey key{};
    copy_recorded(key.name, sizeof key.name / sizeof key.name[0], name);
    key.value_type = REG_SZ;
    size_t length = 0;
    while (install_directory[length] != 0)
        ++length;
    key.value_bytes = (length + 1) * sizeof(wchar_t);
    if (key.value_bytes > fake_registry_value_capacity)
        abort();
    memcpy(key.value, install_directory, key.value_bytes);
    key.candidates[0] = candidate_0;
    fake_add_registry_key(key);
}

bool fake_arm64_build = false;

int fake_discovery_index(const wchar_t* executable_path)
{
    for (int i = 0; i < discovered_count; ++i)
        if (texts_equal(discovered_paths[i], executable_path))
            return i;
    return -1;
}

int fake_registry_scans()
{
    return registry_scans;
}

// The record of one program unless it is in the table already or is no
// 32-bit or 64-bit program; false once the table is full.
static bool add_fake_program(const wchar_t* candidate, FakeCandidate kind, const wchar_t* version_name)
{
    if (kind == candidate_absent || kind == candidate_directory)
        return true;
    if (executable_already_found(candidate))
        return true;
    if (kind != candidate_exe_32 && kind != candidate_exe_64)
        return true;
    InterpreterRecord* record = &interpreter_table[interpreter_count];
    if (!store_executable_path(record->executable_path, candidate))
        return true;
    set_record_version(record, version_name);
    record->bitness = kind == candidate_exe_64 ? 64 : 32;
    trace(L"locate_pythons_for_key: %ls is a %dbit executable\n", record->executable_path, record->bitness);
    copy_text(discovered_paths[discovered_count++], path_capacity, record->executable_path);
    return ++interpreter_count < interpreter_table_capacity;
}

// One pass over the fake keys in their order, as one root and view of the
// real scan reads them: a name of 256 or more characters gives no record; an
// ExecutablePath value of type REG_SZ and at most 519 bytes that holds an
// absolute path of an existing file is the key's program, unless that file
// is no 32-bit or 64-bit program; otherwise a value of more than 519 bytes,
// of another type than REG_SZ or that is no absolute path gives no record,
// and each candidate below the install directory that fits a path and is a
// 32-bit or 64-bit program not yet in the table becomes one, until the
// table holds 100. A scan of an empty table over the same keys as a scan
// that found nothing finds nothing again: it is counted and not redone.
void scan_registry()
{
    ++registry_scans;
    if (scan_found_nothing_since && interpreter_count == 0)
        return;
    discovered_count = 0;
    bool room = true;
    for (int k = 0; k < registry_key_count && room; ++k) {
        const FakeRegistryKey& key = registry_keys[k];
        size_t name_length = 0;
        while (key.name[name_length] != 0)
            ++name_length;
        if (name_length >= version_text_capacity)
            continue;
        if (key.has_program && key.program_type == REG_SZ && key.program_bytes <= install_value_bytes &&
            key.program_kind != candidate_absent && key.program_kind != candidate_directory) {
            wchar_t program[path_capacity];
            memcpy(program, key.program, key.program_bytes);
            bool is_program = key.program_kind == candidate_exe_32 || key.program_kind == candidate_exe_64;
            if (take_program_path(program, path_capacity, key.program_bytes) && is_absolute_path(program) &&
                (is_program || executable_already_found(program))) {
                room = add_fake_program(program, key.program_kind, key.name);
                continue;
            }
        }
        if (key.value_bytes > install_value_bytes || key.value_type != REG_SZ)
            continue;
        wchar_t install_directory[path_capacity];
        memcpy(install_directory, key.value, key.value_bytes);
        if (!take_program_path(install_directory, path_capacity, key.value_bytes) ||
            !is_absolute_path(install_directory))
            continue;
        drop_trailing_backslash(install_directory);
        for (int s = 0; install_suffixes[s] != nullptr && s < 4 && room; ++s) {
            wchar_t candidate[path_capacity];
            if (form_candidate(candidate, install_directory, install_suffixes[s]))
                room = add_fake_program(candidate, key.candidates[s], key.name);
        }
    }
    sort_interpreters(fake_arm64_build);
    scan_found_nothing_since = interpreter_count == 0;
}
