// SPDX-License-Identifier: MIT
// The search for a program along the launcher's search folders, as a console
// searches for a command.
#pragma once

#include "resolve/commands.h"

// Holds the last search: name as asked, command the full path found.
extern CommandEntry path_command;

// The folders searched, each in its full form and NUL-terminated, in order,
// the list ended by an empty one; in a heap block made on the first search
// and kept (the host tests release it and set it back to nullptr).
extern wchar_t* search_list;
// PATHEXT, read on the first search of a program as the folders are and kept
// (nullptr when it is unset or there was no memory for its copy); the host
// tests release it and set both back.
extern wchar_t* search_extensions;
extern bool search_extensions_read;

// What the list is made of; any of them may be empty or nullptr.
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

// The full form of the first length units of path, terminated, into
// destination: '/' read as '\', runs of '\' as one, "." dropped and ".."
// taking away the folder before it (never the root), no final '\' but a
// drive's root ("C:\"). A path without a drive and a leading '\' lies below
// base, one with a leading '\' alone on base's drive (or share), "X:rest"
// below base when base lies on drive X. A "\\?\" or "\\.\" path is taken as
// it stands. Returns the length, or 0 (destination empty) when it, or a
// folder on the way to it, does not fit capacity, when it is empty, or when
// it needs a base that is not there (nullptr, empty, not a full path, or on
// another drive than "X:rest").
size_t normalize_path(wchar_t* destination, size_t capacity, const wchar_t* path, size_t length, const wchar_t* base);

// Whether two names are the same to the file system, which ignores letter
// case as the system's own case table folds it (not only for ASCII).
bool same_file_name(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length);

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

// The one search for a program. A bare name is looked for in each search
// folder in order (leaving out every folder equal to skipped_folder, a full
// form, when it is not nullptr); a name with a folder part only in that
// folder: below the script's folder when it has neither a drive nor a
// leading '\', else as written. The first candidate that is an existing
// file, not a folder, goes into result (of command_text_capacity): true
// then; a path that does not fit is none.
bool find_program(const wchar_t* name, ProgramSearch search, const wchar_t* skipped_folder, wchar_t* result);

// find_program as a console searches, into path_command: &path_command
// when found, else nullptr.
const CommandEntry* search_executable(const wchar_t* name);
// The same, leaving out every search folder that is skipped_folder.
const CommandEntry* search_executable_skipping(const wchar_t* name, const wchar_t* skipped_folder);
// 0 and a heap copy of the variable's value that the caller frees; else 1.
int env_dup(const wchar_t* name, wchar_t** value);

// find_program as the system takes a program's name: the full path of the
// program, in a buffer that the next call overwrites, or nullptr.
const wchar_t* search_program(const wchar_t* name);
