// SPDX-License-Identifier: MIT
// Named commands and default versions from the two py.ini files and the
// "py_" environment variables.
#pragma once

#include "core/text.h"

constexpr size_t command_name_capacity = 260;
constexpr size_t command_text_capacity = 1024;
constexpr int command_table_capacity = 100;

struct CommandEntry {
    wchar_t name[command_name_capacity];
    wchar_t command[command_text_capacity];
    // The quote that the INI reader took off both ends of the value as
    // written, or NUL; command is the value without it.
    wchar_t dropped_quote;
    // The value has more than 1023 characters: command is empty, and a
    // look-up of the name ends the run rather than run anything else.
    bool value_too_long;
    const wchar_t* config_path;  // the py.ini file the value came from; nullptr for a search result
};

extern CommandEntry command_table[command_table_capacity];
extern int command_count;

// "pythonX": the seventh character is set by choose_interpreter before every
// call of configured_default, to a major version character or to NUL.
extern wchar_t default_key[8];

// Adds the file's commands; config_path must stay valid for the whole run.
void read_commands(const wchar_t* config_path);
// configured_command, else the search result.
const CommandEntry* lookup_command(const wchar_t* name);
// The configured entry of that name (ASCII case folded), or nullptr. An
// entry whose value is too long ends the run with exit code 101.
const CommandEntry* configured_command(const wchar_t* name);
// The quote that the INI reader took off the value it gave (value_length
// units) when the line's value as written (written_length units, trimmed)
// is exactly that quote, the same units and the quote again; NUL otherwise.
wchar_t quote_taken_off(const wchar_t* written, size_t written_length, const wchar_t* value, size_t value_length);
// The version text configured for default_key without blanks and tabs at its
// ends, or nullptr. Valid until the next call.
const wchar_t* configured_default();
