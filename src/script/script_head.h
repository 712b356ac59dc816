// SPDX-License-Identifier: MIT
// The head of the wrapped script: compiled-script magic numbers, byte order
// markers and the first line.
#pragma once

#include "core/decision.h"
#include "core/run_context.h"
#include "resolve/commands.h"
#include "resolve/interpreters.h"

constexpr size_t script_head_capacity = 2048;
// A line within the head decodes to at most one UTF-16 unit per byte, its
// terminator's unit (which becomes the NUL) included.
constexpr size_t first_line_capacity = script_head_capacity;
// A first line that is no shebang gives no first line beyond 256 units with
// its terminator's: 255 characters.
constexpr size_t no_shebang_line_units = 256;

// The bytes read from the start of the script: at most 2048.
struct ScriptHead {
    const unsigned char* bytes;  // nullptr: the script could not be opened, and gives no head
    size_t length;
};

// Reads the script's head into bytes (of script_head_capacity): one binary
// read, the file closed again before anything is decided.
ScriptHead read_script_head(const wchar_t* script_path, unsigned char* bytes);

// The decision of the script's own head: a compiled script's registered
// interpreter, else what its first line calls for (parse_shebang); no
// decision when the head settles nothing. A "#!" line that the 2048 bytes
// cannot hold ends the run with exit code 105.
Decision maybe_handle_shebang(const ScriptHead& head, const RunContext& context, const CommandTable& commands,
                              InterpreterTable* interpreters);
