// SPDX-License-Identifier: MIT
// The first line made up for a script whose first line is no shebang
// (README, "How the interpreter is chosen").
#pragma once

#include "core/text.h"

constexpr size_t made_up_line_capacity = 771;

struct MadeUpLine {
    wchar_t line[made_up_line_capacity];    // "#!" and the interpreter's path
    wchar_t folder[made_up_line_capacity];  // the folder it names, for a message when it holds none
};

// Fills made_up for the script's path and returns true, or builds nothing
// and returns false (an empty path, or one of 771 characters or more).
bool invent_shebang(const wchar_t* script_path, MadeUpLine* made_up);
