// SPDX-License-Identifier: MIT
// Fuzz target: the search folders and the one search for a program.
//
// The input is UTF-8 text of up to five parts separated by NUL bytes: PATH,
// PATHEXT, the name searched for, the current directory and the wrapped
// script's path, which is also the launcher's (a part left out keeps a
// usual value). The fake file system holds programs in folders with blanks,
// ';' and non-ASCII letters, in the current directory and in the Store's
// alias folder. What must hold:
//   - the list is the same length in both passes, fits a block of exactly
//     that size, and holds only full paths in their full form, without
//     quotes: each a drive's root or share followed by folders, no '/', no empty,
//     "." or ".." folder, no final '\' but a drive's root, shorter than a
//     found path's buffer, and normalize_path gives it back unchanged;
//   - the run's list, read from the system (read_search_folders), is that
//     list, and the run's extensions are PATHEXT as set, or none when it is
//     unset;
//   - normalize_path of PATH as a whole (below the current directory) obeys
//     the same, and a block one unit short of its result gives none;
//   - a found program is a file of the fake file system, not a folder,
//     named as the search's rule tries the name's last component: as a
//     console, the name (when its extension is one of PATHEXT, or it has one
//     and PATHEXT lists none) or the name and an extension of PATHEXT (an
//     item that holds '\', '/' or ':' is none); as a
//     program's name, the name when it has an extension, or the name and
//     ".exe" unless its extension is a program's; for a bare name it lies in
//     a folder of the list and no folder before it holds such a file; for a
//     relative name it lies in that folder below the script's folder; a
//     program in the current directory is found only through a folder of
//     the list;
//   - a bare name not found is in no folder of the list;
//   - the search that leaves out a folder never finds a program in it, in
//     any spelling.

#include "host_text.h"
#include "fakes.h"

#include "core/decision.h"
#include "resolve/full_path.h"
#include "resolve/search_path.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// Every call of env_lookup, through the link's --wrap. A value of more than
// 255 characters comes back in a heap block that the run holds until the
// process ends; here each input is a run, so its blocks are released when it
// ends, and no input leaves memory behind for the next.
extern "C" const wchar_t* __real__Z10env_lookupPKw(const wchar_t* name);
extern "C" const wchar_t* __wrap__Z10env_lookupPKw(const wchar_t* name);

namespace {

constexpr int most_held_values = 16;
wchar_t* held_values[most_held_values];
int held_value_count = 0;

void release_held_values()
{
    while (held_value_count > 0)
        free(held_values[--held_value_count]);
}

}  // namespace

const wchar_t* __wrap__Z10env_lookupPKw(const wchar_t* name)
{
    const wchar_t* value = __real__Z10env_lookupPKw(name);
    if (value != nullptr && units(value) > 255) {
        INVARIANT(held_value_count < most_held_values);
        held_values[held_value_count++] = const_cast<wchar_t*>(value);
    }
    return value;
}

namespace {

const wchar_t* const world_files[] = {
    L"C:\\bin\\python.exe", L"C:\\bin\\pip.COM", L"C:\\bin\\pypy3.10.EXE", L"C:\\bin\\tool",
    L"C:\\a;b\\python.exe", L"C:\\Tools dir\\node.exe", L"C:\\J\u00F6rg\\pip.bat",
    L"C:\\envs\\tool\\python.exe", L"C:\\envs\\tool\\Scripts\\pip.exe", L"C:\\envs\\tool\\Scripts\\sub\\t.exe",
    L"\\\\srv\\share\\node.exe",
    L"C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps\\python.exe",
    // The current directory and beside it: found only when PATH names them.
    L"C:\\here\\python.exe", L"C:\\here\\b\\python.exe", L"C:\\python.exe", L"C:\\here\\node.COM",
    nullptr,
};

const wchar_t usual_path[] = L"C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps;C:\\bin;\"C:\\Tools dir\"";
const wchar_t usual_pathext[] = L".COM;.EXE;.BAT";
const wchar_t usual_name[] = L"python.exe";
const wchar_t usual_script[] = L"C:\\envs\\tool\\Scripts\\tool-script.py";

bool is_full_form(const wchar_t* folder, size_t length)
{
    if (length >= 4 && folder[0] == L'\\' && folder[1] == L'\\' && (folder[2] == L'?' || folder[2] == L'.') &&
        folder[3] == L'\\')
        return true;  // taken as it stands
    for (size_t i = 0; i < length; ++i)
        if (folder[i] == L'/' || folder[i] == 0)
            return false;
    size_t at;
    if (length >= 3 && folder[1] == L':' && folder[2] == L'\\')
        at = 3;
    else if (length >= 3 && folder[0] == L'\\' && folder[1] == L'\\' && folder[2] != L'\\')
        at = 2;
    else
        return false;
    if (length == 3 && at == 3)
        return true;
    // A share's server and share names are the root, whatever they are.
    if (at == 2) {
        for (int part = 0; part < 2; ++part) {
            while (at < length && folder[at] != L'\\')
                ++at;
            if (at == length)
                return true;
            ++at;
        }
    }
    if (folder[length - 1] == L'\\')
        return false;
    // Every folder after the root: not empty, not "." or "..".
    for (size_t start = at; start <= length;) {
        size_t end = start;
        while (end < length && folder[end] != L'\\')
            ++end;
        size_t count = end - start;
        if (count == 0 || (count == 1 && folder[start] == L'.') ||
            (count == 2 && folder[start] == L'.' && folder[start + 1] == L'.'))
            return false;
        start = end + 1;
    }
    return true;
}

void check_full_form(const wchar_t* folder, size_t length)
{
    INVARIANT(length > 0 && length < program_path_capacity);
    INVARIANT(is_full_form(folder, length));
    wchar_t* again = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
    INVARIANT(normalize_path(again, length + 1, folder, length, nullptr) == length);
    INVARIANT(memcmp(again, folder, length * sizeof(wchar_t)) == 0);
    free(again);
}

// The next non-empty item of a ';' list, as the search reads PATHEXT.
const wchar_t* next_item(const wchar_t* item, size_t& length)
{
    while (*item == L';')
        ++item;
    length = 0;
    while (item[length] != 0 && item[length] != L';')
        ++length;
    return length > 0 ? item : nullptr;
}

bool same_ignoring_case(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length)
{
    return a_length == b_length && CompareStringOrdinal(a, static_cast<int>(a_length), b, static_cast<int>(b_length),
                                                        TRUE) == CSTR_EQUAL;
}

// How a search tries a name in each folder: as a console does, by PATHEXT
// (nullptr when it is unset), or as the system takes a program's name.
struct Rule {
    bool as_program;
    const wchar_t* pathext;
};

bool ends_in_any(const wchar_t* dot, const wchar_t* list)
{
    size_t length;
    for (const wchar_t* item = next_item(list, length); item != nullptr; item = next_item(item + length, length))
        if (same_ignoring_case(dot, units(dot), item, length))
            return true;
    return false;
}

// Calls tried(extension, length) for each name that the rule tries for
// file_name, in order, length 0 for the name as written, until one returns
// true; whether one did. As a console: the name as written when its
// extension is one of PATHEXT (or it has one and PATHEXT is unset or holds
// none), else the name with each of them. As a program: as written when it
// has an extension, then, unless that is one of a program's, with ".exe".
template <typename Tried>
bool any_tried(const wchar_t* file_name, const Rule& rule, Tried tried)
{
    const wchar_t* dot = nullptr;
    for (const wchar_t* c = file_name; *c != 0; ++c)
        if (*c == L'.')
            dot = c;
    if (rule.as_program) {
        if (dot != nullptr && tried(L"", 0))
            return true;
        return !(dot != nullptr && ends_in_any(dot, L".exe;.com;.bat;.cmd")) && tried(L".exe", 4);
    }
    size_t length;
    bool any = rule.pathext != nullptr && next_item(rule.pathext, length) != nullptr;
    if (dot != nullptr && (!any || ends_in_any(dot, rule.pathext)))
        return tried(L"", 0);
    for (const wchar_t* item = any ? next_item(rule.pathext, length) : nullptr; item != nullptr;
         item = next_item(item + length, length)) {
        bool extension = true;
        for (size_t i = 0; i < length; ++i)
            extension = extension && item[i] != L'\\' && item[i] != L'/' && item[i] != L':';
        if (extension && tried(item, length))
            return true;
    }
    return false;
}

// Whether folder holds a program that the rule of the search tries for name.
bool folder_holds(const wchar_t* folder, const wchar_t* name, const Rule& rule)
{
    size_t name_length = units(name);
    size_t folder_length = units(folder);
    wchar_t candidate[2 * program_path_capacity];
    if (folder_length + name_length + 2 >= program_path_capacity)
        return false;
    memcpy(candidate, folder, folder_length * sizeof(wchar_t));
    size_t at = folder_length;
    if (folder[folder_length - 1] != L'\\')
        candidate[at++] = L'\\';
    memcpy(candidate + at, name, name_length * sizeof(wchar_t));
    at += name_length;
    return any_tried(name, rule, [&](const wchar_t* extension, size_t length) {
        if (at + length >= program_path_capacity)
            return false;
        memcpy(candidate + at, extension, length * sizeof(wchar_t));
        candidate[at + length] = 0;
        FakeFileKind kind;
        return fake_find_file(candidate, &kind) && kind != fake_directory;
    });
}

// The folder part of a found path, through its last '\'.
size_t folder_length_of(const wchar_t* path)
{
    size_t last = 0;
    for (size_t i = 0; path[i] != 0; ++i)
        if (path[i] == L'\\')
            last = i;
    return last;
}

bool has_separator(const wchar_t* text)
{
    for (; *text != 0; ++text)
        if (*text == L'\\' || *text == L'/')
            return true;
    return false;
}

void check_found(const wchar_t* name, const wchar_t* found, const Rule& rule, const wchar_t* list,
                 const wchar_t* skipped, const RunContext& context)
{
    size_t found_length = units(found);
    FakeFileKind kind;
    INVARIANT(found_length > 0 && fake_find_file(found, &kind) && kind != fake_directory);
    size_t folder_length = folder_length_of(found);
    const wchar_t* file_name = name;
    for (const wchar_t* c = name; *c != 0; ++c)
        if (*c == L'\\' || *c == L'/' || (*c == L':' && c == name + 1))
            file_name = c + 1;
    // The file is the name's last component as the rule tries it.
    const wchar_t* found_name = found + folder_length + 1;
    size_t file_name_length = units(file_name);
    INVARIANT(any_tried(file_name, rule, [&](const wchar_t* extension, size_t length) {
        return units(found_name) == file_name_length + length &&
               memcmp(found_name, file_name, file_name_length * sizeof(wchar_t)) == 0 &&
               memcmp(found_name + file_name_length, extension, length * sizeof(wchar_t)) == 0;
    }));
    if (has_separator(name) || (name[0] != 0 && name[1] == L':')) {
        bool relative = !(name[0] == L'\\' || name[0] == L'/' || name[1] == L':');
        if (relative) {
            // In that folder below the script's folder.
            wchar_t expected[program_path_capacity];
            size_t expected_length = normalize_path(expected, program_path_capacity, name,
                                                    static_cast<size_t>(file_name - name), context.script_folder);
            if (expected_length == 3)
                --expected_length;  // a drive's root, "C:\\"
            INVARIANT(expected_length == folder_length && memcmp(expected, found, folder_length * sizeof(wchar_t)) == 0);
        }
        return;
    }
    // A bare name: in a folder of the list, none before it holds it.
    bool in_list = false;
    for (const wchar_t* folder = list; *folder != 0 && !in_list; folder += units(folder) + 1) {
        size_t length = units(folder);
        if (skipped != nullptr && same_ignoring_case(folder, length, skipped, units(skipped)))
            continue;
        bool root = length == 3 && folder[2] == L'\\';
        if ((root ? length - 1 : length) == folder_length && memcmp(folder, found, folder_length * sizeof(wchar_t)) == 0) {
            in_list = true;
            break;
        }
        INVARIANT(!folder_holds(folder, name, rule));
    }
    INVARIANT(in_list);
    INVARIANT(skipped == nullptr || !same_ignoring_case(found, folder_length, skipped, units(skipped)));
}

// Nothing found for a bare name: no folder of the list holds it.
void check_not_found(const wchar_t* name, const Rule& rule, const wchar_t* list, const wchar_t* skipped)
{
    if (has_separator(name) || name[0] == 0 || name[1] == L':')
        return;
    for (const wchar_t* folder = list; *folder != 0; folder += units(folder) + 1)
        if (skipped == nullptr || !same_ignoring_case(folder, units(folder), skipped, units(skipped)))
            INVARIANT(!folder_holds(folder, name, rule));
}

// The input's parts, decoded, in one heap block the caller frees.
wchar_t* decode(const uint8_t* data, size_t size, const wchar_t* parts[5])
{
    int needed = size == 0 ? 0
                           : MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(data), static_cast<int>(size),
                                                 nullptr, 0);
    wchar_t* text = static_cast<wchar_t*>(calloc(static_cast<size_t>(needed) + 1, sizeof(wchar_t)));
    if (needed > 0)
        MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(data), static_cast<int>(size), text, needed);
    int segments = needed > 0 ? 1 : 0;
    for (int i = 0; i < needed; ++i)
        segments += text[i] == 0 ? 1 : 0;
    const wchar_t* usual[5] = {usual_path, usual_pathext, usual_name, L"C:\\here", usual_script};
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        parts[i] = i < segments ? text + at : usual[i];
        // The system never gives a current directory or a module path with a double quote.
        for (size_t k = at; i >= 3 && i < segments && text[k] != 0; ++k)
            if (text[k] == L'"')
                text[k] = L'_';
        if (i < segments)
            at += units(text + at) + 1;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fake_launcher_reset();
    fake_system_reset();
    const wchar_t* parts[5];
    wchar_t* text = decode(data, size, parts);
    const wchar_t* path = parts[0];
    const wchar_t* pathext = parts[1];
    const wchar_t* name = parts[2];
    const wchar_t* current_directory = parts[3];
    const wchar_t* script = parts[4];

    for (const wchar_t* const* file = world_files; *file != nullptr; ++file)
        fake_add_file(*file, fake_exe_64);
    fake_add_file(L"C:\\bin\\dir.exe", fake_directory);
    fake_set_env(L"PATH", path);
    if (pathext[0] != 0)
        fake_set_env(L"PATHEXT", pathext);
    fake_set_current_directory(current_directory);
    // The script beside the launcher, as the run settles both: the path cut
    // to what a path holds, the folder through its last '\'.
    static wchar_t script_path[path_capacity];
    static wchar_t script_folder[path_capacity];
    copy_text_cut(script_path, path_capacity, script);
    size_t script_folder_length = find_char(script_path, L'\\') != nullptr ? folder_length_of(script_path) + 1 : 0;
    memcpy(script_folder, script_path, script_folder_length * sizeof(wchar_t));
    script_folder[script_folder_length] = 0;

    // The list as the search builds it, in a block of exactly its size.
    // The search reads a current directory of at most 259 characters.
    const wchar_t* searched_directory = units(current_directory) < path_capacity ? current_directory : L"";
    SearchFolders folders = {script_path, L"C:\\Windows\\system32", L"C:\\Windows", path, searched_directory};
    size_t length = compose_search_list(nullptr, 0, folders);
    wchar_t* list = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
    INVARIANT(compose_search_list(list, length + 1, folders) == length);
    size_t walked = 0;
    for (const wchar_t* folder = list; *folder != 0; folder += units(folder) + 1) {
        check_full_form(folder, units(folder));
        walked += units(folder) + 1;
    }
    INVARIANT(walked == length);
    for (size_t i = 0; i < length; ++i)
        INVARIANT(list[i] != L'"');

    // PATH as one path below the current directory.
    size_t path_length = units(path);
    size_t room = path_length + units(searched_directory) + 2;
    wchar_t* full_form = static_cast<wchar_t*>(malloc(room * sizeof(wchar_t)));
    size_t full_length = normalize_path(full_form, room, path, path_length, searched_directory);
    if (full_length > 0 && full_length < program_path_capacity) {
        check_full_form(full_form, full_length);
        INVARIANT(normalize_path(full_form, full_length, path, path_length, searched_directory) == 0);
        INVARIANT(full_form[0] == 0);
    }
    free(full_form);

    // The run's list and extensions, read by the launcher from the fakes.
    const wchar_t* extensions = pathext[0] != 0 ? pathext : nullptr;
    const wchar_t* run_folders = read_search_folders(script_path);
    INVARIANT(memcmp(run_folders, list, (length + 1) * sizeof(wchar_t)) == 0);
    const wchar_t* run_extensions = read_search_extensions();
    INVARIANT(extensions == nullptr ? run_extensions == nullptr
                                    : run_extensions != nullptr && units(run_extensions) == units(extensions) &&
                                          memcmp(run_extensions, extensions, units(extensions) * sizeof(wchar_t)) == 0);
    RunContext context = {script_path, script_path, script_folder, L"", L"", L"", L"", L"", run_folders, run_extensions};

    // The searches. A result is empty when nothing was found.
    const Rule console = {false, extensions};
    const Rule program = {true, nullptr};
    static wchar_t found[program_path_capacity];
    found[0] = L'?';
    if (find_program(name, search_as_console, nullptr, context, found))
        check_found(name, found, console, list, nullptr, context);
    else
        INVARIANT(found[0] == 0);
    if (found[0] == 0)
        check_not_found(name, console, list, nullptr);

    // Leaving out the list's first folder.
    if (list[0] != 0) {
        const wchar_t* skipped = list;
        if (find_program(name, search_as_console, skipped, context, found))
            check_found(name, found, console, list, skipped, context);
        else
            check_not_found(name, console, list, skipped);
    }

    found[0] = L'?';
    if (find_program(name, search_as_program, nullptr, context, found))
        check_found(name, found, program, list, nullptr, context);
    else
        INVARIANT(found[0] == 0);
    if (found[0] == 0)
        check_not_found(name, program, list, nullptr);

    free(const_cast<wchar_t*>(run_folders));
    free(const_cast<wchar_t*>(run_extensions));
    free(list);
    free(text);
    release_held_values();
    fake_launcher_reset();
    fake_system_reset();
    return 0;
}
