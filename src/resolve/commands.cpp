// SPDX-License-Identifier: MIT
// The [commands] sections (README, "py.ini"): every name that the section as
// written lists, its value as GetPrivateProfileStringW gives it, and the
// quote that the reader took off it, which the line as written tells.

#include "resolve/commands.h"

#include "core/diagnostics.h"

#include <stdlib.h>

// A value is read into one unit more than the longest that is kept, so
// that one of exactly 1023 characters is told from a longer one cut to fit.
constexpr DWORD profile_value_capacity = command_text_capacity + 1;
// The section as written is read into a block of this size, doubled until
// it fits, up to the largest.
constexpr DWORD section_first_capacity = 4096;
constexpr DWORD section_largest_capacity = 1u << 28;

namespace {

bool is_blank_text(const wchar_t* text)
{
    return *skip_white_space(text) == L'\0';
}

// The [commands] section as written, its lines ("name=value" and any
// others) each terminated, the list ended by an empty one, in a heap block
// that the caller frees; nullptr when it does not fit the largest block or
// there is no memory.
wchar_t* read_section_as_written(const wchar_t* config_path)
{
    for (DWORD capacity = section_first_capacity; capacity <= section_largest_capacity; capacity *= 2) {
        wchar_t* text = static_cast<wchar_t*>(malloc(capacity * sizeof(wchar_t)));
        if (text == nullptr)
            break;
        // A section that does not fit comes back cut, as capacity - 2 units.
        DWORD length = GetPrivateProfileSectionW(L"commands", text, capacity, config_path);
        if (length < capacity - 2) {
            text[length] = L'\0';
            text[length + 1] = L'\0';
            return text;
        }
        free(text);
    }
    trace(L"read_commands: %ls: no room for the lines as written\n", config_path);
    return nullptr;
}

// One line as written: its name without the blanks and tabs around it (as
// the profile reader knows it), and its value, quotes included, without the
// white space at its ends.
struct WrittenLine {
    wchar_t* name;
    size_t name_length;
    const wchar_t* value;
    size_t value_length;
};

// The line at line (false when it holds no '='), its name terminated in place.
bool split_line(wchar_t* line, WrittenLine* written)
{
    wchar_t* equals = const_cast<wchar_t*>(find_char(line, L'='));
    if (equals == nullptr)
        return false;
    const wchar_t* value_end = equals + text_length(equals);
    written->value = skip_white_space(equals + 1);
    while (value_end > written->value && is_white_space(value_end[-1]))
        --value_end;
    written->value_length = static_cast<size_t>(value_end - written->value);
    written->name = line;
    while (is_blank_or_tab(*written->name))
        ++written->name;
    wchar_t* name_end = equals;
    while (name_end > written->name && is_blank_or_tab(name_end[-1]))
        --name_end;
    written->name_length = static_cast<size_t>(name_end - written->name);
    *name_end = L'\0';
    return true;
}

// A name as the table holds it: cut to 259 characters, so that a long name
// read from both files still gives one entry.
size_t stored_length(size_t length)
{
    return length < command_name_capacity ? length : command_name_capacity - 1;
}

// The entry whose name is the first length units of name, or nullptr.
CommandEntry* entry_named(CommandTable* table, const wchar_t* name, size_t length)
{
    for (int i = 0; i < table->count; ++i) {
        const CommandEntry& entry = table->entries[i];
        if (text_length(entry.name) == length && units_equal_ignoring_case(entry.name, name, length))
            return &table->entries[i];
    }
    return nullptr;
}

// Stores the value that the reader gives for the line's name: a new entry,
// or the one of that name in the table, which takes this file's letter case
// and value. A blank value stores nothing.
void store_command(CommandTable* table, const WrittenLine& line, const wchar_t* config_path)
{
    wchar_t value[profile_value_capacity];
    DWORD returned =
        GetPrivateProfileStringW(L"commands", line.name, L"", value, profile_value_capacity, config_path);
    bool too_long = returned >= command_text_capacity;
    if (too_long)
        trace(L"read_commands: %ls: not enough space for %ls\n", config_path, line.name);
    if (is_blank_text(value))
        return;
    CommandEntry* entry = entry_named(table, line.name, stored_length(line.name_length));
    if (entry == nullptr) {
        if (table->count >= command_table_capacity) {
            trace(L"can't add %ls = '%ls': no room\n", line.name, value);
            return;
        }
        entry = &table->entries[table->count++];
    }
    size_t value_length = too_long ? 0 : text_length(value);
    copy_text_cut(entry->name, command_name_capacity, line.name);
    put_units(entry->command, value, value_length);
    entry->value_too_long = too_long;
    entry->config_path = config_path;
    entry->dropped_quote = too_long ? L'\0' : quote_taken_off(line.value, line.value_length, value, value_length);
}

}  // namespace

wchar_t quote_taken_off(const wchar_t* written, size_t written_length, const wchar_t* value, size_t value_length)
{
    // A value that differs in length (the file changed between the two
    // reads) is not the one written there: no quote is given back to it.
    if (written_length != value_length + 2)
        return L'\0';
    wchar_t quote = written[0];
    if ((quote != L'"' && quote != L'\'') || written[written_length - 1] != quote)
        return L'\0';
    for (size_t i = 0; i < value_length; ++i)
        if (written[i + 1] != value[i])
            return L'\0';
    return quote;
}

// Each name once, in the order of its first line, which tells the quote: the
// reader gives the first line's value for every line of that name.
void read_commands(CommandTable* table, const wchar_t* config_path)
{
    wchar_t* section = read_section_as_written(config_path);
    if (section == nullptr)
        return;
    for (wchar_t* line = section; *line != L'\0';) {
        wchar_t* next_line = line + text_length(line) + 1;
        WrittenLine written;
        if (split_line(line, &written) && written.name_length > 0) {
            const CommandEntry* entry = entry_named(table, written.name, stored_length(written.name_length));
            if (entry == nullptr || entry->config_path != config_path)
                store_command(table, written, config_path);
        }
        line = next_line;
    }
    free(section);
}

const CommandEntry* configured_command(const CommandTable& table, const wchar_t* name)
{
    const CommandEntry* entry = entry_named(const_cast<CommandTable*>(&table), name, text_length(name));
    static_assert(command_text_capacity == 1024, "the message names the longest value kept");
    if (entry != nullptr && entry->value_too_long)
        fatal_error(exit_child_process,
                    L"The value of the command '%ls' in '%ls' is too long: it has more than 1023 characters.",
                    entry->name, entry->config_path);
    return entry;
}
