// SPDX-License-Identifier: MIT
// The registry side of the interpreter scan: one root and view at a time.
#pragma once

#include "resolve/interpreters.h"

constexpr size_t system_message_capacity = 1024;

// Fills and sorts the table from the registry: each root and view in the
// order the README's "How the interpreter is chosen" gives.
void scan_registry(InterpreterTable* table);
// Appends the interpreters registered under root\SOFTWARE\Python\PythonCore,
// every key opened with access (KEY_READ, perhaps with KEY_WOW64_64KEY or
// KEY_WOW64_32KEY), until the table holds 100.
void locate_pythons_for_key(InterpreterTable* table, HKEY root, REGSAM access);
// The system's text for an error code (system_error_text) when the trace is
// on, else empty. message holds system_message_capacity characters.
void system_message_text(DWORD error, wchar_t* message);
