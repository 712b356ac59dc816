// SPDX-License-Identifier: MIT
// Trace lines, the one fatal message and exit codes. The trace is off unless
// PYLAUNCH_DEBUG is non-empty; fatal_error writes its message, cut to 1023
// characters, whether or not it is on, and ends the process.
#pragma once

#include "core/platform.h"

#include <stdio.h>

enum ExitCode : int {
    exit_standard_handles = 100,
    exit_child_process = 101,
    exit_invalid_version = 102,
    exit_no_interpreter = 103,
    exit_memory = 104,
    exit_launcher_name = 105,
};

// Standard error once PYLAUNCH_DEBUG has switched the trace on, else null.
extern FILE* trace_stream;

void enable_trace();  // the first steps of a run: unbuffered stderr, PYLAUNCH_DEBUG, the two fixed lines
void trace(const wchar_t* format, ...);
[[noreturn]] void fatal_error(int code, const wchar_t* format, ...);
// fatal_error with exit_launcher_name and the text as its message, followed
// by ": " and the system's text of the last error.
[[noreturn]] void fatal_system_error(const wchar_t* text);

// The windowed kind's box of a fatal message is titled with the launcher's
// file name from here on (before, the system's default title).
void name_fatal_box(const wchar_t* launcher_path);

// Writes wide text to a stream: to a console as UTF-16, elsewhere as UTF-8.
void write_stream_text(FILE* stream, const wchar_t* text);

// The system's text for an error code (FormatMessageW, in the user's
// language), without the line end and blanks that usually close it, into
// text of capacity units (the terminator included), so that a trace line or
// message that holds it ends with its own line end alone. When the system
// has no text for the code, or it does not fit, "system error N" stands for
// it (cut to the capacity). Returns text.
const wchar_t* system_error_text(DWORD error, wchar_t* text, size_t capacity);
