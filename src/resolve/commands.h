// SPDX-License-Identifier: MIT
// The [commands] sections of the two py.ini files: named commands that a
// first line may use (README, "py.ini").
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
    const wchar_t* config_path;  // the py.ini file the value came from
};

struct CommandTable {
    CommandEntry entries[command_table_capacity];
    int count;
};

// Adds the commands of the file at config_path (which must stay valid for
// the whole run) to table: a name already there takes the new value.
void read_commands(CommandTable* table, const wchar_t* config_path);
// The entry of that name (ASCII case folded), or nullptr. An entry whose
// value is too long ends the run with exit code 101.
const CommandEntry* configured_command(const CommandTable& table, const wchar_t* name);
// The quote that the INI reader took off the value it gave (value_length
// units) when the line's value as written (written_length units, trimmed)
// is exactly that quote, the same units and the quote again; NUL otherwise.
wchar_t quote_taken_off(const wchar_t* written, size_t written_length, const wchar_t* value, size_t value_length);
