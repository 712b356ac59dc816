// The search for a program along the system's search path.
//
// SearchPathW with no path of its own, so the system's default search order
// applies. A name that holds a '.' is searched for only as written; a name
// without one is tried with each extension of PATHEXT in order (".COM" before
// ".EXE" in the usual list) and never bare. A full path of 1024 characters
// or more does not fit the result and counts as not found.

#include "resolve/search_path.h"

#include <stdlib.h>

CommandEntry path_command;

// One SearchPathW call into path_command; true when the path was found and fits.
static bool search_into_path_command(const wchar_t* name, const wchar_t* extension)
{
    DWORD length = SearchPathW(nullptr, name, extension, command_text_capacity, path_command.command, nullptr);
    // A result too long for the buffer comes back as the size it would need.
    return length != 0 && length < command_text_capacity;
}

const CommandEntry* search_executable(const wchar_t* name)
{
    copy_text_cut(path_command.name, command_name_capacity, name);
    path_command.command[0] = L'\0';

    bool found = false;
    if (find_char(name, L'.') != nullptr) {
        found = search_into_path_command(name, nullptr);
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
                found = search_into_path_command(name, item);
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
