// The Store's app alias folder on the search path.
//
// Windows 10 and 11 put <local application data>\Microsoft\WindowsApps on
// every user's PATH. Its python.exe is an alias: without a Python from the
// Store it only prints an offer to install one and exits with 9009. For
// "#!/usr/bin/env python" it therefore comes last: after the rest of PATH
// and after the registered interpreters. The folder is the one the system
// gives for the per-user local application data folder (the same that holds
// the local py.ini), compared ignoring ASCII case; a folder written any other
// way on PATH (a short name, '/' separators) is not recognised.

#include "resolve/windows_apps.h"

#include "resolve/search_path.h"

#include <stdlib.h>

// What follows "<local_appdata>\Microsoft\WindowsApps" at the start of text,
// or nullptr when text does not start with that folder.
static const wchar_t* after_windows_apps(const wchar_t* text, const wchar_t* local_appdata)
{
    size_t folder_length = text_length(local_appdata);
    if (folder_length > 0 && local_appdata[folder_length - 1] == L'\\')
        --folder_length;
    if (folder_length == 0)
        return nullptr;
    // Stops at the first difference, so never past the end of a shorter text.
    for (size_t i = 0; i < folder_length; ++i)
        if (fold_ascii_case(text[i]) != fold_ascii_case(local_appdata[i]))
            return nullptr;
    constexpr wchar_t windows_apps[] = L"\\Microsoft\\WindowsApps";
    const wchar_t* rest = text + folder_length;
    if (!starts_with_ignoring_case(rest, windows_apps))
        return nullptr;
    return rest + text_length(windows_apps);
}

bool lies_in_windows_apps(const wchar_t* path, const wchar_t* local_appdata)
{
    const wchar_t* rest = after_windows_apps(path, local_appdata);
    return rest != nullptr && rest[0] == L'\\' && rest[1] != L'\0' && find_char(rest + 1, L'\\') == nullptr;
}

void drop_windows_apps_folders(wchar_t* folders, const wchar_t* local_appdata)
{
    wchar_t* kept = folders;
    wchar_t* entry = folders;
    while (*entry != L'\0') {
        wchar_t* end = entry;
        while (*end != L'\0' && *end != L';')
            ++end;
        size_t length = static_cast<size_t>(end - entry);
        bool last = *end == L'\0';

        // The entry ends at its ';' for the comparison, which is put back after it.
        bool drop = length == 0;
        if (!drop) {
            wchar_t separator = *end;
            *end = L'\0';
            const wchar_t* rest = after_windows_apps(entry, local_appdata);
            drop = rest != nullptr && (rest[0] == L'\0' || (rest[0] == L'\\' && rest[1] == L'\0'));
            *end = separator;
        }
        // kept never passes entry, so the entry is copied before anything overwrites it.
        if (!drop) {
            if (kept != folders)
                *kept++ = L';';
            for (size_t i = 0; i < length; ++i)
                *kept++ = entry[i];
        }
        entry = last ? end : end + 1;
    }
    *kept = L'\0';
}

const CommandEntry* search_path_past_windows_apps(const wchar_t* name, const wchar_t* local_appdata)
{
    copy_text_cut(path_command.name, command_name_capacity, name);
    path_command.command[0] = L'\0';

    wchar_t* folders;
    if (env_dup(L"PATH", &folders) != 0)
        return nullptr;
    drop_windows_apps_folders(folders, local_appdata);
    // The folder itself may still be on PATH in a form not recognised above.
    bool found = search_along(folders, name, nullptr, path_command.command) &&
                 !lies_in_windows_apps(path_command.command, local_appdata);
    free(folders);

    if (!found) {
        path_command.command[0] = L'\0';
        return nullptr;
    }
    return &path_command;
}
