// SPDX-License-Identifier: MIT
// The folder of the Store's app aliases, <local application data>\Microsoft\WindowsApps,
// and the search for python.exe past it.
#pragma once

#include "resolve/commands.h"

// Whether a path names a file right in that folder of local_appdata, both
// in their full form (normalize_path) and compared as the file system
// compares names. False when local_appdata is empty or path is not a full path.
bool lies_in_windows_apps(const wchar_t* path, const wchar_t* local_appdata);

// The search for a name along the search folders, leaving out every one
// that is that folder, into path_command: &path_command when found, else nullptr.
const CommandEntry* search_path_past_windows_apps(const wchar_t* name, const wchar_t* local_appdata);
