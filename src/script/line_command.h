// SPDX-License-Identifier: MIT
// What a first line's command that is no virtual one runs: a py.ini command,
// a program the search finds, or the command as written (README, "Shebang lines").
#pragma once

#include "core/decision.h"
#include "core/run_context.h"
#include "resolve/commands.h"

// Where a line's command came from, for a message when its program is missing.
struct LineSource {
    bool made_up;              // the line made up for a script without one
    const wchar_t* made_up_folder;
};

// The decision for shebang_text (the text after "#!" and white space, no
// white space at its end). Its first word, behind an optional Unix
// directory, is looked up in the table, then, when it is a bare name, along
// the search folders; otherwise the text runs as written, with the program
// it names (resolve/program_name.h).
Decision line_command_decision(wchar_t* shebang_text, const LineSource& source, const RunContext& context,
                               const CommandTable& commands);
