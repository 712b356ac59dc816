// SPDX-License-Identifier: MIT
// Fuzz target: up to 2048 bytes of script head, through decoding, the
// shebang interpretation, the command table, the search path and the
// interpreter choice, to the launch decision.
//
// Each input runs in two worlds: one with configured commands, programs on
// the search path, PATHEXT and registered interpreters, and a script in a
// Scripts folder whose made-up interpreter exists; one with nothing at all
// and a script path that holds a blank. What must hold whatever the bytes:
//   - a decoded first line is NUL-terminated within the 2048-unit buffer,
//     has at most 255 units before its NUL unless it begins with "#!", and
//     holds no CR or LF (but where UTF-32 keeps the low 16 bits of a
//     character above U+FFFF);
//   - the run returns, launches, or ends with exit code 102, 103 or 105 and
//     the message that belongs to the code; 105 only for a head of the full
//     2048 bytes, naming the script, and always for one that begins with
//     "#!" and holds no LF or CR byte at all;
//   - a launch has a non-empty executable text, hands on the wrapped
//     command line itself, and its arguments (if any) do not begin with
//     white space; a path the launcher found (a search result, a registered
//     interpreter) is never handed on unquoted when it holds a blank, nor is
//     a configured program path that the INI reader took out of its quotes
//     or that was written without them and holds a blank;
//   - the Store's python.exe alias in WindowsApps runs for the search of
//     "#!/usr/bin/env python" only when no interpreter is registered, however
//     PATH spells its folder;
//   - a program that the launcher found, or that the child's start looks up
//     (a bare name or a relative path), is a full path; one found for a name
//     with a folder part lies right in the folder that the name names, below
//     the script's folder when it is relative; and none is one of the
//     programs planted in the current directory and above it, unless the
//     name named its folder: a first line may climb from the script's
//     folder to the drive's root and name C:\python.exe, but a bare name is
//     never looked for there, nor a relative one below the current
//     directory;
//   - the tables stay within their 100 entries.

#include "host_text.h"
#include "fakes.h"

#include "core/launcher_main.h"
#include "resolve/commands.h"
#include "resolve/interpreters.h"
#include "resolve/search_path.h"
#include "script/script_head.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

bool holds(const wchar_t* text, wchar_t c)
{
    for (; *text != 0; ++text)
        if (*text == c)
            return true;
    return false;
}

bool same(const wchar_t* a, const wchar_t* b)
{
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// The same file name to the fake's file system, for the ASCII names planted.
bool same_ignoring_case(const wchar_t* a, const wchar_t* b)
{
    for (; *a != 0 && fold_ascii(*a) == fold_ascii(*b); ++a, ++b) {
    }
    return *a == *b;
}

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

void set_ini(const wchar_t* path, const wchar_t* text)
{
    fake_set_ini(path, text, units(text));
}

const wchar_t local_appdata[] = L"C:\\Users\\u\\AppData\\Local";
const wchar_t local_ini[] = L"C:\\Users\\u\\AppData\\Local\\py.ini";
const wchar_t windows_apps[] = L"C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps";
const wchar_t windows_apps_python[] = L"C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps\\python.exe";

// The Store's alias folder, first on the search path and on PATH.
void add_windows_apps(const wchar_t* path)
{
    copy_text(local_appdata_folder, path_capacity, local_appdata);
    fake_add_file(windows_apps_python, fake_exe_64);
    fake_add_search_directory(windows_apps);
    fake_set_env(L"PATH", path);
}
const wchar_t global_ini[] = L"C:\\Tools\\py.ini";

// In the current directory (the fake's, C:\\here) and above it: never found,
// as PATH does not name them.
const wchar_t* const planted_files[] = {
    L"C:\\here\\python.exe", L"C:\\here\\pip.exe", L"C:\\here\\node.exe", L"C:\\python.exe", L"C:\\here\\sub\\tool.exe", nullptr,
};

// Programs the searches can find; the ones with a blank must come back quoted.
const wchar_t* const world_files[] = {
    L"C:\\Tools\\pip.exe",
    L"C:\\Tools\\python3.exe",
    L"C:\\Program Files\\Python311\\python.exe",
    L"C:\\Program Files\\Tools\\black.exe",
    L"C:\\Program Files\\Tools\\run.bat",
    L"C:\\envs\\tool\\python.exe",
    nullptr,
};

void set_up_rich_world()
{
    fake_set_env(L"PATHEXT", L".COM;.EXE;;.BAT");
    fake_set_env(L"py_python2", L"2.7");
    for (const wchar_t* const* file = world_files; *file != nullptr; ++file)
        fake_add_file(*file, fake_exe_64);
    for (const wchar_t* const* file = planted_files; *file != nullptr; ++file)
        fake_add_file(*file, fake_exe_64);
    fake_add_file(L"C:\\Program Files\\Tools", fake_directory);
    // Past the alias, spelt otherwise on PATH, "#!/usr/bin/env python" finds the one with a blank.
    add_windows_apps(L"C:/Users/U/AppData/Local/Microsoft/./WindowsApps/;;C:\\Program Files\\Python311");
    fake_add_search_directory(L"C:\\Windows");
    fake_add_search_directory(L"C:\\Tools");
    fake_add_search_directory(L"C:\\Program Files\\Tools");
    fake_add_search_directory(L"C:\\Program Files\\Python311");

    set_ini(global_ini,
            L"[commands]\n"
            L"pip=C:\\Tools\\pip.exe --quiet\n"
            L"tool = \"C:\\Program Files\\Tool\\tool.exe\" -x\n"
            L"black = \"C:\\Program Files\\Tools\\black.exe\"\n"
            L"noext = \"C:\\Program Files\\Tools\\black\"\n"
            L"out = \"C:\\Program Files\\Tools\\black.exe\" --out \"C:\\a b\"\n"
            L"tools = \"C:\\Program Files\\Tools\"\n"
            L"blank =   \n"
            L"[defaults]\n"
            L"python=3.9\n");
    set_ini(local_ini,
            L"[Commands]\n"
            L"PIP=C:\\Tools\\pip3.exe\n"
            L"python3.7=C:\\Python37\\python.exe -E\n"
            L"[defaults]\n"
            L"python3=3.6\n");
    copy_text(local_config_path, path_capacity, local_ini);
    copy_text(global_config_path, path_capacity, global_ini);

    fake_add_registry_key(L"2.7", L"C:\\Python27", candidate_exe_32);
    FakeRegistryKey python36{};
    copy_text(python36.name, 16, L"3.6");
    python36.value_type = REG_SZ;
    const wchar_t directory[] = L"C:\\Python36\\";
    python36.value_bytes = sizeof directory;
    memcpy(python36.value, directory, sizeof directory);
    python36.candidates[0] = candidate_exe_64;
    python36.candidates[1] = candidate_exe_32;
    fake_add_registry_key(python36);
    fake_add_registry_key(L"3.8-32", L"C:\\Python38-32", candidate_exe_32);
    fake_add_registry_key(L"3.9", L"C:\\Python39", candidate_exe_64);
    fake_add_registry_key(L"3.11", L"C:\\Program Files\\Python311", candidate_exe_64);
    fake_add_registry_key(L"_d3.9", L"C:\\Debug39", candidate_exe_64);

    copy_text(wrapped_script_path, path_capacity, L"C:\\envs\\tool\\Scripts\\tool-script.py");
    wrapped_command_line = fake_exact_copy(L"C:\\envs\\tool\\Scripts\\tool-script.py --flag \"two words\"");
}

void set_up_bare_world()
{
    for (const wchar_t* const* file = planted_files; *file != nullptr; ++file)
        fake_add_file(*file, fake_exe_64);
    add_windows_apps(L"C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps\\");
    copy_text(wrapped_script_path, path_capacity, L"C:\\My Envs\\tool\\Scripts\\tool-script.py");
    wrapped_command_line = fake_exact_copy(L"\"C:\\My Envs\\tool\\Scripts\\tool-script.py\"");
}

struct Head {
    const unsigned char* bytes;
    size_t count;
};

// The input being run.
Head current_head;

bool is_utf32(const Head& head)
{
    static const unsigned char markers[2][4] = {{0xFF, 0xFE, 0, 0}, {0, 0, 0xFE, 0xFF}};
    return head.count >= 4 && (memcmp(head.bytes, markers[0], 4) == 0 || memcmp(head.bytes, markers[1], 4) == 0);
}

void read_configuration(void*)
{
    if (global_config_path[0] != 0)
        read_commands(global_config_path);
    if (local_config_path[0] != 0)
        read_commands(local_config_path);
}

void run_head(void* context)
{
    const Head* head = static_cast<const Head*>(context);
    handle_script_head(head->bytes, head->count, wrapped_script_path, wrapped_command_line);
}

bool starts_with_text(const wchar_t* text, const wchar_t* prefix)
{
    for (; *prefix != 0; ++prefix, ++text)
        if (*text != *prefix)
            return false;
    return true;
}

// The full form of the folder that a name with a folder part names, into
// folder: from the script's folder when the name has neither a drive nor a
// leading '\'. False for a bare name, and for one that the system reads
// against a current directory (a drive without a '\' after it, a leading
// '\' alone), which names no file of the fake's, all of them full paths.
bool named_folder(const wchar_t* name, wchar_t* folder, size_t capacity)
{
    size_t folder_length = 0;
    for (size_t i = 0; name[i] != 0; ++i)
        if (is_separator(name[i]))
            folder_length = i + 1;
    bool drive = name[0] != 0 && name[1] == L':';
    bool full = (drive && is_separator(name[2])) || (is_separator(name[0]) && is_separator(name[1]));
    if (folder_length == 0 || (!full && (drive || is_separator(name[0]))))
        return false;
    wchar_t script_folder[path_capacity];
    size_t script_folder_length = 0;
    for (size_t i = 0; wrapped_script_path[i] != 0; ++i)
        if (wrapped_script_path[i] == L'\\')
            script_folder_length = i + 1;
    memcpy(script_folder, wrapped_script_path, script_folder_length * sizeof(wchar_t));
    script_folder[script_folder_length] = 0;
    return normalize_path(folder, capacity, name, folder_length, full ? nullptr : script_folder) != 0;
}

// Whether path names a file right in folder (a full form), ASCII letter case aside.
bool lies_right_in(const wchar_t* path, const wchar_t* folder)
{
    size_t length = units(folder);
    for (size_t i = 0; i < length; ++i)
        if (fold_ascii(path[i]) != fold_ascii(folder[i]))
            return false;
    const wchar_t* rest = path + length;
    if (folder[length - 1] != L'\\' && *rest++ != L'\\')
        return false;
    return *rest != 0 && !holds(rest, L'\\');
}

// A program found for name: a full path, right in the folder that the name
// names when it has a folder part, and one of the planted ones only then.
void check_found_program(const wchar_t* name, const wchar_t* found)
{
    INVARIANT((found[0] != 0 && found[1] == L':' && found[2] == L'\\') || (found[0] == L'\\' && found[1] == L'\\'));
    wchar_t folder[command_text_capacity];
    bool named = named_folder(name, folder, command_text_capacity);
    if (named)
        INVARIANT(lies_right_in(found, folder));
    for (const wchar_t* const* file = planted_files; *file != nullptr; ++file)
        INVARIANT(named || !same_ignoring_case(found, *file));
}

void check_outcome()
{
    INVARIANT(command_count >= 0 && command_count <= command_table_capacity);
    INVARIANT(interpreter_count >= 0 && interpreter_count <= interpreter_table_capacity);
    switch (outcome.kind) {
    case outcome_returned:
        break;
    case outcome_fatal:
        if (outcome.exit_code == 105) {
            INVARIANT(current_head.count == script_head_capacity &&
                      starts_with_text(outcome.message, L"The first line of '") &&
                      starts_with_text(outcome.message + 19, wrapped_script_path));
            break;
        }
        INVARIANT(outcome.exit_code == 101 || outcome.exit_code == 102 || outcome.exit_code == 103);
        if (outcome.exit_code == 101)
            INVARIANT(starts_with_text(outcome.message, L"Refusing to start '"));
        else if (outcome.exit_code == 102)
            INVARIANT(starts_with_text(outcome.message, L"Invalid version specification: '"));
        else
            INVARIANT(starts_with_text(outcome.message, L"Requested Python version ("));
        break;
    case outcome_launched:
        INVARIANT(outcome.executable_pointer != nullptr);
        INVARIANT(outcome.executable[0] != 0);
        if (outcome.has_arguments && outcome.arguments[0] != 0)
            INVARIANT(!is_white_space(outcome.arguments[0]));
        // What starts is the program the launcher found, never one that only
        // a current directory would give; without one, nothing starts. A
        // search result is checked against the name searched for, a program
        // of the first line or py.ini against its name as written there.
        if (outcome.program[0] != 0) {
            const wchar_t* name = outcome.program;
            if (outcome.child.origin == origin_launcher && path_command.command[0] != 0 &&
                same(outcome.program, path_command.command))
                name = path_command.name;
            else if (outcome.child.origin == origin_first_line || outcome.child.origin == origin_py_ini)
                name = outcome.child.named;
            check_found_program(name, outcome.program);
        } else {
            INVARIANT(outcome.child.origin != origin_launcher);
        }
        // A program found by the launcher heads the command line in quotes
        // when it holds a blank, and so does any program path that heads it.
        if (outcome.child.origin == origin_launcher)
            INVARIANT(holds(outcome.program, L' ') == (outcome.executable[0] == L'"'));
        if (outcome.program[0] != 0 && starts_with_text(outcome.executable, outcome.program))
            INVARIANT(!holds(outcome.program, L' '));
        if (fake_trace_contains(L"searching PATH for python executable") &&
            same(outcome.program, windows_apps_python))
            INVARIANT(fake_registry_scans() > 0 && interpreter_count == 0);
        break;
    }
}

void run_world(const char* name, void (*set_up)(), const Head& head)
{
    invariant_context = name;
    fake_launcher_reset();
    fake_system_reset();
    fake_clear_registry();
    set_up();
    run_guarded(read_configuration, nullptr);
    INVARIANT(outcome.kind == outcome_returned);
    run_guarded(run_head, const_cast<Head*>(&head));
    check_outcome();
    if (head.count == script_head_capacity && head.bytes[0] == '#' && head.bytes[1] == '!' &&
        memchr(head.bytes, '\n', head.count) == nullptr && memchr(head.bytes, '\r', head.count) == nullptr)
        INVARIANT(outcome.kind == outcome_fatal && outcome.exit_code == 105);
}

}  // namespace

// Every decoded first line passes here on its way to the shebang
// interpretation (the link wraps parse_shebang).
extern "C" void __real__Z13parse_shebangPwmPKwS1_(wchar_t* first_line, size_t first_line_length,
                                                  const wchar_t* script_path, const wchar_t* command_line);

extern "C" void __wrap__Z13parse_shebangPwmPKwS1_(wchar_t* first_line, size_t first_line_length,
                                                  const wchar_t* script_path, const wchar_t* command_line)
{
    INVARIANT(first_line_length < first_line_capacity);
    INVARIANT(first_line[first_line_length] == 0);
    bool is_shebang = first_line_length >= 2 && first_line[0] == L'#' && first_line[1] == L'!';
    INVARIANT(is_shebang || first_line_length < no_shebang_line_units);
    for (size_t i = 0; i < first_line_length; ++i)
        INVARIANT((first_line[i] != L'\n' && first_line[i] != L'\r') || is_utf32(current_head));
    INVARIANT(script_path == wrapped_script_path);
    INVARIANT(command_line == wrapped_command_line);
    __real__Z13parse_shebangPwmPKwS1_(first_line, first_line_length, script_path, command_line);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Head head{data, size < script_head_capacity ? size : script_head_capacity};
    current_head = head;
    run_world("rich", set_up_rich_world, head);
    run_world("bare", set_up_bare_world, head);

    // Everything allocated for this input is released with it, so that
    // libFuzzer's leak check sees balanced allocations.
    fake_launcher_reset();
    fake_system_reset();
    fake_clear_registry();
    return 0;
}
