// SPDX-License-Identifier: MIT
// The head of the wrapped script: compiled-script magic numbers, byte order
// markers and the first line.
#pragma once

#include "core/text.h"

constexpr size_t script_head_capacity = 2048;
// A line within the head decodes to at most one UTF-16 unit per byte, its
// terminator's unit (which becomes the NUL) included.
constexpr size_t first_line_capacity = script_head_capacity;
// A first line that is no shebang gives no first line beyond 256 units with
// its terminator's: 255 characters.
constexpr size_t no_shebang_line_units = 256;

// Reads at most 2048 bytes of the script; launches what they call for, ends
// the run with exit code 105 for a "#!" line that they cannot hold, or returns.
void maybe_handle_shebang(const wchar_t* script_path, const wchar_t* command_line);
// The decision over bytes already read; maybe_handle_shebang's work after the read.
void handle_script_head(const unsigned char* script_head, size_t bytes_read,
                        const wchar_t* script_path, const wchar_t* command_line);
