// SPDX-License-Identifier: MIT
// The entry routine: settles the run's context once, then asks each stage of
// the choice in the README's order ("How the interpreter is chosen") and
// makes the one launch. It never returns.

#include "core/launcher_main.h"

#include "child/run_child.h"
#include "core/diagnostics.h"
#include "core/launcher_kind.h"
#include "resolve/interpreters.h"
#include "resolve/search_path.h"
#include "resolve/virtual_env.h"
#include "script/appended_archive.h"
#include "script/script_head.h"

#include <shlobj.h>
#include <stdlib.h>

namespace {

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

// The texts that the run's context points to, held for the run.
struct RunTexts {
    const wchar_t* module_path;  // the launcher's full path, of any length, in a heap block
    wchar_t launcher_path[path_capacity];
    wchar_t script_path[path_capacity];
    wchar_t script_folder[path_capacity];
    wchar_t local_appdata[path_capacity];
    wchar_t local_config[path_capacity];
    wchar_t global_config[path_capacity];
};

bool path_exists(const wchar_t* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// The folder in config_path followed by "\py.ini", when that names a file;
// otherwise config_path is left empty. Never cut: a path too long for the
// buffer is traced and passed over, so no file of a shorter name is read.
void find_config_file(wchar_t* config_path, const wchar_t* found_trace)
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

void find_local_config(RunTexts* texts)
{
    HRESULT result = SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, texts->local_appdata);
    if (result != S_OK) {
        trace(L"SHGetFolderPath failed: %X\n", static_cast<unsigned>(result));
        texts->local_appdata[0] = L'\0';
        texts->local_config[0] = L'\0';
        return;
    }
    copy_text(texts->local_config, path_capacity, texts->local_appdata);
    find_config_file(texts->local_config, L"Using local configuration file '%ls'\n");
}

// The launcher's full path, of any length, in a heap block that grows until
// it fits; held for the run.
wchar_t* read_module_path()
{
    DWORD capacity = module_path_first_capacity;
    for (;;) {
        wchar_t* module_path = static_cast<wchar_t*>(malloc(capacity * sizeof(wchar_t)));
        if (module_path == nullptr)
            fatal_error(exit_memory, L"out of memory");
        DWORD length = GetModuleFileNameW(nullptr, module_path, capacity);
        if (length == 0) {
            free(module_path);
            fatal_system_error(L"Failed to get module name");
        }
        if (length == capacity && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            free(module_path);
            capacity *= 2;
            continue;
        }
        return module_path;
    }
}

// The launcher's own path, of at most 259 characters, and the py.ini beside it.
void find_global_config(RunTexts* texts)
{
    texts->module_path = read_module_path();
    name_fatal_box(texts->module_path);
    if (!copy_text(texts->launcher_path, path_capacity, texts->module_path))
        fatal_error(exit_memory, L"Failed to copy module name");
    copy_text(texts->global_config, path_capacity, texts->launcher_path);
    wchar_t* last_backslash = const_cast<wchar_t*>(find_last_char(texts->global_config, L'\\'));
    if (last_backslash == nullptr) {
        trace(L"GetModuleFileNameW returned value has no backslash: %ls\n", texts->global_config);
        texts->global_config[0] = L'\0';
        return;
    }
    *last_backslash = L'\0';
    find_config_file(texts->global_config, L"Using global configuration file '%ls'\n");
}

// Everything after the program name and the blanks and tabs behind it, in
// place. A quoted name ends at the next quote; an unquoted one at the first
// blank or tab, as the system's own parsers end it, which end a word only
// there: a line break or a form feed after the name is an argument's.
const wchar_t* skip_program_name(const wchar_t* command_line)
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

// The wrapped script: the launcher's path with its extension replaced,
// formed whole and refused whole when it does not fit a path (a name cut to
// fit would be another file's).
void find_wrapped_script(const wchar_t* launcher_path, wchar_t* script_path)
{
    const wchar_t* last_dot = find_last_char(launcher_path, L'.');
    if (last_dot == nullptr) {
        trace(L"GetModuleFileNameW returned value has no extension: %ls\n", launcher_path);
        fatal_error(exit_launcher_name, L"Wrapper name '%ls' is not valid.", launcher_path);
    }
    wchar_t script_name[script_name_capacity];
    size_t dot_offset = static_cast<size_t>(last_dot - launcher_path);
    copy_text(script_name, script_name_capacity, launcher_path);
    copy_text(script_name + dot_offset, script_name_capacity - dot_offset, wrapped_script_suffix);
    if (!copy_text(script_path, path_capacity, script_name)) {
        trace(L"File '%ls' is too long for a path\n", script_name);
        fatal_error(exit_launcher_name, L"Script file '%ls' is too long for a path.", script_name);
    }
    if (!path_exists(script_path)) {
        trace(L"File '%ls' non-existent\n", script_path);
        fatal_error(exit_launcher_name, L"Script file '%ls' is not present.", script_path);
    }
    trace(L"Using wrapped script file '%ls'\n", script_path);
}

// The script's path (quoted when it holds a blank), a blank, the arguments,
// in a heap block held for the run.
const wchar_t* wrapped_command_line(const wchar_t* script_path, const wchar_t* arguments)
{
    bool quoted = find_char(script_path, L' ') != nullptr;
    size_t capacity = text_length(script_path) + text_length(arguments) + (quoted ? 2 : 0) + 2;
    wchar_t* command_line = static_cast<wchar_t*>(malloc(capacity * sizeof(wchar_t)));
    if (command_line == nullptr)
        fatal_error(exit_memory, L"Could not allocate new command line");
    format_text(command_line, capacity, quoted ? L"\"%ls\" %ls" : L"%ls %ls", script_path, arguments);
    trace(L"Running wrapped script with command line '%ls'\n", command_line);
    return command_line;
}

// The script's folder, through its last '\'.
void copy_folder(const wchar_t* path, wchar_t* folder)
{
    const wchar_t* last_separator = find_last_char(path, L'\\');
    size_t length = last_separator != nullptr ? static_cast<size_t>(last_separator - path) + 1 : 0;
    copy_text_cut(folder, length + 1, path);
}

// Everything the stages read. A one-file command carries its script in an
// archive appended to the launcher's own file, which then takes the wrapped
// script's place, and its head line is the script's head (in *archive).
RunContext settle_run(RunTexts* texts, ArchiveHead* archive, bool* one_file)
{
    RunContext context = {};
    find_local_config(texts);
    find_global_config(texts);
    context.arguments = skip_program_name(GetCommandLineW());
    trace(L"Called with command line: %ls\n", context.arguments);
    // The child inherits this environment; a stale value would make the
    // interpreter believe it was started for another executable.
    SetEnvironmentVariableW(L"__PYVENV_LAUNCHER__", nullptr);

    *one_file = find_appended_archive(texts->launcher_path, archive);
    if (*one_file) {
        trace(L"Using the archive appended to '%ls'\n", texts->launcher_path);
        copy_text(texts->script_path, path_capacity, texts->launcher_path);
    } else {
        find_wrapped_script(texts->launcher_path, texts->script_path);
    }
    copy_folder(texts->script_path, texts->script_folder);
    context.command_line = wrapped_command_line(texts->script_path, context.arguments);

    context.launcher_path = texts->launcher_path;
    context.script_path = texts->script_path;
    context.script_folder = texts->script_folder;
    context.local_appdata = texts->local_appdata;
    context.local_config = texts->local_config;
    context.global_config = texts->global_config;
    context.search_folders = read_search_folders(texts->launcher_path);
    context.search_extensions = read_search_extensions();
    return context;
}

// The run's texts and tables, held for the process's life.
RunTexts run_texts;
ArchiveHead archive_head;
CommandTable command_table;
InterpreterTable interpreter_table;
unsigned char script_bytes[script_head_capacity];

}  // namespace

void launcher_main()
{
    enable_trace();
    bool one_file = false;
    const RunContext context = settle_run(&run_texts, &archive_head, &one_file);
    if (context.global_config[0] != L'\0')
        read_commands(&command_table, context.global_config);
    if (context.local_config[0] != L'\0')
        read_commands(&command_table, context.local_config);

    ScriptHead head = one_file ? ScriptHead{archive_head.bytes, archive_head.length}
                               : read_script_head(context.script_path, script_bytes);
    // 1 and 2: a compiled script, then the first line; 3: the active virtual
    // environment; 4: the default registered interpreter.
    Decision decision = maybe_handle_shebang(head, context, command_table, &interpreter_table);
    if (!decision.made)
        decision = virtual_environment_decision();
    if (!decision.made)
        decision = default_interpreter_decision(&interpreter_table, context);
    launch_interpreter(decision, context);
}

// The runtime's console start-up calls the wide entry; its argument vector is
// not used, the raw command line is.
extern "C" int wmain(int, wchar_t**)
{
    launcher_main();
}
