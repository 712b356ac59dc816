// SPDX-License-Identifier: MIT
// The Store's app alias folder on the search path.
//
// Windows 10 and 11 put <local application data>\Microsoft\WindowsApps on
// every user's PATH. Its python.exe is an alias: without a Python from the
// Store it only prints an offer to install one and exits with 9009. For
// "#!/usr/bin/env python" it therefore comes last: after the rest of the
// search folders and after the registered interpreters. The folder is the
// one the system gives for the per-user local application data folder (the
// same that holds the local py.ini). It is recognised however PATH spells
// it, as far as the full form of a path goes ('/' for '\', "." and "..",
// doubled and final '\'), with letter case folded as the file system folds
// it ("JÖRG" is "Jörg"); a short name or a link to it is not recognised.

#include "resolve/windows_apps.h"

#include "resolve/search_path.h"

namespace {

// The folder in its full form, into folder (of command_text_capacity); its
// length, or 0 when there is none.
size_t windows_apps_folder(const wchar_t* local_appdata, wchar_t* folder)
{
    wchar_t joined[command_text_capacity];
    if (local_appdata[0] == L'\0' || !copy_text(joined, command_text_capacity, local_appdata) ||
        !append_text(joined, command_text_capacity, L"\\Microsoft\\WindowsApps"))
        return 0;
    return normalize_path(folder, command_text_capacity, joined, text_length(joined), nullptr);
}

}  // namespace

bool lies_in_windows_apps(const wchar_t* path, const wchar_t* local_appdata)
{
    wchar_t windows_apps[command_text_capacity];
    size_t windows_apps_length = windows_apps_folder(local_appdata, windows_apps);
    const wchar_t* file_name = nullptr;
    for (const wchar_t* c = path; *c != L'\0'; ++c)
        if (*c == L'\\' || *c == L'/')
            file_name = c + 1;
    if (windows_apps_length == 0 || file_name == nullptr || *file_name == L'\0')
        return false;
    wchar_t folder[command_text_capacity];
    size_t folder_length = normalize_path(folder, command_text_capacity, path, static_cast<size_t>(file_name - path),
                                          nullptr);
    return folder_length != 0 && same_file_name(folder, folder_length, windows_apps, windows_apps_length);
}

const CommandEntry* search_path_past_windows_apps(const wchar_t* name, const wchar_t* local_appdata)
{
    wchar_t windows_apps[command_text_capacity];
    if (windows_apps_folder(local_appdata, windows_apps) == 0) {
        path_command.command[0] = L'\0';
        return nullptr;
    }
    // The folders before it held no such program: this goes on past it.
    return search_executable_skipping(name, windows_apps);
}
