// SPDX-License-Identifier: MIT
// What every stage of a run reads, settled once by the entry routine before
// any stage runs and never changed afterwards.
#pragma once

#include "core/text.h"

struct RunContext {
    const wchar_t* launcher_path;      // the launcher's own full path
    const wchar_t* script_path;        // the wrapped script: the launcher's own path for a one-file command
    const wchar_t* script_folder;      // the script's folder, through its last '\'
    const wchar_t* local_appdata;      // the per-user local application data folder, or empty
    const wchar_t* local_config;       // the per-user py.ini, or empty when there is none
    const wchar_t* global_config;      // the py.ini beside the launcher, or empty
    const wchar_t* arguments;          // everything after the launcher's own program name, as typed
    const wchar_t* command_line;       // the script's path (quoted when it holds a blank), a blank, the arguments
    const wchar_t* search_folders;     // each in its full form and terminated, the list ended by an empty one
    const wchar_t* search_extensions;  // PATHEXT, or nullptr when it is unset
};
