// SPDX-License-Identifier: MIT
// The entry routine and the spine of every run.
//
// A launcher named X.exe runs X-script.py (X-script.pyw for the windowed
// kind, see core/launcher_kind.h) from its own directory, unless it is a
// one-file command that carries its script in an archive appended to it
// (script/appended_archive.cpp): then its own path is the script's. One
// straight pass: tracing on when asked, the two py.ini paths, the launcher's
// arguments taken in place from the raw command line (nothing is parsed
// beyond the program name), the wrapped script's path, the argument text for
// the interpreter, and then the interpreter: the script's own head first,
// then the active virtual environment, then the default registered one.
// The pass never returns: it ends in the child's exit code or a fatal error.
//
// Paths live in buffers of 260 characters (at most 259 of text); the
// launcher's own path, and the script's name formed from it, may be longer
// only to be refused, never cut.

#include "core/launcher_main.h"

#include "child/run_child.h"
#include "core/diagnostics.h"
#include "core/launcher_kind.h"
#include "resolve/commands.h"
#include "resolve/interpreters.h"
#include "resolve/search_path.h"
#include "script/appended_archive.h"
#include "script/script_head.h"

#include <shlobj.h>
#include <stdlib.h>

wchar_t local_appdata_folder[path_capacity];
wchar_t local_config_path[path_capacity];
wchar_t global_config_path[path_capacity];
wchar_t wrapped_script_path[path_capacity];
const wchar_t* launcher_arguments = L"";
wchar_t* wrapped_command_line;

// "%ls\Scripts\python.exe" (pythonw.exe for the windowed kind) from VIRTUAL_ENV; empty until that step is tried.
static wchar_t venv_interpreter_path[path_capacity];

constexpr DWORD module_path_first_capacity = 260;

constexpr size_t constant_length(const wchar_t* text)
{
    size_t length = 0;
    while (text[length] != L'\0')
        ++length;
    return length;
}

// The launcher's path (at most 259 characters) with the suffix in place of
// its extension always fits.
constexpr size_t script_name_capacity = path_capacity + constant_length(wrapped_script_suffix);

static bool path_exists(const wchar_t* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// The folder in config_path followed by "\py.ini", when that names a file;
// otherwise config_path is left empty. Never cut: a path too long for the
// buffer is traced and passed over, so no file of a shorter name is read.
static void find_config_file(wchar_t* config_path, const wchar_t* found_trace)
{
    constexpr const wchar_t* file_name = L"\\py.ini";
    if (text_length(config_path) + text_length(file_name) >= path_capacity) {
        trace(L"File '%ls%ls' is too long for a path\n", config_path, file_name);
        config_path[0] = L'\0';
        return;
    }
    append_text(config_path, path_capacity, file_name);
    if (!path_exists(config_path)) {
        trace(L"File '%ls' non-existent\n", config_path);
        config_path[0] = L'\0';
        return;
    }
    trace(found_trace, config_path);
}

static void find_local_config()
{
    HRESULT result =
        SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local_appdata_folder);
    if (result != S_OK) {
        trace(L"SHGetFolderPath failed: %X\n", static_cast<unsigned>(result));
        local_appdata_folder[0] = L'\0';
        local_config_path[0] = L'\0';
        return;
    }
    copy_text(local_config_path, path_capacity, local_appdata_folder);
    find_config_file(local_config_path, L"Using local configuration file '%ls'\n");
}

// The launcher's full path, of any length, in a heap block that grows until it fits.
static wchar_t* read_module_path()
{
    DWORD capacity = module_path_first_capacity;
    for (;;) {
        wchar_t* module_path = static_cast<wchar_t*>(malloc(capacity * sizeof(wchar_t)));
        if (module_path == nullptr)
            fatal_error(exit_memory, L"out of memory");
        DWORD length = GetModuleFileNameW(nullptr, module_path, capacity);
        if (length == 0) {
            free(module_path);
            fatal_error(exit_system_failure, L"Failed to get module name");
        }
        if (length == capacity && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            free(module_path);
            capacity *= 2;
            continue;
        }
        return module_path;
    }
}

static void find_global_config()
{
    wchar_t* module_path = read_module_path();
    if (!copy_text(global_config_path, path_capacity, module_path))
        fatal_error(exit_memory, L"Failed to copy module name");
    free(module_path);

    wchar_t* last_backslash = const_cast<wchar_t*>(find_last_char(global_config_path, L'\\'));
    if (last_backslash == nullptr) {
        trace(L"GetModuleFileNameW returned value has no backslash: %ls\n", global_config_path);
        global_config_path[0] = L'\0';
        return;
    }
    *last_backslash = L'\0';
    find_config_file(global_config_path, L"Using global configuration file '%ls'\n");
}

// Everything after the program name and the blanks and tabs behind it, in
// place. A quoted name ends at the next quote; an unquoted one at the first
// blank or tab, as the system's own parsers end it, which end a word only
// there: a line break or a form feed after the name is an argument's.
static const wchar_t* skip_program_name(const wchar_t* command_line)
{
    const wchar_t* name_end = command_line;
    if (command_line[0] == L'"') {
        name_end = find_char(command_line + 1, L'"');
    } else {
        while (*name_end != L'\0' && !is_blank_or_tab(*name_end))
            ++name_end;
    }
    if (name_end == nullptr || *name_end == L'\0')
        return L"";
    const wchar_t* arguments = name_end + 1;
    while (is_blank_or_tab(*arguments))
        ++arguments;
    return arguments;
}

// wrapped_script_path holds the launcher's own path (find_appended_script put it there).
static void find_wrapped_script()
{
    const wchar_t* last_dot = find_last_char(wrapped_script_path, L'.');
    if (last_dot == nullptr) {
        trace(L"GetModuleFileNameW returned value has no extension: %ls\n", wrapped_script_path);
        fatal_error(exit_launcher_name, L"Wrapper name '%ls' is not valid.", wrapped_script_path);
    }
    // Formed whole and refused whole when it does not fit a path: a name cut
    // to fit would be another file's.
    wchar_t script_name[script_name_capacity];
    size_t dot_offset = static_cast<size_t>(last_dot - wrapped_script_path);
    copy_text(script_name, script_name_capacity, wrapped_script_path);
    copy_text(script_name + dot_offset, script_name_capacity - dot_offset, wrapped_script_suffix);
    if (!copy_text(wrapped_script_path, path_capacity, script_name)) {
        trace(L"File '%ls' is too long for a path\n", script_name);
        fatal_error(exit_launcher_name, L"Script file '%ls' is too long for a path.", script_name);
    }
    if (!path_exists(wrapped_script_path)) {
        trace(L"File '%ls' non-existent\n", wrapped_script_path);
        fatal_error(exit_launcher_name, L"Script file '%ls' is not present.", wrapped_script_path);
    }
    trace(L"Using wrapped script file '%ls'\n", wrapped_script_path);
}

// A one-file command carries its script in an archive appended to the
// launcher's own file, which then takes the wrapped script's place; no
// script file beside it is looked at. nullptr when nothing is appended.
static const ArchiveHead* find_appended_script()
{
    GetModuleFileNameW(nullptr, wrapped_script_path, path_capacity);
    const ArchiveHead* head = find_appended_archive(wrapped_script_path);
    if (head != nullptr)
        trace(L"Using the archive appended to '%ls'\n", wrapped_script_path);
    return head;
}

static void build_wrapped_command_line()
{
    bool quoted = find_char(wrapped_script_path, L' ') != nullptr;
    size_t capacity = text_length(wrapped_script_path) + text_length(launcher_arguments) + (quoted ? 2 : 0) + 2;
    wrapped_command_line = static_cast<wchar_t*>(malloc(capacity * sizeof(wchar_t)));
    if (wrapped_command_line == nullptr)
        fatal_error(exit_memory, L"Could not allocate new command line");
    format_text(wrapped_command_line, capacity, quoted ? L"\"%ls\" %ls" : L"%ls %ls", wrapped_script_path,
                launcher_arguments);
    trace(L"Running wrapped script with command line '%ls'\n", wrapped_command_line);
}

// Runs VIRTUAL_ENV's Scripts\python.exe when there is one; returns otherwise.
// An activated environment names its folder by a full path ("C:\envs\tool",
// or "C:/envs/tool" from a POSIX shell); a relative one would be looked for
// below the current directory and started below the script's folder, so it
// is passed over like a missing one.
static void try_virtual_environment()
{
    const wchar_t* virtual_env = env_lookup(L"VIRTUAL_ENV");
    if (virtual_env == nullptr)
        return;
    trace(L"Checking for Python executable in virtual env '%ls'\n", virtual_env);
    wchar_t full_form[path_capacity];
    size_t length = text_length(virtual_env);
    if (length < path_capacity && normalize_path(full_form, path_capacity, virtual_env, length, nullptr) == 0) {
        trace(L"Virtual env '%ls' is not a full path\n", virtual_env);
        return;
    }
    // A value too long for the path buffer would be cut into the name of
    // some other file; such an environment has no usable interpreter.
    bool fits = format_text(venv_interpreter_path, path_capacity, L"%ls\\Scripts\\%ls", virtual_env,
                            interpreter_file_name) >= 0;
    if (fits && path_exists(venv_interpreter_path))
        launch_interpreter(found_program(venv_interpreter_path, nullptr));
    trace(L"Python executable %ls missing from virtual env\n", venv_interpreter_path);
}

[[noreturn]] static void launcher_main()
{
    enable_trace();
    find_local_config();
    find_global_config();

    launcher_arguments = skip_program_name(GetCommandLineW());
    trace(L"Called with command line: %ls\n", launcher_arguments);

    // The child inherits this environment; a stale value would make the
    // interpreter believe it was started for another executable.
    SetEnvironmentVariableW(L"__PYVENV_LAUNCHER__", nullptr);

    const ArchiveHead* appended_head = find_appended_script();
    if (appended_head == nullptr)
        find_wrapped_script();
    build_wrapped_command_line();

    if (global_config_path[0] != L'\0')
        read_commands(global_config_path);
    if (local_config_path[0] != L'\0')
        read_commands(local_config_path);

    if (appended_head != nullptr)
        handle_script_head(appended_head->bytes, appended_head->length, wrapped_script_path, wrapped_command_line);
    else
        maybe_handle_shebang(wrapped_script_path, wrapped_command_line);
    try_virtual_environment();

    const InterpreterRecord* interpreter = choose_interpreter(L"", false);
    if (interpreter == nullptr)
        fatal_error(exit_no_interpreter, L"Can't find a default Python.");
    launch_interpreter(found_program(interpreter->executable_path, nullptr));
}

// The runtime's console start-up calls the wide entry; its argument vector is
// not used, the raw command line is.
extern "C" int wmain(int, wchar_t**)
{
    launcher_main();
}
