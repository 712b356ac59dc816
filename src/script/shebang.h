// SPDX-License-Identifier: MIT
// Interpretation of the script's first line as a shebang line.
#pragma once

#include "core/text.h"

// Launches, ends the process with a fatal error, or returns having launched nothing.
void parse_shebang(wchar_t* first_line, size_t first_line_length,
                   const wchar_t* script_path, const wchar_t* command_line);

// The line made up for a first line that is no shebang: "#!" and python.exe
// in the parent of the script's folder, in double quotes when it holds a blank.
constexpr size_t invented_shebang_capacity = 771;
extern wchar_t invented_shebang[invented_shebang_capacity];

// Fills invented_shebang and returns true, or builds nothing and returns false.
bool invent_shebang(const wchar_t* script_path);

// Returns only when the text after "python" is a version the launcher
// understands; otherwise ends the process with exit code 102.
void validate_version(const wchar_t* requested_version);
