// SPDX-License-Identifier: MIT
// The install directory of a registered interpreter, the program its
// installer names and the candidates below the directory, without a system
// call (README, "How the interpreter is chosen").

#include "resolve/install_path.h"

#include "core/launcher_kind.h"
#include "resolve/interpreters.h"

const wchar_t* const install_suffixes[] = {
    L"\\",
    L"\\PCbuild\\win32\\",
    L"\\PCbuild\\amd64\\",
    L"\\PCbuild\\",
    nullptr,
};

bool take_program_path(wchar_t* value, size_t value_capacity, size_t byte_count)
{
    size_t count = byte_count / sizeof(wchar_t);
    if (count >= value_capacity)
        count = value_capacity - 1;
    // The data normally ends in its terminator; a value stored without one
    // keeps all of its characters.
    if (count > 0 && value[count - 1] == L'\0')
        --count;
    value[count] = L'\0';
    return value[0] != L'\0';
}

void drop_trailing_backslash(wchar_t* path)
{
    size_t length = text_length(path);
    if (length > 0 && path[length - 1] == L'\\')
        path[length - 1] = L'\0';
}

bool is_absolute_path(const wchar_t* path)
{
    wchar_t drive = fold_ascii_case(path[0]);
    if (drive >= L'a' && drive <= L'z' && path[1] == L':' && path[2] == L'\\')
        return true;
    if (path[0] != L'\\' || path[1] != L'\\')
        return false;
    // A server name and a share name of at least one character each.
    const wchar_t* share = find_char(path + 2, L'\\');
    return share != nullptr && share > path + 2 && share[1] != L'\0' && share[1] != L'\\';
}

bool form_candidate(wchar_t* candidate, const wchar_t* install_directory, const wchar_t* suffix)
{
    return copy_text(candidate, path_capacity, install_directory) && append_text(candidate, path_capacity, suffix) &&
           append_text(candidate, path_capacity, interpreter_file_name);
}

// A record holds its path as store_executable_path put it, in double quotes
// when it holds a blank, and a candidate is an absolute path, so a stored
// path begins with a quote only when one was put there. It matches when its
// units after that quote are the candidate's, ASCII case folded, followed by
// the closing quote when there is an opening one, and nothing more. The
// comparison stops at the first unit that differs, a shorter path's end
// included, so that no stored path is measured first.
bool executable_already_found(const InterpreterTable& table, const wchar_t* candidate)
{
    size_t candidate_length = text_length(candidate);
    for (int i = 0; i < table.count; ++i) {
        const wchar_t* stored = table.records[i].executable_path;
        bool quoted = stored[0] == L'"';
        const wchar_t* path = quoted ? stored + 1 : stored;
        if (!units_equal_ignoring_case(path, candidate, candidate_length))
            continue;
        const wchar_t* rest = path + candidate_length;
        if (quoted ? rest[0] == L'"' && rest[1] == L'\0' : rest[0] == L'\0')
            return true;
    }
    return false;
}

bool store_executable_path(wchar_t* executable_path, const wchar_t* candidate)
{
    return copy_quoted_when_blank(executable_path, path_capacity, candidate);
}
