// SPDX-License-Identifier: MIT
// What a stage of the choice decides: the program to run, the text that heads
// the child's command line, and where the program's name came from.
#pragma once

#include "core/text.h"

// A path that a search found: at most 1023 characters and the terminator.
constexpr size_t program_path_capacity = 1024;
// The longest first line the script's head holds, and its terminator.
constexpr size_t decision_text_capacity = 2048;

// Where the name of the program came from: a message about a missing
// program says where to mend it.
enum ProgramOrigin {
    origin_launcher,      // found by the launcher itself (registry, virtual environment, search path)
    origin_first_line,    // the script's first line; source: the script (or the one-file command)
    origin_made_up_line,  // the line made up for a script without one; source: the folder looked in
    origin_py_ini,        // a py.ini command; source: the py.ini file, name: the command's
};

struct Decision {
    bool made;                                  // false: no answer here, the next stage is asked
    ProgramOrigin origin;
    wchar_t program[program_path_capacity];     // the file to start, a full path; empty: none was found
    wchar_t command[decision_text_capacity];    // heads the command line: the program, or a command as written
    size_t command_arguments;                   // where the command's own arguments begin in it
    wchar_t arguments[decision_text_capacity];  // the first line's arguments, or empty
    wchar_t named[program_path_capacity];       // the program as named, for a message when none was found
    wchar_t origin_source[program_path_capacity];  // the script, the py.ini file or the folder looked in
    const wchar_t* origin_name;                 // the py.ini command's name, in the table held for the run
};

// The answer of a stage that has none.
Decision no_decision();

// A program that the launcher found, by its full path (as found, or in
// double quotes as a registered interpreter's is stored), which heads the
// command line in double quotes when it holds a blank, followed by the
// arguments (nullptr: none).
Decision found_program(const wchar_t* path, const wchar_t* arguments);
