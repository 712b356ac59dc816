// SPDX-License-Identifier: MIT
// The alias folder as the system names the local application data folder,
// however PATH spells it, as far as the full form of a path goes.

#include "resolve/windows_apps.h"

#include "core/decision.h"
#include "resolve/full_path.h"
#include "resolve/search_path.h"

namespace {

// The folder in its full form, into folder (of program_path_capacity); its
// length, or 0 when there is none.
size_t windows_apps_folder(const wchar_t* local_appdata, wchar_t* folder)
{
    wchar_t joined[program_path_capacity];
    if (local_appdata[0] == L'\0' || !copy_text(joined, program_path_capacity, local_appdata) ||
        !append_text(joined, program_path_capacity, L"\\Microsoft\\WindowsApps"))
        return 0;
    return normalize_path(folder, program_path_capacity, joined, text_length(joined), nullptr);
}

}  // namespace

bool lies_in_windows_apps(const wchar_t* path, const wchar_t* local_appdata)
{
    wchar_t windows_apps[program_path_capacity];
    size_t windows_apps_length = windows_apps_folder(local_appdata, windows_apps);
    const wchar_t* file_name = nullptr;
    for (const wchar_t* c = path; *c != L'\0'; ++c)
        if (is_path_separator(*c))
            file_name = c + 1;
    if (windows_apps_length == 0 || file_name == nullptr || *file_name == L'\0')
        return false;
    wchar_t folder[program_path_capacity];
    size_t folder_length =
        normalize_path(folder, program_path_capacity, path, static_cast<size_t>(file_name - path), nullptr);
    return folder_length != 0 && same_file_name(folder, folder_length, windows_apps, windows_apps_length);
}

bool find_program_past_windows_apps(const wchar_t* name, const RunContext& context, wchar_t* result)
{
    wchar_t windows_apps[program_path_capacity];
    if (windows_apps_folder(context.local_appdata, windows_apps) == 0) {
        result[0] = L'\0';
        return false;
    }
    // The folders before it held no such program: this goes on past it.
    return find_program(name, search_as_console, windows_apps, context, result);
}
