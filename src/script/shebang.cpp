// SPDX-License-Identifier: MIT
// The script's first line as a shebang line: "#!" and what is to run it.
//
// Three kinds of command are understood after "#!" and any white space:
//   - a virtual command, one of builtin_virtual_paths (case-sensitive), such
//     as "/usr/bin/env python3 -u": "python" with an optional version, which
//     names a registered interpreter (for "/usr/bin/env python" without a
//     version, python.exe on the search path first, except the Store's
//     alias in WindowsApps, which comes after the rest of the search path
//     and the registered interpreters);
//   - a configured command or a program on the search path, named by the
//     text up to the first blank, tab, CR or LF, behind an optional Unix
//     directory of unix_prefixes (ignoring case), which is dropped; a
//     configured command runs as written in py.ini, with the quotes that
//     the INI reader took off given back where they belong (found_command);
//   - anything else, run exactly as written.
// A tab separates the words of the line wherever a blank does.
// A first line that is no shebang gets one made up: python.exe in the parent
// of the script's folder, so that a script kept in Scripts\ runs with the
// interpreter one level up. Versions are digits, optionally "." and digits,
// optionally "t" (a free-threaded build), optionally "-32" or "-64", with an
// optional leading "_d"; any other text ends the run with exit code 102. No
// heap is used. The windowed kind looks for pythonw.exe wherever this says
// python.exe (core/launcher_kind.h).

#include "script/shebang.h"

#include "child/run_child.h"
#include "core/diagnostics.h"
#include "core/launcher_main.h"
#include "core/launcher_kind.h"
#include "resolve/commands.h"
#include "resolve/interpreters.h"
#include "resolve/program_name.h"
#include "resolve/search_path.h"
#include "resolve/windows_apps.h"

wchar_t invented_shebang[invented_shebang_capacity];

namespace {

struct VirtualPathEntry {
    const wchar_t* prefix;
    int search_path;  // 1: without a version, python.exe on the search path comes first
};

// "python" is a prefix of "python_d": that row only gives the trace its text.
constexpr VirtualPathEntry builtin_virtual_paths[] = {
    {L"/usr/bin/env python", 1},
    {L"/usr/bin/python", 0},
    {L"/usr/local/bin/python", 0},
    {L"python_d", 0},
    {L"python", 0},
    {nullptr, 0},
};

// Only a prefix that ends in a blank lets further white space follow it.
constexpr const wchar_t* unix_prefixes[] = {
    L"/usr/bin/env ",
    L"/usr/bin/",
    L"/usr/local/bin/",
    nullptr,
};

// A configured command with its program's name put in double quotes.
constexpr size_t quoted_command_capacity = command_text_capacity + 2;
wchar_t quoted_command[quoted_command_capacity];
// The program that the command of the line names, and its name as written.
NamedProgram named_program;
wchar_t program_name[command_text_capacity];

bool holds_blank(const wchar_t* text)
{
    return find_char(text, L' ') != nullptr;
}

// The name that named_program took from command, without its quotes, for
// messages; refuses a name that would be looked for in a current directory.
const wchar_t* name_of_program(const wchar_t* command)
{
    size_t start = command[0] == L'"' ? 1 : 0;
    size_t length = named_program.name_length - start;
    if (start == 1 && length > 0 && command[named_program.name_length - 1] == L'"')
        --length;
    // A first line may name more than any program's path can hold: the name shown is cut.
    if (length >= command_text_capacity)
        length = command_text_capacity - 1;
    put_units(program_name, command + start, length);
    if (named_program.drive_relative)
        fatal_error(exit_child_process,
                    L"Refusing to start '%ls': a program name with a drive but no backslash after it, or with any "
                    L"other ':', is looked for in a current directory.",
                    program_name);
    return program_name;
}

// A configured command runs as py.ini has it, with its program found as the
// system takes a program's name. Where the INI reader took a quote off both
// ends of the value, both come back when they did not enclose the whole
// value (it still holds that quote: "C:\a b\x.exe" --out "C:\c d"); a
// value that lost them is read as one program's name first, then as a
// command line ("python -u"). A program name with a blank that is not in
// quotes goes in double quotes, so that the child's own runtime takes it as
// one argument.
ChildProgram configured_child(const CommandEntry* entry, const wchar_t* arguments)
{
    const wchar_t* value = entry->command;
    CommandForm form = command_from_py_ini;
    wchar_t quote = entry->dropped_quote;
    if (quote != L'\0' && find_char(value, quote) != nullptr) {
        format_text(quoted_command, quoted_command_capacity, quote == L'"' ? L"\"%ls\"" : L"'%ls'", value);
        value = quoted_command;
    } else if (quote != L'\0') {
        form = command_from_quoted_py_ini;
    }
    find_named_program(value, form, &named_program);
    const wchar_t* named = name_of_program(value);
    const wchar_t* command = value;
    const wchar_t* command_arguments = named_program.arguments;
    if (named_program.found && named_program.quote) {
        wchar_t* at = put_units(quoted_command, L"\"", 1);
        at = put_units(at, value, named_program.name_length);
        at = put_units(at, L"\"", 1);
        command_arguments = at + (named_program.arguments - (value + named_program.name_length));
        put_units(at, value + named_program.name_length, text_length(value + named_program.name_length));
        command = quoted_command;
    }
    return ChildProgram{named_program.found ? named_program.path : nullptr, command, command_arguments, arguments,
                        origin_py_ini, named, entry->config_path, entry->name};
}

// The made-up line looks for the interpreter in the folder above the
// script's: a message about it names that folder.
wchar_t made_up_folder[invented_shebang_capacity];

// A first line's command that is no configured one: its program by the full
// path found, or, for a bare name that the search did not find, the command
// as written with the program that the system's rule finds.
ChildProgram first_line_child(const wchar_t* shebang_text, const wchar_t* name, bool bare, bool made_up,
                              const wchar_t* script_path)
{
    const wchar_t* command = bare ? shebang_text : name;
    find_named_program(command, command_from_first_line, &named_program);
    const wchar_t* named = made_up ? interpreter_file_name : name_of_program(command);
    ProgramOrigin origin = made_up ? origin_made_up_line : origin_first_line;
    const wchar_t* source = made_up ? made_up_folder : script_path;
    if (!named_program.found)
        return ChildProgram{nullptr, shebang_text, L"", nullptr, origin, named, source, nullptr};
    if (bare)
        return ChildProgram{named_program.path, shebang_text, named_program.arguments, nullptr, origin, named, source,
                            nullptr};
    ChildProgram child = found_program(named_program.path, named_program.arguments);
    child.origin = origin;
    child.origin_source = source;
    return child;
}

// Whether text begins with prefix, a blank in the prefix standing for a
// blank or a tab in the text: either separates the words of a shebang line.
bool starts_with_words(const wchar_t* text, const wchar_t* prefix, bool ignoring_case)
{
    for (; *prefix != L'\0'; ++prefix, ++text) {
        bool same = *prefix == L' ' ? is_blank_or_tab(*text)
                    : ignoring_case ? fold_ascii_case(*text) == fold_ascii_case(*prefix)
                                    : *text == *prefix;
        if (!same)
            return false;
    }
    return true;
}

const wchar_t* skip_digits(const wchar_t* text)
{
    while (is_digit(*text))
        ++text;
    return text;
}

// ---- splitting the script path

constexpr size_t drive_capacity = 3;
constexpr size_t directory_capacity = 256;
constexpr size_t file_name_capacity = 256;
constexpr size_t extension_capacity = 256;

struct SplitPath {
    wchar_t drive[drive_capacity];          // "C:" or empty
    wchar_t directory[directory_capacity];  // through the last '\', or empty
    wchar_t file_name[file_name_capacity];
    wchar_t extension[extension_capacity];  // from the file name's last '.', or empty
};

// Copies count characters of text into a buffer; false when they do not fit.
bool copy_part(wchar_t* destination, size_t capacity, const wchar_t* text, size_t count)
{
    if (count >= capacity)
        return false;
    for (size_t i = 0; i < count; ++i)
        destination[i] = text[i];
    destination[count] = L'\0';
    return true;
}

// Splits a path whose separators are all '\'. Fails when a part does not
// fit its buffer; every part is then empty.
bool split_path(const wchar_t* path, SplitPath& parts)
{
    const wchar_t* rest = path;
    size_t drive_length = (path[0] != L'\0' && path[1] == L':') ? 2 : 0;
    bool fits = copy_part(parts.drive, drive_capacity, rest, drive_length);
    rest += drive_length;

    const wchar_t* last_separator = find_last_char(rest, L'\\');
    const wchar_t* name = last_separator != nullptr ? last_separator + 1 : rest;
    fits = fits && copy_part(parts.directory, directory_capacity, rest, static_cast<size_t>(name - rest));

    const wchar_t* dot = find_last_char(name, L'.');
    size_t name_length = text_length(name);
    size_t stem_length = dot != nullptr ? static_cast<size_t>(dot - name) : name_length;
    fits = fits && copy_part(parts.file_name, file_name_capacity, name, stem_length);
    fits = fits && copy_part(parts.extension, extension_capacity, name + stem_length, name_length - stem_length);

    if (!fits) {
        parts.drive[0] = parts.directory[0] = parts.file_name[0] = parts.extension[0] = L'\0';
        return false;
    }
    return true;
}

// Drops the last folder from a directory that ends in '\': "\envs\tool\Scripts\"
// becomes "\envs\tool\", "\" stays, "Scripts\" becomes empty, and a
// directory ending in "\\" is left as it is.
void remove_last_folder(wchar_t* directory)
{
    size_t length = text_length(directory);
    if (length < 2 || directory[length - 2] == L'\\')
        return;
    size_t end = length - 1;
    while (end > 0 && directory[end - 1] != L'\\')
        --end;
    directory[end] = L'\0';
}

// What a command that is no virtual one names: a configured command of
// the line's first word (behind an optional Unix directory), a program
// that the search finds for a bare name, or the program the line names.
ChildProgram line_command(wchar_t* shebang_text, bool made_up, const wchar_t* script_path)
{
    wchar_t* name = shebang_text;
    for (const wchar_t* const* prefix = unix_prefixes; *prefix != nullptr; ++prefix) {
        if (!starts_with_words(shebang_text, *prefix, true))
            continue;
        size_t prefix_length = text_length(*prefix);
        name = shebang_text + prefix_length;
        if ((*prefix)[prefix_length - 1] == L' ')
            while (is_white_space(*name))
                ++name;
        break;
    }
    wchar_t* separator = name;
    bool bare = true;
    while (*separator != L'\0' && *separator != L' ' && *separator != L'\t' && *separator != L'\r' &&
           *separator != L'\n') {
        bare = bare && *separator != L'\\' && *separator != L'/' && *separator != L':';
        ++separator;
    }
    const wchar_t* arguments = nullptr;
    if (*separator != L'\0')
        arguments = skip_white_space(separator + 1);

    // The first word alone is looked up: in the table, then along the search folders.
    wchar_t separator_char = *separator;
    *separator = L'\0';
    const CommandEntry* entry = configured_command(name);
    const CommandEntry* found = entry == nullptr && bare ? search_executable(name) : nullptr;
    *separator = separator_char;
    if (entry != nullptr)
        return configured_child(entry, arguments);
    if (found != nullptr)
        return found_program(found->command, arguments);
    return first_line_child(shebang_text, name, bare, made_up, script_path);
}

}  // namespace

// ---- the made-up line

bool invent_shebang(const wchar_t* script_path)
{
    size_t length = text_length(script_path);
    if (length == 0 || length >= invented_shebang_capacity)
        return false;
    copy_text(invented_shebang, invented_shebang_capacity, script_path);
    for (wchar_t* c = invented_shebang; *c != L'\0'; ++c)
        if (*c == L'/')
            *c = L'\\';

    SplitPath parts;
    // A part longer than its buffer cannot come from a script path of at
    // most 259 characters; rather than guess at an interpreter, make none up.
    if (!split_path(invented_shebang, parts)) {
        invented_shebang[0] = L'\0';
        return false;
    }
    remove_last_folder(parts.directory);
    // The folder looked in, for a message when it holds no interpreter.
    format_text(made_up_folder, invented_shebang_capacity, L"%s%s", parts.drive, parts.directory);
    size_t folder_length = text_length(made_up_folder);
    if (folder_length > 1 && made_up_folder[folder_length - 1] == L'\\' && made_up_folder[folder_length - 2] != L':')
        made_up_folder[folder_length - 1] = L'\0';

    const wchar_t* format = (holds_blank(parts.drive) || holds_blank(parts.directory)) ? L"#!\"%s%s%s\"" : L"#!%s%s%s";
    format_text(invented_shebang, invented_shebang_capacity, format, parts.drive, parts.directory, interpreter_file_name);
    trace(L"invented shebang: %s\n", invented_shebang);
    return true;
}

// ---- versions

void validate_version(const wchar_t* requested_version)
{
    trace(L"validate_version: in: %ls\n", requested_version);
    const wchar_t* p = requested_version;
    if (starts_with(p, L"_d")) {
        trace(L"validate_version: Windows _d shebang\n");
        p += 2;
        if (*p == L'\0') {
            trace(L"validate_version: No version number provided\n");
            return;
        }
    }
    bool valid = is_digit(*p);
    p = skip_digits(p);
    if (valid && *p == L'.') {
        valid = is_digit(p[1]);
        p = skip_digits(p + 1);
    }
    // The free-threaded build registers as "3.13t"; no other build tag is named here.
    if (valid && *p == L't')
        ++p;
    if (valid && (starts_with(p, L"-32") || starts_with(p, L"-64")))
        p += 3;
    if (!valid || *p != L'\0')
        fatal_error(exit_invalid_version,
                    L"Invalid version specification: '%ls'.\n"
                    L"In the first line of the script, 'python' needs to be followed by a valid version specifier.\n"
                    L"Please check the documentation.",
                    requested_version);
}

// ---- the line

void parse_shebang(wchar_t* first_line, size_t first_line_length, const wchar_t* script_path, const wchar_t*)
{
    wchar_t* line = first_line;
    size_t line_length = first_line_length;
    bool made_up = line[0] != L'#' || line[1] != L'!';
    if (made_up) {
        trace(L"parse_shebang called without a valid shebang %s (for argv0 %s)\n", first_line, script_path);
        if (!invent_shebang(script_path))
            return;
        line = invented_shebang;
        line_length = text_length(invented_shebang);
    }

    wchar_t* shebang_text = line + 2;
    while (is_white_space(*shebang_text))
        ++shebang_text;
    if (*shebang_text == L'\0')
        return;

    const VirtualPathEntry* virtual_path = builtin_virtual_paths;
    while (virtual_path->prefix != nullptr && !starts_with_words(shebang_text, virtual_path->prefix, false))
        ++virtual_path;
    // Every prefix holds "python", so this finds it within the prefix.
    wchar_t* virtual_command =
        virtual_path->prefix != nullptr ? shebang_text + (find_text(shebang_text, L"python") - shebang_text) : nullptr;
    if (virtual_command != nullptr)
        trace(L"found in builtin_virtual_paths: %s, command: %s\n", virtual_path->prefix, virtual_command);

    // Trailing white space is cut off the line; the first character of the
    // command always stays.
    for (wchar_t* end = line + line_length; end > shebang_text + 1 && is_white_space(end[-1]); --end)
        end[-1] = L'\0';

    if (virtual_command == nullptr) {
        ChildProgram child = line_command(shebang_text, made_up, script_path);
        trace(L"parse_shebang: found command: %ls\n", child.command);
        launch_interpreter(child);
    }
    trace(L"parse_shebang: found command: %ls\n", virtual_command);

    // The version ends at the first blank or tab; the arguments follow.
    wchar_t* shebang_arguments = nullptr;
    for (wchar_t* c = virtual_command; *c != L'\0'; ++c) {
        if (!is_blank_or_tab(*c))
            continue;
        *c = L'\0';
        shebang_arguments = c + 1;
        while (is_white_space(*shebang_arguments))
            ++shebang_arguments;
        break;
    }
    const wchar_t* requested_version = virtual_command + 6;  // after "python"

    // The python.exe of WindowsApps, which is on PATH by default, is the
    // Store's alias: a placeholder that only offers to install Python, unless
    // Python came from the Store. The rest of PATH and the registered
    // interpreters come before it.
    wchar_t windows_apps_python[command_text_capacity];
    windows_apps_python[0] = L'\0';
    if (virtual_path->search_path != 0 && (*requested_version == L'\0' || is_white_space(*requested_version))) {
        trace(L"searching PATH for python executable\n");
        const CommandEntry* found = search_executable(interpreter_file_name);
        trace(L"Python on path: %ls\n", found != nullptr ? found->command : L"<not found>");
        if (found != nullptr && lies_in_windows_apps(found->command, local_appdata_folder)) {
            trace(L"Python on path is the WindowsApps alias, taken only after the rest of PATH and the "
                  L"registered interpreters: %ls\n", found->command);
            // The next search overwrites path_command.
            copy_text(windows_apps_python, command_text_capacity, found->command);
            found = search_path_past_windows_apps(interpreter_file_name, local_appdata_folder);
            trace(L"Python on path past WindowsApps: %ls\n", found != nullptr ? found->command : L"<not found>");
        }
        if (found != nullptr) {
            trace(L"located python on PATH: %ls\n", found->command);
            launch_interpreter(found_program(found->command, shebang_arguments));
        }
    }

    if (*requested_version != L'\0')
        validate_version(requested_version);
    const InterpreterRecord* record = choose_interpreter(requested_version, true);
    if (record == nullptr && windows_apps_python[0] != L'\0') {
        trace(L"located python on PATH: %ls\n", windows_apps_python);
        launch_interpreter(found_program(windows_apps_python, shebang_arguments));
    }
    if (record == nullptr)
        fatal_error(exit_no_interpreter, L"Requested Python version (%ls) is not installed", requested_version);
    launch_interpreter(found_program(record->executable_path, shebang_arguments));
}
