// SPDX-License-Identifier: MIT
// A virtual command ("/usr/bin/env python3", "python3.12-64") names a
// registered interpreter; any other command is a line command
// (script/line_command.cpp); a first line that is no shebang gets one made up.

#include "script/shebang.h"

#include "core/diagnostics.h"
#include "core/launcher_kind.h"
#include "resolve/search_path.h"
#include "resolve/windows_apps.h"
#include "script/line_command.h"
#include "script/made_up_line.h"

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

// The row of the virtual command that the text begins with, or nullptr.
const VirtualPathEntry* virtual_path_of(const wchar_t* shebang_text)
{
    for (const VirtualPathEntry* row = builtin_virtual_paths; row->prefix != nullptr; ++row)
        if (starts_with_words(shebang_text, row->prefix, false))
            return row;
    return nullptr;
}

// The command from its "python" on: every prefix holds it, so it lies within
// the prefix that the text begins with.
wchar_t* virtual_command_in(wchar_t* shebang_text)
{
    return shebang_text + (find_text(shebang_text, L"python") - shebang_text);
}

const wchar_t* skip_digits(const wchar_t* text)
{
    while (is_digit(*text))
        ++text;
    return text;
}

// python.exe on the search path for "/usr/bin/env python" without a
// version: found there, except the Store's alias in WindowsApps, which is
// kept in alias (empty when there is none) for after the registered ones.
bool find_python_on_path(const RunContext& context, wchar_t* found, wchar_t* alias)
{
    alias[0] = L'\0';
    trace(L"searching PATH for python executable\n");
    bool on_path = find_program(interpreter_file_name, search_as_console, nullptr, context, found);
    trace(L"Python on path: %ls\n", on_path ? found : L"<not found>");
    if (on_path && lies_in_windows_apps(found, context.local_appdata)) {
        trace(L"Python on path is the WindowsApps alias, taken only after the rest of PATH and the "
              L"registered interpreters: %ls\n", found);
        copy_text(alias, program_path_capacity, found);
        on_path = find_program_past_windows_apps(interpreter_file_name, context, found);
        trace(L"Python on path past WindowsApps: %ls\n", on_path ? found : L"<not found>");
    }
    if (on_path)
        trace(L"located python on PATH: %ls\n", found);
    return on_path;
}

// The interpreter of a virtual command, which begins with "python": the text
// after it up to the first blank or tab is the version, the rest its arguments.
Decision virtual_decision(wchar_t* virtual_command, const VirtualPathEntry& row, const RunContext& context,
                          InterpreterTable* interpreters)
{
    const wchar_t* arguments = nullptr;
    for (wchar_t* c = virtual_command; *c != L'\0'; ++c) {
        if (!is_blank_or_tab(*c))
            continue;
        *c = L'\0';
        arguments = skip_white_space(c + 1);
        break;
    }
    const wchar_t* requested_version = virtual_command + 6;  // after "python"
    wchar_t found[program_path_capacity];
    wchar_t alias[program_path_capacity] = L"";
    if (row.search_path != 0 && (*requested_version == L'\0' || is_white_space(*requested_version)) &&
        find_python_on_path(context, found, alias))
        return found_program(found, arguments);
    if (*requested_version != L'\0')
        validate_version(requested_version);
    const InterpreterRecord* record = choose_interpreter(interpreters, requested_version, true, context);
    if (record == nullptr && alias[0] != L'\0') {
        trace(L"located python on PATH: %ls\n", alias);
        return found_program(alias, arguments);
    }
    if (record == nullptr)
        fatal_error(exit_no_interpreter, L"Requested Python version (%ls) is not installed", requested_version);
    return found_program(record->executable_path, arguments);
}

}  // namespace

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

Decision parse_shebang(wchar_t* first_line, size_t first_line_length, const RunContext& context,
                       const CommandTable& commands, InterpreterTable* interpreters)
{
    wchar_t* line = first_line;
    size_t line_length = first_line_length;
    MadeUpLine made_up;
    LineSource source = {line[0] != L'#' || line[1] != L'!', made_up.folder};
    if (source.made_up) {
        trace(L"parse_shebang called without a valid shebang %s (for argv0 %s)\n", first_line, context.script_path);
        if (!invent_shebang(context.script_path, &made_up))
            return no_decision();
        line = made_up.line;
        line_length = text_length(made_up.line);
    }
    wchar_t* shebang_text = line + 2;
    while (is_white_space(*shebang_text))
        ++shebang_text;
    if (*shebang_text == L'\0')
        return no_decision();

    const VirtualPathEntry* row = virtual_path_of(shebang_text);
    wchar_t* virtual_command = row != nullptr ? virtual_command_in(shebang_text) : nullptr;
    if (virtual_command != nullptr)
        trace(L"found in builtin_virtual_paths: %s, command: %s\n", row->prefix, virtual_command);

    // Trailing white space is cut off the line; the first character of the
    // command always stays.
    for (wchar_t* end = line + line_length; end > shebang_text + 1 && is_white_space(end[-1]); --end)
        end[-1] = L'\0';
    if (virtual_command != nullptr) {
        trace(L"parse_shebang: found command: %ls\n", virtual_command);
        return virtual_decision(virtual_command, *row, context, interpreters);
    }
    Decision decision = line_command_decision(shebang_text, source, context, commands);
    trace(L"parse_shebang: found command: %ls\n", decision.command);
    return decision;
}
