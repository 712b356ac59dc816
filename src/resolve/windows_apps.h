// The folder of the Store's app aliases, <local application data>\Microsoft\WindowsApps,
// and the search for python.exe past it.
#pragma once

#include "resolve/commands.h"

// Whether a path names a file right in that folder of local_appdata (ASCII
// case folded, no further folder). False when local_appdata is empty.
bool lies_in_windows_apps(const wchar_t* path, const wchar_t* local_appdata);

// Removes from a ';'-separated folder list, in place, every empty entry and
// every entry that is that folder (with or without a final '\').
void drop_windows_apps_folders(wchar_t* folders, const wchar_t* local_appdata);

// The search for a name along the folders of PATH other than that one, into
// path_command: &path_command when found, else nullptr.
const CommandEntry* search_path_past_windows_apps(const wchar_t* name, const wchar_t* local_appdata);
