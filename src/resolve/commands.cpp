// SPDX-License-Identifier: MIT
// Named commands and default versions from the py.ini files.
//
// The files are Windows profile files read with GetPrivateProfileStringW, so
// comments, white space around keys and values, quotes and repeated keys
// follow that function, and section and key names match ignoring case. That
// reader takes the first and the last character off a value that begins and
// ends with the same quote (' or "), whether or not the two enclose it; the
// section's lines as written (GetPrivateProfileSectionW) tell where it did,
// and the table notes that quote beside the value it gave. Two
// sections are read:
//   [commands]  name = command line   into command_table, at most 100
//               entries; names cut to 259 characters, values up to 1023;
//   [defaults]  python, pythonX = version text   read on demand by
//               configured_default, after the "py_" environment variable.
// The global file (beside the launcher) is read first and the local one
// (per-user) second, so a local command replaces a global one of the same
// name; for defaults the local file is asked first.

#include "resolve/commands.h"

#include "core/diagnostics.h"
#include "core/launcher_main.h"
#include "resolve/search_path.h"

#include <stdlib.h>

CommandEntry command_table[command_table_capacity];
int command_count = 0;

wchar_t default_key[8] = L"pythonX";

constexpr DWORD profile_text_capacity = 1024;
// The section's lines are read into a heap block that doubles from this
// size until they fit, up to the largest below.
constexpr DWORD section_first_capacity = 4096;
constexpr DWORD section_largest_capacity = 1u << 28;

constexpr size_t default_value_capacity = 1024;
static wchar_t default_value_buffer[default_value_capacity];

// ---- the commands section

static bool is_blank_text(const wchar_t* text)
{
    return *skip_white_space(text) == L'\0';
}

static CommandEntry* find_command(const wchar_t* name)
{
    for (int i = 0; i < command_count; ++i)
        if (texts_equal_ignoring_case(command_table[i].name, name))
            return &command_table[i];
    return nullptr;
}

// The commands section's "name=value" lines, values as written, quotes
// included, in a heap block that the caller frees; nullptr when they do not
// fit the largest block or there is no memory for it.
static wchar_t* read_section_lines(const wchar_t* config_path)
{
    for (DWORD capacity = section_first_capacity; capacity <= section_largest_capacity; capacity *= 2) {
        wchar_t* lines = static_cast<wchar_t*>(malloc(capacity * sizeof(wchar_t)));
        if (lines == nullptr)
            break;
        // A section that does not fit comes back cut, as capacity - 2 units.
        // The list is closed here whatever came back, an empty one included.
        DWORD length = GetPrivateProfileSectionW(L"commands", lines, capacity, config_path);
        if (length < capacity - 2) {
            lines[length] = L'\0';
            lines[length + 1] = L'\0';
            return lines;
        }
        free(lines);
    }
    trace(L"read_commands: %ls: no room for the lines as written\n", config_path);
    return nullptr;
}

static const wchar_t* trimmed_end(const wchar_t* start, const wchar_t* end)
{
    while (end > start && is_white_space(end[-1]))
        --end;
    return end;
}

// The quote that the reader took off the value of name: the first line of
// that name must be, trimmed, exactly that quote, the value and the quote
// again. NUL when the line is the value as given, when there is no such
// line, and when the line is anything else (no guess is made).
static wchar_t dropped_quote(const wchar_t* lines, const wchar_t* name, const wchar_t* value)
{
    if (lines == nullptr)
        return L'\0';
    for (const wchar_t* line = lines; *line != L'\0'; line += text_length(line) + 1) {
        const wchar_t* equals = find_char(line, L'=');
        if (equals == nullptr)
            continue;
        const wchar_t* key = skip_white_space(line);
        const wchar_t* key_end = trimmed_end(key, equals);
        size_t name_length = text_length(name);
        if (static_cast<size_t>(key_end - key) != name_length)
            continue;
        bool same_name = true;
        for (size_t i = 0; same_name && i < name_length; ++i)
            same_name = fold_ascii_case(key[i]) == fold_ascii_case(name[i]);
        if (!same_name)
            continue;

        const wchar_t* written = skip_white_space(equals + 1);
        const wchar_t* written_end = trimmed_end(written, written + text_length(written));
        size_t value_length = text_length(value);
        wchar_t quote = *written;
        if ((quote != L'"' && quote != L'\'') || static_cast<size_t>(written_end - written) != value_length + 2 ||
            written_end[-1] != quote)
            return L'\0';
        for (size_t i = 0; i < value_length; ++i)
            if (written[i + 1] != value[i])
                return L'\0';
        return quote;
    }
    return L'\0';
}

// Adds the commands of one file. A name list of more than 1024 characters is
// cut by the system (the last name cut short) and the names that came back
// are used; a value that fills its 1024-character buffer is used as it came
// back. A blank value stores nothing and leaves an earlier entry in force.
void read_commands(const wchar_t* config_path)
{
    wchar_t* lines = read_section_lines(config_path);
    wchar_t names[profile_text_capacity];
    DWORD names_length = GetPrivateProfileStringW(L"commands", nullptr, L"", names, profile_text_capacity,
                                                  config_path);
    if (names_length == profile_text_capacity - 2)
        trace(L"read_commands: %ls: not enough space for names\n", config_path);
    // The list ends with an empty name; the last two places close it whatever came back.
    names[profile_text_capacity - 2] = L'\0';
    names[profile_text_capacity - 1] = L'\0';

    for (const wchar_t* key = names; *key != L'\0'; key += text_length(key) + 1) {
        wchar_t value[profile_text_capacity];
        DWORD value_length = GetPrivateProfileStringW(L"commands", key, L"", value, profile_text_capacity,
                                                      config_path);
        if (value_length == profile_text_capacity - 1)
            trace(L"read_commands: %ls: not enough space for %ls\n", config_path, key);
        if (is_blank_text(value))
            continue;

        // The name as the table holds it, so that a long name read from
        // both files still gives one entry.
        wchar_t name[command_name_capacity];
        copy_text_cut(name, command_name_capacity, key);

        CommandEntry* entry = find_command(name);
        if (entry == nullptr) {
            if (command_count >= command_table_capacity) {
                trace(L"can't add %ls = '%ls': no room\n", key, value);
                continue;
            }
            entry = &command_table[command_count++];
        }
        copy_text_cut(entry->name, command_name_capacity, name);
        copy_text_cut(entry->command, command_text_capacity, value);
        entry->dropped_quote = dropped_quote(lines, key, value);
    }
    free(lines);
}

const CommandEntry* lookup_command(const wchar_t* name)
{
    const CommandEntry* entry = find_command(name);
    if (entry != nullptr)
        return entry;
    return search_executable(name);
}

// ---- the defaults section

static bool is_blank_or_tab(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// The value less the blanks and tabs at its ends, in place; nullptr when
// nothing else is left.
static const wchar_t* trimmed_value(wchar_t* value)
{
    while (is_blank_or_tab(*value))
        ++value;
    size_t length = text_length(value);
    while (length > 0 && is_blank_or_tab(value[length - 1]))
        --length;
    value[length] = L'\0';
    return length > 0 ? value : nullptr;
}

// The version text for default_key: the environment variable "py_" + key,
// then the local file, then the global file. A value is cut to 1023
// characters, and the blanks and tabs at its ends are not part of it ("set
// py_python3=3.12 && tool" leaves "3.12 "); a value that is empty without
// them counts as none, at every level.
const wchar_t* configured_default()
{
    format_text(default_value_buffer, default_value_capacity, L"py_%ls", default_key);
    const wchar_t* result = nullptr;
    const wchar_t* source = L"environment";
    const wchar_t* variable = env_lookup(default_value_buffer);
    if (variable != nullptr) {
        copy_text_cut(default_value_buffer, default_value_capacity, variable);
        result = trimmed_value(default_value_buffer);
    }

    const wchar_t* const files[] = {local_config_path, global_config_path};
    for (const wchar_t* file : files) {
        if (result != nullptr)
            break;
        if (file[0] == L'\0')
            continue;
        GetPrivateProfileStringW(L"defaults", default_key, L"", default_value_buffer, default_value_capacity, file);
        result = trimmed_value(default_value_buffer);
        source = file;
    }

    if (result == nullptr) {
        trace(L"found no configured value for '%ls'\n", default_key);
        return nullptr;
    }
    trace(L"found configured value '%ls=%ls' in %ls\n", default_key, result, source);
    return result;
}
