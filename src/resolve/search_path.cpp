// The search for a program along the launcher's search folders.
//
// The folders are, in this order: the launcher's own folder, the system
// folder, the 16-bit system folder ("System" in the Windows folder), the
// Windows folder, then each entry of PATH. The current directory is not
// among them unless a PATH entry names it ("." or its full path), so that a
// program lying in whatever folder the user stands in is never run by
// accident. Empty PATH entries name no folder and are left out. The list is
// built once, of whatever length PATH has, and handed to SearchPathW.
//
// A name that holds a '.' is searched for only as written; a name without
// one is tried with each extension of PATHEXT in order (".COM" before ".EXE"
// in the usual list) and never bare. A full path of 1024 characters or more
// does not fit the result and counts as not found.
//
// A program named bare on a command line run as written is looked for
// along the same folders, with ".exe" added when it has no extension, as
// the system would add it.

#include "resolve/search_path.h"

#include "core/launcher_main.h"

#include <stdlib.h>

CommandEntry path_command;
wchar_t* search_list;

namespace {

// The full path of the last search_program.
wchar_t program_path[command_text_capacity];

// ---- composing the list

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

// One folder, with its separator when it is not the first; an empty one is left out.
void add_folder(ListWriter& writer, const wchar_t* folder, size_t count, const wchar_t* below)
{
    if (count == 0)
        return;
    if (writer.length != 0)
        add_units(writer, L";", 1);
    add_units(writer, folder, count);
    if (below != nullptr)
        add_units(writer, below, text_length(below));
}

size_t length_or_zero(const wchar_t* text)
{
    return text != nullptr ? text_length(text) : 0;
}

}  // namespace

size_t compose_search_list(wchar_t* list, size_t capacity, const SearchFolders& folders)
{
    ListWriter writer = {list, capacity, 0};

    const wchar_t* launcher_path = folders.launcher_path != nullptr ? folders.launcher_path : L"";
    const wchar_t* last_separator = find_last_char(launcher_path, L'\\');
    // Through the '\', so that a launcher in a drive's root gives "C:\", not
    // "C:", which would stand for the current directory of drive C.
    if (last_separator != nullptr)
        add_folder(writer, launcher_path, static_cast<size_t>(last_separator - launcher_path) + 1, nullptr);

    add_folder(writer, folders.system_folder, length_or_zero(folders.system_folder), nullptr);
    size_t windows_length = length_or_zero(folders.windows_folder);
    add_folder(writer, folders.windows_folder, windows_length, L"\\System");
    add_folder(writer, folders.windows_folder, windows_length, nullptr);

    for (const wchar_t* entry = folders.path_variable; entry != nullptr && *entry != L'\0';) {
        const wchar_t* end = entry;
        while (*end != L'\0' && *end != L';')
            ++end;
        add_folder(writer, entry, static_cast<size_t>(end - entry), nullptr);
        entry = *end == L'\0' ? end : end + 1;
    }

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

// The list, built on the first call; "" when there is no memory for it,
// which then finds nothing rather than fall back on the system's order.
const wchar_t* search_folders()
{
    if (search_list != nullptr)
        return search_list;
    static wchar_t system_folder[path_capacity];
    static wchar_t windows_folder[path_capacity];
    read_folder(system_folder, GetSystemDirectoryW);
    read_folder(windows_folder, GetWindowsDirectoryW);
    wchar_t* path_variable = nullptr;
    env_dup(L"PATH", &path_variable);

    SearchFolders folders = {wrapped_script_path, system_folder, windows_folder, path_variable};
    size_t capacity = compose_search_list(nullptr, 0, folders) + 1;
    search_list = static_cast<wchar_t*>(malloc(capacity * sizeof(wchar_t)));
    if (search_list != nullptr)
        compose_search_list(search_list, capacity, folders);
    free(path_variable);
    return search_list != nullptr ? search_list : L"";
}

}  // namespace

bool search_along(const wchar_t* folders, const wchar_t* name, const wchar_t* extension, wchar_t* result)
{
    // No folders find nothing; the folders are never left to SearchPathW.
    if (folders[0] == L'\0')
        return false;
    DWORD length = SearchPathW(folders, name, extension, command_text_capacity, result, nullptr);
    // A result too long for the buffer comes back as the size it would need.
    return length != 0 && length < command_text_capacity;
}

const CommandEntry* search_executable(const wchar_t* name)
{
    copy_text_cut(path_command.name, command_name_capacity, name);
    path_command.command[0] = L'\0';

    bool found = false;
    if (find_char(name, L'.') != nullptr) {
        found = search_along(search_folders(), name, nullptr, path_command.command);
    } else {
        wchar_t* extensions;
        if (env_dup(L"PATHEXT", &extensions) != 0)
            return nullptr;
        wchar_t* item = extensions;
        while (!found && *item != L'\0') {
            wchar_t* end = item;
            while (*end != L'\0' && *end != L';')
                ++end;
            bool last = *end == L'\0';
            *end = L'\0';
            if (end != item)
                found = search_along(search_folders(), name, item, path_command.command);
            item = last ? end : end + 1;
        }
        free(extensions);
    }

    if (!found) {
        path_command.command[0] = L'\0';
        return nullptr;
    }
    return &path_command;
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

ProgramNaming program_name_of(const wchar_t* command_line, wchar_t* name, size_t capacity)
{
    const wchar_t* start = command_line;
    const wchar_t* end;
    if (*start == L'"') {
        ++start;
        end = start;
        while (*end != L'\0' && *end != L'"')
            ++end;
    } else {
        end = start;
        while (*end != L'\0' && *end != L' ' && *end != L'\t')
            ++end;
    }
    size_t count = static_cast<size_t>(end - start);
    for (size_t i = 0; i < count; ++i)
        if (start[i] == L'\\' || start[i] == L'/' || start[i] == L':')
            return program_with_folder;
    if (count >= capacity) {
        if (capacity != 0)
            name[0] = L'\0';
        return program_name_too_long;
    }
    for (size_t i = 0; i < count; ++i)
        name[i] = start[i];
    name[count] = L'\0';
    return program_bare_name;
}

const wchar_t* search_program(const wchar_t* name)
{
    return search_along(search_folders(), name, L".exe", program_path) ? program_path : nullptr;
}
