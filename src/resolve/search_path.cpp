// SPDX-License-Identifier: MIT
// The search folders (the launcher's own, the system's, then PATH, each in
// its full form, never the current directory unless PATH names it) and the
// search along them, folder by folder (README, "Shebang lines").

#include "resolve/search_path.h"

#include "core/decision.h"
#include "core/environment.h"
#include "resolve/full_path.h"

#include <stdlib.h>

// ---- composing the list

namespace {

// A list being written: every unit counts, only those within capacity land.
struct ListWriter {
    wchar_t* list;
    size_t capacity;
    size_t length;
};

void add_units(ListWriter& writer, const wchar_t* text, size_t count)
{
    for (size_t i = 0; i < count; ++i, ++writer.length)
        if (writer.length < writer.capacity)
            writer.list[writer.length] = text[i];
}

// One folder in its full form, with its terminator; one that has none or
// is too long to hold a found path is left out.
void add_folder(ListWriter& writer, const wchar_t* folder, size_t count, const wchar_t* base)
{
    wchar_t full_form[program_path_capacity];
    size_t length = count > 0 ? normalize_path(full_form, program_path_capacity, folder, count, base) : 0;
    if (length != 0)
        add_units(writer, full_form, length + 1);
}

// Each entry of PATH: it ends at a ';' outside double quotes, which it loses;
// an empty or blank one names no folder, and one too long for a found path
// is left out.
void add_path_entries(ListWriter& writer, const wchar_t* path_variable, const wchar_t* current_directory)
{
    wchar_t folder[program_path_capacity];
    for (const wchar_t* entry = path_variable; entry != nullptr && *entry != L'\0';) {
        size_t length = 0;
        bool quoted = false;
        bool blank = true;
        const wchar_t* end = entry;
        for (; *end != L'\0' && (quoted || *end != L';'); ++end) {
            if (*end == L'"') {
                quoted = !quoted;
                continue;
            }
            blank = blank && is_white_space(*end);
            // One unit more than fits marks the entry as too long.
            if (length < program_path_capacity)
                folder[length++] = *end;
        }
        if (!blank && length < program_path_capacity)
            add_folder(writer, folder, length, current_directory);
        entry = *end == L'\0' ? end : end + 1;
    }
}

}  // namespace

size_t compose_search_list(wchar_t* list, size_t capacity, const SearchFolders& folders)
{
    ListWriter writer = {list, capacity, 0};
    // A folder's text, as joined or unquoted here.
    wchar_t folder[program_path_capacity];

    const wchar_t* launcher_path = folders.launcher_path != nullptr ? folders.launcher_path : L"";
    const wchar_t* last_separator = find_last_char(launcher_path, L'\\');
    // Through the '\', so that a launcher in a drive's root gives "C:\", not
    // "C:", which would stand for the current directory of drive C.
    if (last_separator != nullptr)
        add_folder(writer, launcher_path, static_cast<size_t>(last_separator - launcher_path) + 1, nullptr);

    add_folder(writer, folders.system_folder, folders.system_folder != nullptr ? text_length(folders.system_folder) : 0, nullptr);
    const wchar_t* windows_folder = folders.windows_folder != nullptr ? folders.windows_folder : L"";
    if (windows_folder[0] != L'\0' && copy_text(folder, program_path_capacity, windows_folder) &&
        append_text(folder, program_path_capacity, L"\\System"))
        add_folder(writer, folder, text_length(folder), nullptr);
    add_folder(writer, windows_folder, text_length(windows_folder), nullptr);

    add_path_entries(writer, folders.path_variable, folders.current_directory);

    // The empty folder that ends the list.
    if (writer.length < capacity)
        list[writer.length] = L'\0';
    else if (capacity != 0)
        list[0] = L'\0';
    return writer.length;
}

namespace {

// ---- the candidates in one folder

// The extension of a file name, from its last '.', or nullptr.
const wchar_t* extension_of(const wchar_t* file_name)
{
    return find_last_char(file_name, L'.');
}

// The next non-empty item of a ';'-separated list at or after item, and its
// length; nullptr when there is none.
const wchar_t* next_item(const wchar_t* item, size_t& length)
{
    while (*item == L';')
        ++item;
    if (*item == L'\0')
        return nullptr;
    length = 0;
    while (item[length] != L'\0' && item[length] != L';')
        ++length;
    return item;
}

bool is_listed(const wchar_t* extension, const wchar_t* extensions)
{
    size_t extension_length = text_length(extension);
    size_t length;
    for (const wchar_t* item = next_item(extensions, length); item != nullptr; item = next_item(item + length, length))
        if (same_file_name(extension, extension_length, item, length))
            return true;
    return false;
}

// folder, then a '\' unless the folder ends in one (or in a drive's ':'),
// then the name, into result; its length, or 0 when that does not fit a
// command.
size_t put_folder_and_name(wchar_t* result, const wchar_t* folder, size_t folder_length, const wchar_t* name,
                           size_t name_length)
{
    bool separator = folder_length > 0 && !is_path_separator(folder[folder_length - 1]) && folder[folder_length - 1] != L':';
    size_t length = folder_length + (separator ? 1 : 0) + name_length;
    if (length >= program_path_capacity)
        return 0;
    wchar_t* at = put_units(result, folder, folder_length);
    if (separator)
        at = put_units(at, L"\\", 1);
    put_units(at, name, name_length);
    return length;
}

// The extension after the folder and name at the start of result; true when
// that names an existing file that is not a folder.
bool is_program(wchar_t* result, size_t stem_length, const wchar_t* extension, size_t extension_length)
{
    if (stem_length + extension_length >= program_path_capacity)
        return false;
    put_units(result + stem_length, extension, extension_length);
    DWORD attributes = GetFileAttributesW(result);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Which names are tried in each folder, and in what order.
struct Candidates {
    bool as_written;
    const wchar_t* extensions;  // each added in turn after the name as written; nullptr: none
};

bool find_in_folders(const wchar_t* folders, const wchar_t* name, const Candidates& candidates,
                     const wchar_t* skipped_folder, wchar_t* result)
{
    size_t name_length = text_length(name);
    size_t skipped_length = skipped_folder != nullptr ? text_length(skipped_folder) : 0;
    size_t length;
    for (const wchar_t* folder = folders; *folder != L'\0'; folder += text_length(folder) + 1) {
        size_t folder_length = text_length(folder);
        if (skipped_folder != nullptr && same_file_name(folder, folder_length, skipped_folder, skipped_length))
            continue;
        size_t stem_length = put_folder_and_name(result, folder, folder_length, name, name_length);
        if (stem_length == 0)
            continue;
        if (candidates.as_written && is_program(result, stem_length, L"", 0))
            return true;
        // An item of PATHEXT that is not bare is no extension: added to a
        // name, it would name a file in another folder, or a stream.
        for (const wchar_t* item = candidates.extensions != nullptr ? next_item(candidates.extensions, length) : nullptr;
             item != nullptr; item = next_item(item + length, length))
            if (is_bare(item, length) && is_program(result, stem_length, item, length))
                return true;
    }
    return false;
}

// A console's rule (PATHEXT) or the system's rule for a program it is given.
Candidates candidates_for(const wchar_t* file_name, ProgramSearch search, const wchar_t* pathext)
{
    const wchar_t* extension = extension_of(file_name);
    if (search == search_as_program) {
        bool runs_as_written = extension != nullptr && is_listed(extension, L".exe;.com;.bat;.cmd");
        return {extension != nullptr, runs_as_written ? nullptr : L".exe"};
    }
    size_t length;
    bool has_extensions = pathext != nullptr && next_item(pathext, length) != nullptr;
    bool as_written = extension != nullptr && (!has_extensions || is_listed(extension, pathext));
    return {as_written, as_written || !has_extensions ? nullptr : pathext};
}

// A name with a folder part, file_name its last component: looked for in
// that folder alone. Its own routine, so that the block for the folder is
// not on the stack of every search of a bare name.
bool find_in_named_folder(const wchar_t* name, const wchar_t* file_name, const Candidates& candidates,
                          const wchar_t* script_folder, wchar_t* result)
{
    // The one folder, and the empty one that ends the list.
    wchar_t folder[program_path_capacity + 1];
    size_t folder_length = static_cast<size_t>(file_name - name);
    bool full = (is_drive_letter(name[0]) && name[1] == L':' && is_path_separator(name[2])) ||
                (is_path_separator(name[0]) && is_path_separator(name[1]));
    bool as_written = !full && (is_path_separator(name[0]) || name[1] == L':');
    if (as_written) {
        // A leading '\', or a drive with no '\' after it: as the system reads it.
        if (folder_length >= program_path_capacity)
            folder_length = 0;
        copy_text_cut(folder, folder_length + 1, name);
    } else {
        folder_length =
            normalize_path(folder, program_path_capacity, name, folder_length, full ? nullptr : script_folder);
    }
    folder[folder_length + 1] = L'\0';
    return folder_length != 0 && find_in_folders(folder, file_name, candidates, nullptr, result);
}

// A system folder of at most 259 characters, or empty.
void read_folder(wchar_t* folder, UINT(WINAPI* read)(LPWSTR, UINT))
{
    UINT length = read(folder, path_capacity);
    if (length == 0 || length >= path_capacity)
        folder[0] = L'\0';
}

}  // namespace

const wchar_t* read_search_folders(const wchar_t* launcher_path)
{
    wchar_t system_folder[path_capacity];
    wchar_t windows_folder[path_capacity];
    wchar_t current_directory[path_capacity];
    read_folder(system_folder, GetSystemDirectoryW);
    read_folder(windows_folder, GetWindowsDirectoryW);
    DWORD current_length = GetCurrentDirectoryW(path_capacity, current_directory);
    if (current_length == 0 || current_length >= path_capacity)
        current_directory[0] = L'\0';
    SearchFolders folders = {launcher_path, system_folder, windows_folder, env_lookup(L"PATH"), current_directory};
    size_t capacity = compose_search_list(nullptr, 0, folders) + 1;
    wchar_t* list = static_cast<wchar_t*>(malloc(capacity * sizeof(wchar_t)));
    if (list == nullptr)
        return L"";
    compose_search_list(list, capacity, folders);
    return list;
}

const wchar_t* read_search_extensions()
{
    const wchar_t* pathext = env_lookup(L"PATHEXT");
    if (pathext == nullptr)
        return nullptr;
    size_t length = text_length(pathext);
    wchar_t* copy = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
    if (copy != nullptr)
        put_units(copy, pathext, length);
    return copy;
}

bool find_program(const wchar_t* name, ProgramSearch search, const wchar_t* skipped_folder,
                  const RunContext& context, wchar_t* result)
{
    const wchar_t* file_name = name;
    for (const wchar_t* c = name; *c != L'\0'; ++c)
        if (is_path_separator(*c) || (*c == L':' && c == name + 1))
            file_name = c + 1;

    bool found = false;
    if (*file_name != L'\0') {
        Candidates candidates = candidates_for(file_name, search, context.search_extensions);
        found = file_name == name
                    ? find_in_folders(context.search_folders, name, candidates, skipped_folder, result)
                    : find_in_named_folder(name, file_name, candidates, context.script_folder, result);
    }
    if (!found)
        result[0] = L'\0';
    return found;
}
