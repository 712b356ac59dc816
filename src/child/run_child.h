// SPDX-License-Identifier: MIT
// Running the chosen interpreter as a child in a job object.
#pragma once

#include "core/decision.h"
#include "core/run_context.h"

// The single door through which every successful run leaves: composes the
// child's command line (the command, the arguments, the script and the
// launcher's arguments; through cmd.exe for a batch file), runs the child
// and ends the process with its exit code. A program that was not found, or
// a batch file that cmd.exe could not be trusted with, ends the run with 101.
[[noreturn]] void launch_interpreter(const Decision& decision, const RunContext& context);
