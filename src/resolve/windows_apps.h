// SPDX-License-Identifier: MIT
// The Store's app alias folder, <local application data>\Microsoft\WindowsApps,
// which "#!/usr/bin/env python" takes last (README, "Shebang lines").
#pragma once

#include "core/run_context.h"

// Whether a path names a file right in that folder of local_appdata, both
// in their full form and compared as the file system compares names. False
// when local_appdata is empty or path is not a full path.
bool lies_in_windows_apps(const wchar_t* path, const wchar_t* local_appdata);

// The search for a name as a console searches, leaving out every search
// folder that is that folder, into result (of program_path_capacity).
bool find_program_past_windows_apps(const wchar_t* name, const RunContext& context, wchar_t* result);
