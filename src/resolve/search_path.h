// SPDX-License-Identifier: MIT
// The search for a program along the launcher's search folders, as a console
// searches for a command (README, "Shebang lines").
#pragma once

#include "core/run_context.h"

// What the list of search folders is made of; any of them may be empty or nullptr.
struct SearchFolders {
    const wchar_t* launcher_path;      // its folder comes first
    const wchar_t* system_folder;
    const wchar_t* windows_folder;     // also gives the 16-bit system folder, "\System" below it
    const wchar_t* path_variable;      // PATH as it stands
    const wchar_t* current_directory;  // what a relative PATH entry lies below; empty: such entries are left out
};

// Writes the list for folders into list, ended, when its length (every
// folder's units and terminator, not the empty folder that ends the list) is
// below capacity, and leaves it empty otherwise (list may then be nullptr
// with capacity 0); returns that length either way, so that a first call
// sizes the block for the second.
size_t compose_search_list(wchar_t* list, size_t capacity, const SearchFolders& folders);

// The list for this run, from the system's folders, PATH and the current
// directory, in a heap block held for the run; an empty list when there is
// no memory for it, which then finds nothing rather than fall back on the
// system's order.
const wchar_t* read_search_folders(const wchar_t* launcher_path);
// PATHEXT, in a heap block held for the run, or nullptr when it is unset or
// there is no memory for it.
const wchar_t* read_search_extensions();

// How a name is tried in each folder.
enum ProgramSearch {
    // As a console looks for a command: the name as written when its
    // extension is one of PATHEXT, else the name with each of them in order;
    // without PATHEXT, only a name with an extension, as written.
    search_as_console,
    // As the system takes a program's name: as written when it ends in
    // ".exe", ".com", ".bat" or ".cmd"; as written and then with ".exe"
    // added when it has another extension ("python3.12"); with ".exe" added
    // when it has none.
    search_as_program,
};

// The one search for a program. A bare name is looked for in each of the
// run's search folders in order (leaving out every folder equal to
// skipped_folder, a full form, when it is not nullptr); a name with a folder
// part only in that folder: below the script's folder when it has neither a
// drive nor a leading '\', else as written. The first candidate that is an
// existing file, not a folder, goes into result (of program_path_capacity):
// true then; a path that does not fit is none.
bool find_program(const wchar_t* name, ProgramSearch search, const wchar_t* skipped_folder,
                  const RunContext& context, wchar_t* result);
