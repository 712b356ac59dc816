// SPDX-License-Identifier: MIT
// Running the chosen interpreter as a child in a job object.
#pragma once

#include "core/text.h"

// The single door through which every successful run leaves: joins the
// executable, the shebang arguments (or nullptr) and the command line, runs
// the child and ends the process with its exit code.
[[noreturn]] void launch_interpreter(const wchar_t* executable, const wchar_t* arguments,
                                     const wchar_t* command_line);
[[noreturn]] void run_child(wchar_t* command_line);
