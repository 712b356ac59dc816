// SPDX-License-Identifier: MIT
// The install directory of a registered interpreter, the program that its
// installer names, and the candidate paths below the directory: the parts of
// the registry scan that make no system call.
#pragma once

#include "core/text.h"

struct InterpreterTable;

// Placed between the install directory and "python.exe", in this order; ends with nullptr.
extern const wchar_t* const install_suffixes[];

// The path of an InstallPath or ExecutablePath value of byte_count bytes, in
// place: the data less its terminating NUL (a value stored without one
// keeps every character, up to value_capacity - 1, never one more). False
// when it holds no text.
bool take_program_path(wchar_t* value, size_t value_capacity, size_t byte_count);
// An install folder's path less one trailing backslash, in place, so that
// each of install_suffixes brings its own: "E:\" gives "E:", "C:\Py\" "C:\Py".
void drop_trailing_backslash(wchar_t* path);
// A drive, a colon and a backslash ("C:\Python312", "E:\"), or
// "\\server\share": a path that names the same file whatever the current
// directory.
bool is_absolute_path(const wchar_t* path);
// install directory + suffix + "python.exe" into candidate; false, and
// candidate empty, when that does not fit path_capacity.
bool form_candidate(wchar_t* candidate, const wchar_t* install_directory, const wchar_t* suffix);
// True when a record of the table holds this path (quotes aside, ASCII case folded).
bool executable_already_found(const InterpreterTable& table, const wchar_t* candidate);
// The path as a record stores it, in double quotes when it holds a blank.
// False, and nothing stored, when that form does not fit path_capacity.
bool store_executable_path(wchar_t* executable_path, const wchar_t* candidate);
