// SPDX-License-Identifier: MIT
// The program that a command names: a first line's command or a py.ini
// command, run as written (README, "Which program runs").
#pragma once

#include "core/decision.h"
#include "core/run_context.h"

// Whether a program name would be looked for in some current directory: a
// drive without a '\' or '/' after it ("C:python.exe"), or a ':' anywhere
// else. A path that begins with "\\?\" or "\\.\" is a full path.
bool is_drive_relative(const wchar_t* name, size_t length);

// Where a command came from, which decides how its words are read.
enum CommandForm {
    command_from_first_line,
    command_from_py_ini,         // a value as the INI reader gave it
    command_from_quoted_py_ini,  // a value whose enclosing quotes the INI reader took off
};

// What a command names as its program.
struct NamedProgram {
    bool found;
    bool drive_relative;          // refused: the name would be looked for in a current directory
    bool quote;                   // the name holds a blank and is not in quotes: quote it on the command line
    size_t name_length;           // the units of the command that name the program, its quotes included
    const wchar_t* arguments;     // the command's own arguments, after the name and the blanks behind it
    wchar_t path[program_path_capacity];  // the program's full path, when found
    wchar_t name[program_path_capacity];  // the program as the command names it, without its quotes, for messages
};

// The program of command (NUL-terminated, no white space at its end), looked
// for as the system takes a program's name (search_as_program): a name in
// double quotes as it stands; a bare first word along the search folders; a
// first word with a folder part, when the command holds blanks, cut at a
// blank, longest first, where a cut counts when the text before it ends in
// ".exe", ".com", ".bat" or ".cmd" or the word after it does not go on with
// the path (a word with a '\' or '/' that begins with neither a drive and a
// ':' nor a '\' or '/' goes on with it). A py.ini value as a whole comes
// first; one the INI reader took out of quotes is cut only after a program's
// extension. Not found, name_length covers the name a message should give.
void find_named_program(const wchar_t* command, CommandForm form, const RunContext& context, NamedProgram* program);
