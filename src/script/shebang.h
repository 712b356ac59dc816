// SPDX-License-Identifier: MIT
// The script's first line as a shebang line: "#!" and what is to run it
// (README, "Shebang lines").
#pragma once

#include "core/decision.h"
#include "core/run_context.h"
#include "resolve/commands.h"
#include "resolve/interpreters.h"

// The decision of the first line (first_line_length units, no line end):
// a virtual command's interpreter, a command's program, or, for a first line
// that is no shebang, the made-up line's; no decision for "#!" and white
// space alone, or when no line can be made up. An invalid version ends the
// run with 102, a virtual command's version that is not installed with 103.
Decision parse_shebang(wchar_t* first_line, size_t first_line_length, const RunContext& context,
                       const CommandTable& commands, InterpreterTable* interpreters);

// Returns only when the text after "python" is a version the launcher
// understands; otherwise ends the run with exit code 102.
void validate_version(const wchar_t* requested_version);
