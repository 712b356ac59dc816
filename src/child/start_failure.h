// SPDX-License-Identifier: MIT
// The message of a start that failed (README, "When a command fails").
#pragma once

#include "core/decision.h"

// The message is at most 1023 characters and its terminator.
constexpr size_t start_failure_capacity = 1024;
// The system's reason is cut to 200 characters with "..." at its end.
constexpr size_t failure_reason_capacity = 201;

// The parts of "Unable to create process using '...': " reason lines: the
// command line, cut when the whole would not fit 1023 characters (never the
// reason or the lines); the reason; and, for a missing program, the lines
// that say which program is missing, where its name came from and what
// mends it.
struct StartFailure {
    bool cut;  // the message reads "'...' (cut): " after the command line
    wchar_t command_line[start_failure_capacity];
    wchar_t reason[failure_reason_capacity];
    wchar_t lines[start_failure_capacity];
};

void compose_start_failure(StartFailure* failure, const wchar_t* command_line, const wchar_t* reason, bool missing,
                           const Decision& decision);
