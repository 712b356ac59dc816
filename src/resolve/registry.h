// SPDX-License-Identifier: MIT
// The registry side of the interpreter scan: one root and view at a time.
#pragma once

#include "core/platform.h"

#include <stddef.h>

constexpr size_t system_message_capacity = 1024;

// Appends the interpreters registered under root\SOFTWARE\Python\PythonCore,
// every key opened with access (KEY_READ, perhaps with KEY_WOW64_64KEY or
// KEY_WOW64_32KEY).
void locate_pythons_for_key(HKEY root, REGSAM access);
// The system's text for an error code (system_error_text) when the trace is
// on, else empty. message holds system_message_capacity characters.
void system_message_text(DWORD error, wchar_t* message);
