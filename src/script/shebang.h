// Interpretation of the script's first line as a shebang line.
#pragma once

#include "core/text.h"

// Launches, ends the process with a fatal error, or returns having launched nothing.
void parse_shebang(wchar_t* first_line, size_t first_line_length,
                   const wchar_t* script_path, const wchar_t* command_line);
