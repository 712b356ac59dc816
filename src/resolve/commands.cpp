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
//               entries, every name of the section, however many; names cut
//               to 259 characters, values up to 1023: a longer one keeps its
//               entry, and asking for it ends the run;
//   [defaults]  python, pythonX = version text   read on demand by
//               configured_default, after the "py_" environment variable;
//               a value of more than 1023 characters counts as none.
// The global file (beside the launcher) is read first and the local one
// (per-user) second, so a local command replaces a global one of the same
// name; for defaults the local file is asked first.

#include "resolve/commands.h"

#include "core/diagnostics.h"
#include "core/launcher_main.h"
#include "resolve/search_path.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

CommandEntry command_table[command_table_capacity];
int command_count = 0;

wchar_t default_key[8] = L"pythonX";

// A value is read into one unit more than the longest that is kept, so
// that one of exactly 1023 characters is told from a longer one cut to fit.
constexpr DWORD profile_value_capacity = command_text_capacity + 1;
// The section's lines are read into a block of this size (most sections fit
// it), and when they do not fit, into a heap block that doubles from there
// until they do, up to the largest below. Both are kept for the next file.
constexpr DWORD section_first_capacity = 4096;
constexpr DWORD section_largest_capacity = 1u << 28;
static wchar_t section_first_block[section_first_capacity];
static wchar_t* section_heap_block = nullptr;
static DWORD section_heap_capacity = 0;

// The longest default kept is 1023 characters, as for a command.
constexpr size_t default_value_capacity = profile_value_capacity;
static wchar_t default_value_buffer[default_value_capacity];

// ---- the commands section

static bool is_blank_text(const wchar_t* text)
{
    return *skip_white_space(text) == L'\0';
}

// Beside each entry of command_table, the hash of its name (ASCII letters
// folded), and an index of the entries by that hash: open addressing over
// 256 slots, each 1 + an entry's place or 0. A slot names an entry only while
// that entry is in the table and names the slot back, so the index of an
// emptied table (command_count set to 0) reads as empty without clearing.
constexpr size_t command_slot_count = 256;
static_assert(command_slot_count > 2 * command_table_capacity, "the index keeps more than half its slots empty");
static size_t command_name_hashes[command_table_capacity];
static size_t command_slot_of[command_table_capacity];
static unsigned char command_slots[command_slot_count];

// The entry that slot names, or -1 when the slot is empty.
static int command_in_slot(size_t slot)
{
    int held = command_slots[slot] - 1;
    return held >= 0 && held < command_count && command_slot_of[held] == slot ? held : -1;
}

// The slot of the entry named name (hash is its hash), or the empty slot where it goes.
static size_t command_slot(const wchar_t* name, size_t hash)
{
    for (size_t slot = hash % command_slot_count;; slot = (slot + 1) % command_slot_count) {
        int held = command_in_slot(slot);
        if (held < 0 || (command_name_hashes[held] == hash && texts_equal_ignoring_case(command_table[held].name, name)))
            return slot;
    }
}

static CommandEntry* find_command(const wchar_t* name)
{
    int held = command_in_slot(command_slot(name, folded_hash(name, SIZE_MAX)));
    return held >= 0 ? &command_table[held] : nullptr;
}

// One "name=value" line of the commands section as written: its name,
// without the blanks and tabs at its ends and terminated in place, and its
// value, quotes included, without the white space at its ends.
struct WrittenLine {
    const wchar_t* name;
    size_t name_length;
    const wchar_t* value;
    size_t value_length;
};

// The commands section as written, split once into its lines, with an index
// of the first line of each name (open addressing over the names folded to
// ASCII lower case: a slot holds 1 + a line's place, or 0), so that each
// name of the table finds its line in one probe or a few.
struct WrittenSection {
    wchar_t* text;
    WrittenLine* lines;
    size_t count;
    unsigned* first_lines;
    size_t slot_count;  // a power of two, more than twice count
};

static const wchar_t* trimmed_end(const wchar_t* start, const wchar_t* end)
{
    while (end > start && is_white_space(end[-1]))
        --end;
    return end;
}

// The slot that holds the first line named name (of that length and hash),
// or the empty slot where it goes.
static size_t name_slot(const WrittenSection& section, const wchar_t* name, size_t length, size_t hash)
{
    size_t mask = section.slot_count - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        unsigned held = section.first_lines[slot];
        if (held == 0)
            return slot;
        const WrittenLine& line = section.lines[held - 1];
        if (line.name_length == length && units_equal_ignoring_case(line.name, name, length))
            return slot;
    }
}

// A block of capacity units for the section's lines: the first block, or
// the heap block, made larger when it is smaller; nullptr when there is no
// memory for that.
static wchar_t* section_block(DWORD capacity)
{
    if (capacity <= section_first_capacity)
        return section_first_block;
    if (capacity > section_heap_capacity) {
        wchar_t* larger = static_cast<wchar_t*>(malloc(capacity * sizeof(wchar_t)));
        if (larger == nullptr)
            return nullptr;
        free(section_heap_block);
        section_heap_block = larger;
        section_heap_capacity = capacity;
    }
    return section_heap_block;
}

static void release_written_section(WrittenSection& section)
{
    free(section.first_lines);
    free(section.lines);
}

// The lines of the section's text that hold '=', each split into its name
// and its value, into a heap block that doubles from 64 lines as they come;
// false when there is no memory for them. Each name is terminated in place,
// where a blank or tab after it or the '=' was, for the profile reader.
static bool split_lines(WrittenSection& section)
{
    size_t capacity = 0;
    wchar_t* next_line = nullptr;
    for (wchar_t* line = section.text; *line != L'\0'; line = next_line) {
        const wchar_t* equals = find_char(line, L'=');
        size_t line_length =
            equals != nullptr ? static_cast<size_t>(equals - line) + text_length(equals) : text_length(line);
        const wchar_t* line_end = line + line_length;
        next_line = line + line_length + 1;
        if (equals == nullptr)
            continue;
        if (section.count == capacity) {
            capacity = capacity == 0 ? 64 : 2 * capacity;
            WrittenLine* larger = static_cast<WrittenLine*>(calloc(capacity, sizeof(WrittenLine)));
            if (larger == nullptr)
                return false;
            if (section.count > 0)
                memcpy(larger, section.lines, section.count * sizeof(WrittenLine));
            free(section.lines);
            section.lines = larger;
        }
        // The section gives each name as the reader knows it, trimmed: only
        // blanks and tabs around it in a line as written are not part of it.
        WrittenLine& written = section.lines[section.count++];
        written.name = line;
        while (is_blank_or_tab(*written.name))
            ++written.name;
        const wchar_t* name_end = equals;
        while (name_end > written.name && is_blank_or_tab(name_end[-1]))
            --name_end;
        written.name_length = static_cast<size_t>(name_end - written.name);
        written.value = skip_white_space(equals + 1);
        written.value_length = static_cast<size_t>(trimmed_end(written.value, line_end) - written.value);
        line[static_cast<size_t>(written.name - line) + written.name_length] = L'\0';
    }
    return true;
}

// The index of the first line of each name, in a heap block of more than
// twice as many slots as lines; false when there is no memory for it.
static bool index_lines(WrittenSection& section)
{
    size_t slot_count = 1;
    while (slot_count <= 2 * section.count)
        slot_count *= 2;
    section.first_lines = static_cast<unsigned*>(calloc(slot_count, sizeof(unsigned)));
    if (section.first_lines == nullptr)
        return false;
    section.slot_count = slot_count;
    for (size_t i = 0; i < section.count; ++i) {
        const WrittenLine& written = section.lines[i];
        size_t slot =
            name_slot(section, written.name, written.name_length, folded_hash(written.name, written.name_length));
        if (section.first_lines[slot] == 0)
            section.first_lines[slot] = static_cast<unsigned>(i + 1);
    }
    return true;
}

// The section's lines in the first block, or in the heap block doubled from
// there until they fit, split and indexed; no lines when they do not fit the
// largest block or there is no memory for them. Lines without '=' are left
// out. release_written_section frees the lines and their index.
static WrittenSection read_written_section(const wchar_t* config_path)
{
    WrittenSection section = {nullptr, nullptr, 0, nullptr, 0};
    for (DWORD capacity = section_first_capacity; capacity <= section_largest_capacity; capacity *= 2) {
        wchar_t* text = section_block(capacity);
        if (text == nullptr)
            break;
        // A section that does not fit comes back cut, as capacity - 2 units.
        // The list is closed here whatever came back, an empty one included.
        DWORD length = GetPrivateProfileSectionW(L"commands", text, capacity, config_path);
        if (length < capacity - 2) {
            text[length] = L'\0';
            text[length + 1] = L'\0';
            section.text = text;
            break;
        }
    }
    if (section.text == nullptr || !split_lines(section) || !index_lines(section)) {
        trace(L"read_commands: %ls: no room for the lines as written\n", config_path);
        release_written_section(section);
        return WrittenSection{nullptr, nullptr, 0, nullptr, 0};
    }
    return section;
}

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

// The quote that the reader took off the value of name, told by the first
// line of that name (quote_taken_off); NUL when there is no such line.
static wchar_t dropped_quote(const WrittenSection& section, const wchar_t* name, size_t name_length,
                             size_t name_hash, const wchar_t* value, size_t value_length)
{
    unsigned held = section.first_lines[name_slot(section, name, name_length, name_hash)];
    if (held == 0)
        return L'\0';
    const WrittenLine& written = section.lines[held - 1];
    return quote_taken_off(written.value, written.value_length, value, value_length);
}

// Adds the commands of one file: each name of the section as written (the
// first line of a name decides its quote), with its value as the profile
// reader gives it. A value of more than 1023 characters is traced and keeps
// its entry, with no command, so that nothing else runs in its place; a
// blank value stores nothing and leaves an earlier entry in force.
void read_commands(const wchar_t* config_path)
{
    WrittenSection section = read_written_section(config_path);
    for (size_t line = 0; line < section.count; ++line) {
        const wchar_t* key = section.lines[line].name;
        size_t key_length = section.lines[line].name_length;
        if (key_length == 0)
            continue;
        wchar_t value[profile_value_capacity];
        DWORD returned = GetPrivateProfileStringW(L"commands", key, L"", value, profile_value_capacity, config_path);
        bool too_long = returned >= command_text_capacity;
        if (too_long)
            trace(L"read_commands: %ls: not enough space for %ls\n", config_path, key);
        if (is_blank_text(value))
            continue;
        size_t value_length = too_long ? 0 : text_length(value);

        // The name as the table holds it, cut to 259 characters, so that a
        // long name read from both files still gives one entry.
        size_t name_length = key_length < command_name_capacity ? key_length : command_name_capacity - 1;
        wchar_t name[command_name_capacity];
        put_units(name, key, name_length);

        size_t hash = folded_hash(name, name_length);
        size_t slot = command_slot(name, hash);
        int held = command_in_slot(slot);
        if (held < 0) {
            if (command_count >= command_table_capacity) {
                trace(L"can't add %ls = '%ls': no room\n", key, value);
                continue;
            }
            held = command_count++;
            command_slots[slot] = static_cast<unsigned char>(held + 1);
            command_slot_of[held] = slot;
            command_name_hashes[held] = hash;
        }
        CommandEntry* entry = &command_table[held];
        put_units(entry->name, name, name_length);
        put_units(entry->command, value, value_length);
        entry->value_too_long = too_long;
        entry->config_path = config_path;
        // The hash of the name as the table holds it is the key's when nothing was cut.
        size_t key_hash = name_length == key_length ? hash : folded_hash(key, key_length);
        entry->dropped_quote = too_long ? L'\0' : dropped_quote(section, key, key_length, key_hash, value, value_length);
    }
    release_written_section(section);
}

const CommandEntry* configured_command(const wchar_t* name)
{
    const CommandEntry* entry = find_command(name);
    static_assert(command_text_capacity == 1024, "the message names the longest value kept");
    if (entry != nullptr && entry->value_too_long)
        fatal_error(exit_child_process,
                    L"The value of the command '%ls' in '%ls' is too long: it has more than 1023 characters.",
                    entry->name, entry->config_path);
    return entry;
}

const CommandEntry* lookup_command(const wchar_t* name)
{
    const CommandEntry* entry = configured_command(name);
    if (entry != nullptr)
        return entry;
    return search_executable(name);
}

// ---- the defaults section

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
// then the local file, then the global file. A value of more than 1023
// characters is traced and counts as none, and the blanks and tabs at its
// ends are not part of it ("set py_python3=3.12 && tool" leaves "3.12 "); a
// value that is empty without them counts as none, at every level.
const wchar_t* configured_default()
{
    format_text(default_value_buffer, default_value_capacity, L"py_%ls", default_key);
    const wchar_t* result = nullptr;
    const wchar_t* source = L"environment";
    const wchar_t* variable = env_lookup(default_value_buffer);
    if (variable != nullptr) {
        if (copy_text(default_value_buffer, default_value_capacity - 1, variable))
            result = trimmed_value(default_value_buffer);
        else
            trace(L"configured value of '%ls' in %ls is too long\n", default_key, source);
    }

    const wchar_t* const files[] = {local_config_path, global_config_path};
    for (const wchar_t* file : files) {
        if (result != nullptr)
            break;
        if (file[0] == L'\0')
            continue;
        source = file;
        DWORD returned = GetPrivateProfileStringW(L"defaults", default_key, L"", default_value_buffer,
                                                  default_value_capacity, file);
        if (returned >= default_value_capacity - 1) {
            trace(L"configured value of '%ls' in %ls is too long\n", default_key, source);
            continue;
        }
        result = trimmed_value(default_value_buffer);
    }

    if (result == nullptr) {
        trace(L"found no configured value for '%ls'\n", default_key);
        return nullptr;
    }
    trace(L"found configured value '%ls=%ls' in %ls\n", default_key, result, source);
    return result;
}
