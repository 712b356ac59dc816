// SPDX-License-Identifier: MIT
// The paths and the argument text that the entry routine settles before any
// other routine runs; read everywhere, never changed afterwards.
#pragma once

#include "core/text.h"

extern wchar_t local_appdata_folder[path_capacity];  // the per-user local application data folder, or empty
extern wchar_t local_config_path[path_capacity];   // empty: no per-user py.ini
extern wchar_t global_config_path[path_capacity];  // empty: no py.ini beside the launcher
extern wchar_t wrapped_script_path[path_capacity];
extern const wchar_t* launcher_arguments;  // everything after the launcher's own program name, in place
extern wchar_t* wrapped_command_line;  // the script path (quoted when it holds a blank), a blank, the arguments
