// SPDX-License-Identifier: MIT
// The message of a start that failed (README, "When a command fails").
#pragma once

#include "core/decision.h"

constexpr size_t start_failure_capacity = 1024;

// "Unable to create process using '...': " and reason; when missing, then
// the lines that say which program is missing, where its name came from and
// what mends it. At most 1023 characters: the command line is shown cut,
// never the reason or the lines. message holds start_failure_capacity units.
void compose_start_failure(wchar_t* message, const wchar_t* command_line, const wchar_t* reason, bool missing,
                           const Decision& decision);
