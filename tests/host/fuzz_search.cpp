// SPDX-License-Identifier: MIT
// Fuzz target: the search folders and the one search for a program.
//
// The input is UTF-8 text of up to five parts separated by NUL bytes: PATH,
// PATHEXT, the name searched for, the current directory and the wrapped
// script's path (a part left out keeps a usual value). The fake file system
// holds programs in folders with blanks, ';' and non-ASCII letters, in the
// current directory and in the Store's alias folder. What must hold:
//   - the list is the same length in both passes, fits a block of exactly
//     that size, and holds only full paths in their full form, without
//     quotes: each a drive's root or share followed by folders, no '/', no empty,
//     "." or ".." folder, no final '\' but a drive's root, shorter than a
//     found path's buffer, and normalize_path gives it back unchanged;
//   - normalize_path of PATH as a whole (below the current directory) obeys
//     the same, and a block one unit short of its result gives none;
//   - a found program is a file of the fake file system, not a folder; for
//     a bare name it lies in a folder of the list, as the name (when its
//     extension is one of PATHEXT) or the name and an extension of PATHEXT,
//     and no folder before it holds such a file; for a relative name it lies
//     in that folder below the script's folder; a program in the current
//     directory is found only through a folder of the list;
//   - a bare name not found is in no folder of the list;
//   - the search that leaves out a folder never finds a program in it, in
//     any spelling.

#include "host_text.h"
#include "fakes.h"

#include "core/launcher_main.h"
#include "resolve/search_path.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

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
    INVARIANT(length > 0 && length < command_text_capacity);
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

// Whether folder holds a program that the rule of the search tries for name.
bool folder_holds(const wchar_t* folder, const wchar_t* name, const wchar_t* pathext)
{
    size_t name_length = units(name);
    const wchar_t* dot = nullptr;
    for (const wchar_t* c = name; *c != 0; ++c)
        if (*c == L'.')
            dot = c;
    size_t length;
    bool any = pathext != nullptr && next_item(pathext, length) != nullptr;
    bool listed = false;
    for (const wchar_t* item = any ? next_item(pathext, length) : nullptr; dot != nullptr && item != nullptr;
         item = next_item(item + length, length))
        listed = listed || same_ignoring_case(dot, units(dot), item, length);
    size_t folder_length = units(folder);
    wchar_t candidate[2 * command_text_capacity];
    if (folder_length + name_length + 2 >= command_text_capacity)
        return false;
    memcpy(candidate, folder, folder_length * sizeof(wchar_t));
    size_t at = folder_length;
    if (folder[folder_length - 1] != L'\\')
        candidate[at++] = L'\\';
    memcpy(candidate + at, name, name_length * sizeof(wchar_t));
    at += name_length;
    FakeFileKind kind;
    if (dot != nullptr && (listed || !any)) {
        candidate[at] = 0;
        return fake_find_file(candidate, &kind) && kind != fake_directory;
    }
    for (const wchar_t* item = any ? next_item(pathext, length) : nullptr; item != nullptr;
         item = next_item(item + length, length)) {
        if (at + length >= command_text_capacity)
            continue;
        memcpy(candidate + at, item, length * sizeof(wchar_t));
        candidate[at + length] = 0;
        if (fake_find_file(candidate, &kind) && kind != fake_directory)
            return true;
    }
    return false;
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

void check_found(const wchar_t* name, const wchar_t* found, const wchar_t* pathext, const wchar_t* list,
                 const wchar_t* skipped)
{
    size_t found_length = units(found);
    FakeFileKind kind;
    INVARIANT(found_length > 0 && fake_find_file(found, &kind) && kind != fake_directory);
    size_t folder_length = folder_length_of(found);
    size_t name_length = units(name);
    if (has_separator(name) || (name[0] != 0 && name[1] == L':')) {
        const wchar_t* file_name = name;
        for (const wchar_t* c = name; *c != 0; ++c)
            if (*c == L'\\' || *c == L'/' || (*c == L':' && c == name + 1))
                file_name = c + 1;
        bool relative = !(name[0] == L'\\' || name[0] == L'/' || name[1] == L':');
        if (relative) {
            // In that folder below the script's folder.
            wchar_t base[path_capacity];
            size_t base_length = folder_length_of(wrapped_script_path) + 1;
            memcpy(base, wrapped_script_path, base_length * sizeof(wchar_t));
            base[base_length] = 0;
            wchar_t expected[command_text_capacity];
            size_t expected_length = normalize_path(expected, command_text_capacity, name,
                                                    static_cast<size_t>(file_name - name), base);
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
        INVARIANT(!folder_holds(folder, name, pathext));
    }
    INVARIANT(in_list);
    INVARIANT(skipped == nullptr || !same_ignoring_case(found, folder_length, skipped, units(skipped)));
    // The name itself follows the folder's '\'.
    const wchar_t* file_name = found + folder_length + 1;
    INVARIANT(units(file_name) >= name_length && memcmp(file_name, name, name_length * sizeof(wchar_t)) == 0);
}

// Nothing found for a bare name: no folder of the list holds it.
void check_not_found(const wchar_t* name, const wchar_t* pathext, const wchar_t* list, const wchar_t* skipped)
{
    if (has_separator(name) || name[0] == 0 || name[1] == L':')
        return;
    for (const wchar_t* folder = list; *folder != 0; folder += units(folder) + 1)
        if (skipped == nullptr || !same_ignoring_case(folder, units(folder), skipped, units(skipped)))
            INVARIANT(!folder_holds(folder, name, pathext));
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
    copy_text_cut(wrapped_script_path, path_capacity, script);

    // The list as the search builds it, in a block of exactly its size.
    // The search reads a current directory of at most 259 characters.
    const wchar_t* searched_directory = units(current_directory) < path_capacity ? current_directory : L"";
    SearchFolders folders = {wrapped_script_path, L"C:\\Windows\\system32", L"C:\\Windows", path, searched_directory};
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
    if (full_length > 0 && full_length < command_text_capacity) {
        check_full_form(full_form, full_length);
        INVARIANT(normalize_path(full_form, full_length, path, path_length, searched_directory) == 0);
        INVARIANT(full_form[0] == 0);
    }
    free(full_form);

    // The searches: the same list, built by the search itself from the fakes.
    const CommandEntry* found = search_executable(name);
    if (search_list == nullptr)
        search_program(L"python");  // a name with a folder part needs no list
    INVARIANT(search_list != nullptr && memcmp(search_list, list, (length + 1) * sizeof(wchar_t)) == 0);
    const wchar_t* extensions = pathext[0] != 0 ? pathext : nullptr;
    if (found != nullptr)
        check_found(name, found->command, extensions, list, nullptr);
    else
        INVARIANT(path_command.command[0] == 0);
    if (found == nullptr)
        check_not_found(name, extensions, list, nullptr);

    // Leaving out the list's first folder.
    if (list[0] != 0) {
        const wchar_t* skipped = list;
        found = search_executable_skipping(name, skipped);
        if (found != nullptr)
            check_found(name, found->command, extensions, list, skipped);
        else
            check_not_found(name, extensions, list, skipped);
    }

    const wchar_t* program = search_program(name);
    if (program != nullptr)
        check_found(name, program, L".exe", list, nullptr);
    else
        check_not_found(name, L".exe", list, nullptr);

    free(list);
    free(text);
    fake_launcher_reset();
    fake_system_reset();
    return 0;
}
