// The search for a program along the system's search path.
#pragma once

#include "resolve/commands.h"

// Holds the last search: name as asked, command the full path found.
extern CommandEntry path_command;

// &path_command when found, else nullptr.
const CommandEntry* search_executable(const wchar_t* name);
// 0 and a heap copy of the variable's value that the caller frees; else 1.
int env_dup(const wchar_t* name, wchar_t** value);
