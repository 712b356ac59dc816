// SPDX-License-Identifier: MIT
// The head of the wrapped script: compiled-script magic numbers, byte order
// markers and the first line.
#pragma once

#include "core/text.h"

constexpr size_t script_head_capacity = 2048;
constexpr size_t first_line_capacity = 257;

// Reads at most 2048 bytes of the script; launches what they call for, or returns.
void maybe_handle_shebang(const wchar_t* script_path, const wchar_t* command_line);
// The decision over bytes already read; maybe_handle_shebang's work after the read.
void handle_script_head(const unsigned char* script_head, size_t bytes_read,
                        const wchar_t* script_path, const wchar_t* command_line);
