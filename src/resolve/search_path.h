// The search for a program along the launcher's search folders.
#pragma once

#include "resolve/commands.h"

// Holds the last search: name as asked, command the full path found.
extern CommandEntry path_command;

// The folders searched, ';'-separated, in a heap block made on the first
// search and kept (the host tests release it and set it back to nullptr).
extern wchar_t* search_list;

// What the list is made of; any of them may be empty or nullptr.
struct SearchFolders {
    const wchar_t* launcher_path;   // its folder, through the last '\', comes first
    const wchar_t* system_folder;
    const wchar_t* windows_folder;  // also gives the 16-bit system folder, "\System" below it
    const wchar_t* path_variable;   // PATH as it stands
};

// Writes the list for folders into list, terminated, when its length is
// below capacity (list may then be nullptr with capacity 0); returns that
// length either way, so that a first call sizes the block for the second.
size_t compose_search_list(wchar_t* list, size_t capacity, const SearchFolders& folders);

// &path_command when found, else nullptr.
const CommandEntry* search_executable(const wchar_t* name);
// One SearchPathW call along a ';'-separated list of folders (extension
// added as SearchPathW adds it) into result, of command_text_capacity; true
// when found and the full path fits. An empty list finds nothing.
bool search_along(const wchar_t* folders, const wchar_t* name, const wchar_t* extension, wchar_t* result);
// 0 and a heap copy of the variable's value that the caller frees; else 1.
int env_dup(const wchar_t* name, wchar_t** value);

// How the first token of a command line names its program.
enum ProgramNaming {
    program_with_folder,    // a '\', '/' or ':' in it: the system takes it as written
    program_bare_name,      // a bare name, copied out for search_program
    program_name_too_long,  // a bare name longer than the buffer: no such program
};

// The first token runs to the first blank or tab; behind a leading double
// quote it is the text up to the next one (or to the end).
ProgramNaming program_name_of(const wchar_t* command_line, wchar_t* name, size_t capacity);

// The full path of a bare program name along the search folders, ".exe"
// added when the name has no extension; nullptr when there is none.
const wchar_t* search_program(const wchar_t* name);
