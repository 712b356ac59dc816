// SPDX-License-Identifier: MIT
// The search for a program along the launcher's search folders, as a console
// searches for a command typed at it.
//
// The folders are, in this order: the launcher's own folder, the system
// folder, the 16-bit system folder ("System" in the Windows folder), the
// Windows folder, then each entry of PATH. The list is made once per run,
// of whatever length PATH has: PATH is read once; an entry ends at a ';'
// outside double quotes and loses its quotes, so "C:\Tools dir" and
// "C:\a;b" are one folder each; empty and blank entries name no folder and
// are left out, and so is one too long to hold a found path. Each folder is
// kept in its full form (normalize_path), NUL-terminated, one after the
// other, so a ';' in a folder's name, the launcher's own included, never
// splits it into a relative folder. The current directory is not among them
// unless a PATH entry names it ("." or its full path), so that a program
// lying in whatever folder the user stands in is never run by accident; a
// relative entry lies below it.
//
// The search goes folder by folder. In each folder it tries the name as
// written when its extension is one of PATHEXT, else the name with each
// extension of PATHEXT in order, never the bare name: so a pip.bat early on
// PATH comes before a pip.exe further on, and "pypy3.10" is found as
// pypy3.10.exe. Without PATHEXT only a name with an extension is found, as
// written. A name with a folder part is looked for in that folder alone: a
// relative one (".\python.exe", "..\python.exe", "sub\tool.exe") below the
// script's folder, never below the current directory. What is found is an
// existing file, not a folder; a full path of 1024 characters or more does
// not fit the result and counts as not found.
//
// A program that a command line run as written names bare or by a relative
// path is looked for the same way, with ".exe" as the only extension, as
// the system would add it.

#include "resolve/search_path.h"

#include "core/launcher_main.h"

#include <stdlib.h>

CommandEntry path_command;
wchar_t* search_list;
wchar_t* search_extensions;
bool search_extensions_read;

namespace {

// The full path of the last search_program.
wchar_t program_path[command_text_capacity];

constexpr bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

constexpr bool is_drive_letter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

size_t length_or_zero(const wchar_t* text)
{
    return text != nullptr ? text_length(text) : 0;
}

// ---- the full form of a path

// A path being written: every unit that does not fit clears fits.
struct PathWriter {
    wchar_t* text;
    size_t capacity;
    size_t length;
    size_t root;  // the units of the root, which ".." never takes away
    bool fits;
};

void put(PathWriter& writer, wchar_t c)
{
    if (writer.length + 1 < writer.capacity)
        writer.text[writer.length++] = c;
    else
        writer.fits = false;
}

size_t component_end(const wchar_t* path, size_t at, size_t length)
{
    while (at < length && !is_separator(path[at]))
        ++at;
    return at;
}

// Writes the root of a full path ("X:\" or "\\server\share") and sets at to
// where its folders begin; false, with nothing written, for any other path.
bool put_root(PathWriter& writer, const wchar_t* path, size_t length, size_t& at)
{
    if (length >= 3 && is_drive_letter(path[0]) && path[1] == L':' && is_separator(path[2])) {
        put(writer, path[0]);
        put(writer, L':');
        put(writer, L'\\');
        at = 3;
    } else if (length >= 3 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2])) {
        put(writer, L'\\');
        put(writer, L'\\');
        at = 2;
        for (int part = 0; part < 2 && at < length; ++part) {
            if (part == 1)
                put(writer, L'\\');
            size_t end = component_end(path, at, length);
            for (; at < end; ++at)
                put(writer, path[at]);
            while (at < length && is_separator(path[at]))
                ++at;
        }
    } else {
        return false;
    }
    writer.root = writer.length;
    return true;
}

// Writes the folders of path from at onwards behind what is written.
void put_components(PathWriter& writer, const wchar_t* path, size_t at, size_t length)
{
    while (at < length) {
        if (is_separator(path[at])) {
            ++at;
            continue;
        }
        size_t end = component_end(path, at, length);
        size_t count = end - at;
        if (count == 2 && path[at] == L'.' && path[at + 1] == L'.') {
            size_t cut = writer.length;
            while (cut > writer.root && writer.text[cut - 1] != L'\\')
                --cut;
            writer.length = cut > writer.root ? cut - 1 : writer.root;
        } else if (count != 1 || path[at] != L'.') {
            if (writer.length > 0 && writer.text[writer.length - 1] != L'\\')
                put(writer, L'\\');
            for (size_t i = at; i < end; ++i)
                put(writer, path[i]);
        }
        at = end;
    }
}

}  // namespace

size_t normalize_path(wchar_t* destination, size_t capacity, const wchar_t* path, size_t length, const wchar_t* base)
{
    if (capacity == 0)
        return 0;
    PathWriter writer = {destination, capacity, 0, 0, true};
    size_t at = 0;
    bool verbatim = length >= 4 && path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.') &&
                    path[3] == L'\\';
    if (verbatim) {
        for (size_t i = 0; i < length; ++i)
            put(writer, path[i]);
    } else if (length > 0 && !put_root(writer, path, length, at)) {
        bool drive_relative = length >= 2 && is_drive_letter(path[0]) && path[1] == L':';
        size_t base_length = length_or_zero(base);
        size_t base_at = 0;
        if (base_length == 0 || !put_root(writer, base, base_length, base_at) ||
            (drive_relative && fold_ascii_case(base[0]) != fold_ascii_case(path[0]))) {
            destination[0] = L'\0';
            return 0;
        }
        // A leading '\' stands for the root of base alone.
        if (!is_separator(path[0]))
            put_components(writer, base, base_at, base_length);
        at = drive_relative ? 2 : 0;
    }
    if (!verbatim)
        put_components(writer, path, at, length);
    if (!writer.fits || writer.length == 0) {
        destination[0] = L'\0';
        return 0;
    }
    destination[writer.length] = L'\0';
    return writer.length;
}

bool same_file_name(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length)
{
    return a_length == b_length &&
           CompareStringOrdinal(a, static_cast<int>(a_length), b, static_cast<int>(b_length), TRUE) == CSTR_EQUAL;
}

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
    wchar_t full_form[command_text_capacity];
    size_t length = count > 0 ? normalize_path(full_form, command_text_capacity, folder, count, base) : 0;
    if (length != 0)
        add_units(writer, full_form, length + 1);
}

}  // namespace

size_t compose_search_list(wchar_t* list, size_t capacity, const SearchFolders& folders)
{
    ListWriter writer = {list, capacity, 0};
    // A folder's text, as joined or unquoted here.
    wchar_t folder[command_text_capacity];

    const wchar_t* launcher_path = folders.launcher_path != nullptr ? folders.launcher_path : L"";
    const wchar_t* last_separator = find_last_char(launcher_path, L'\\');
    // Through the '\', so that a launcher in a drive's root gives "C:\", not
    // "C:", which would stand for the current directory of drive C.
    if (last_separator != nullptr)
        add_folder(writer, launcher_path, static_cast<size_t>(last_separator - launcher_path) + 1, nullptr);

    add_folder(writer, folders.system_folder, length_or_zero(folders.system_folder), nullptr);
    const wchar_t* windows_folder = folders.windows_folder != nullptr ? folders.windows_folder : L"";
    if (windows_folder[0] != L'\0' && copy_text(folder, command_text_capacity, windows_folder) &&
        append_text(folder, command_text_capacity, L"\\System"))
        add_folder(writer, folder, text_length(folder), nullptr);
    add_folder(writer, windows_folder, text_length(windows_folder), nullptr);

    for (const wchar_t* entry = folders.path_variable; entry != nullptr && *entry != L'\0';) {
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
            if (length < command_text_capacity)
                folder[length++] = *end;
        }
        if (!blank && length < command_text_capacity)
            add_folder(writer, folder, length, folders.current_directory);
        entry = *end == L'\0' ? end : end + 1;
    }

    // The empty folder that ends the list.
    if (writer.length < capacity)
        list[writer.length] = L'\0';
    else if (capacity != 0)
        list[0] = L'\0';
    return writer.length;
}

namespace {

// A system folder of at most 259 characters, or empty.
void read_folder(wchar_t* folder, UINT(WINAPI* read)(LPWSTR, UINT))
{
    UINT length = read(folder, path_capacity);
    if (length == 0 || length >= path_capacity)
        folder[0] = L'\0';
}

// The list, built on the first call; empty when there is no memory for it,
// which then finds nothing rather than fall back on the system's order.
const wchar_t* search_folders()
{
    if (search_list != nullptr)
        return search_list;
    static wchar_t system_folder[path_capacity];
    static wchar_t windows_folder[path_capacity];
    static wchar_t current_directory[path_capacity];
    read_folder(system_folder, GetSystemDirectoryW);
    read_folder(windows_folder, GetWindowsDirectoryW);
    DWORD current_length = GetCurrentDirectoryW(path_capacity, current_directory);
    if (current_length == 0 || current_length >= path_capacity)
        current_directory[0] = L'\0';
    wchar_t* path_variable = nullptr;
    env_dup(L"PATH", &path_variable);

    SearchFolders folders = {wrapped_script_path, system_folder, windows_folder, path_variable, current_directory};
    size_t capacity = compose_search_list(nullptr, 0, folders) + 1;
    search_list = static_cast<wchar_t*>(malloc(capacity * sizeof(wchar_t)));
    if (search_list != nullptr)
        compose_search_list(search_list, capacity, folders);
    free(path_variable);
    return search_list != nullptr ? search_list : L"";
}

// The folder of the wrapped script (for a one-file command, the launcher's
// own), through its last '\'; empty when the path has none.
const wchar_t* script_folder()
{
    static wchar_t folder[path_capacity];
    const wchar_t* last_separator = find_last_char(wrapped_script_path, L'\\');
    size_t length = last_separator != nullptr ? static_cast<size_t>(last_separator - wrapped_script_path) + 1 : 0;
    copy_text_cut(folder, length + 1, wrapped_script_path);
    return folder;
}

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
    bool separator = folder_length > 0 && !is_separator(folder[folder_length - 1]) && folder[folder_length - 1] != L':';
    size_t length = folder_length + (separator ? 1 : 0) + name_length;
    if (length >= command_text_capacity)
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
    if (stem_length + extension_length >= command_text_capacity)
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
    size_t skipped_length = length_or_zero(skipped_folder);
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
        for (const wchar_t* item = candidates.extensions != nullptr ? next_item(candidates.extensions, length) : nullptr;
             item != nullptr; item = next_item(item + length, length))
            if (is_program(result, stem_length, item, length))
                return true;
    }
    return false;
}

// A console's rule: the name as written when its extension is one of
// PATHEXT, else the name with each of them; without PATHEXT only a name
// with an extension, as written. The system's rule for a program it is
// given: as written when it ends in a program's extension, as written and
// then with ".exe" when it has another extension, with ".exe" when it has none.
Candidates candidates_for(const wchar_t* file_name, ProgramSearch search)
{
    const wchar_t* extension = extension_of(file_name);
    if (search == search_as_program) {
        bool runs_as_written = extension != nullptr && is_listed(extension, L".exe;.com;.bat;.cmd");
        return {extension != nullptr, runs_as_written ? nullptr : L".exe"};
    }
    // Read on the first search of a run and kept, as the folders are.
    if (!search_extensions_read) {
        env_dup(L"PATHEXT", &search_extensions);
        search_extensions_read = true;
    }
    size_t length;
    bool has_extensions = search_extensions != nullptr && next_item(search_extensions, length) != nullptr;
    bool as_written = extension != nullptr && (!has_extensions || is_listed(extension, search_extensions));
    return {as_written, as_written || !has_extensions ? nullptr : search_extensions};
}

// A name with a folder part, file_name its last component: looked for in
// that folder alone. Its own routine, so that the block for the folder is
// not on the stack of every search of a bare name.
bool find_in_named_folder(const wchar_t* name, const wchar_t* file_name, const Candidates& candidates, wchar_t* result)
{
    // The one folder, and the empty one that ends the list.
    wchar_t folder[command_text_capacity + 1];
    size_t folder_length = static_cast<size_t>(file_name - name);
    bool full = (is_drive_letter(name[0]) && name[1] == L':' && is_separator(name[2])) ||
                (is_separator(name[0]) && is_separator(name[1]));
    bool as_written = !full && (is_separator(name[0]) || name[1] == L':');
    if (as_written) {
        // A leading '\', or a drive with no '\' after it: as the system reads it.
        if (folder_length >= command_text_capacity)
            folder_length = 0;
        copy_text_cut(folder, folder_length + 1, name);
    } else {
        folder_length =
            normalize_path(folder, command_text_capacity, name, folder_length, full ? nullptr : script_folder());
    }
    folder[folder_length + 1] = L'\0';
    return folder_length != 0 && find_in_folders(folder, file_name, candidates, nullptr, result);
}

}  // namespace

bool find_program(const wchar_t* name, ProgramSearch search, const wchar_t* skipped_folder, wchar_t* result)
{
    const wchar_t* file_name = name;
    for (const wchar_t* c = name; *c != L'\0'; ++c)
        if (is_separator(*c) || (*c == L':' && c == name + 1))
            file_name = c + 1;

    bool found = false;
    if (*file_name != L'\0') {
        Candidates candidates = candidates_for(file_name, search);
        found = file_name == name ? find_in_folders(search_folders(), name, candidates, skipped_folder, result)
                                  : find_in_named_folder(name, file_name, candidates, result);
    }
    if (!found)
        result[0] = L'\0';
    return found;
}

const CommandEntry* search_executable_skipping(const wchar_t* name, const wchar_t* skipped_folder)
{
    copy_text_cut(path_command.name, command_name_capacity, name);
    bool found = find_program(name, search_as_console, skipped_folder, path_command.command);
    return found ? &path_command : nullptr;
}

const CommandEntry* search_executable(const wchar_t* name)
{
    return search_executable_skipping(name, nullptr);
}

int env_dup(const wchar_t* name, wchar_t** value)
{
    *value = nullptr;
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return 1;
    wchar_t* copy = static_cast<wchar_t*>(malloc(size * sizeof(wchar_t)));
    if (copy == nullptr)
        return 1;
    copy[0] = L'\0';
    DWORD length = GetEnvironmentVariableW(name, copy, size);
    if (length >= size) {
        free(copy);
        return 1;
    }
    *value = copy;
    return 0;
}

// ---- a program named on a command line

const wchar_t* search_program(const wchar_t* name)
{
    return find_program(name, search_as_program, nullptr, program_path) ? program_path : nullptr;
}
