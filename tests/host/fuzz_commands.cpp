// SPDX-License-Identifier: MIT
// Fuzz target: the two py.ini files, through read_commands into the command
// table, then the look-up of a command's name as a first line's command
// makes it (configured_command, then the search folders) and
// configured_default.
//
// The input is UTF-8 text: the global file up to the first NUL byte, the
// local file after it. Both are read as the launcher reads them (global
// first), then every key name found in either file is looked up, as written
// and in upper case, and the three defaults (python, python2, python3) are
// asked for. What must hold:
//   - the table's count stays within 100; every entry's name is 1 to 259
//     characters and names one of the two files; its command is 1 to 1023
//     characters and not blank, or empty when the value was too long; no two
//     names are equal ignoring case; configured_command finds each entry
//     under its own name in any ASCII case, finds no entry for a name that
//     the table does not hold, and one whose value was too long ends the run
//     with 101 and a message naming it and its file;
//   - nothing is lost, however long the key lists: every name of at most
//     258 characters with a non-blank value is in the table (while there
//     are at most 100 such names), with the local file's value when it has
//     one, else the global file's, whole; a value of more than 1023
//     characters leaves the entry too long, with that file;
//   - a look-up of a name without a folder part that falls through to the
//     search folders either finds nothing (an empty result) or an existing
//     file, not a folder, whose name begins with the very name asked;
//   - a configured default is the environment's value or the local or
//     global [defaults] value, without the blanks and tabs at its ends and
//     not empty; a value of blanks and tabs, or of more than 1023
//     characters, counts as none.

#include "host_text.h"
#include "fakes.h"

#include "core/decision.h"
#include "resolve/commands.h"
#include "resolve/defaults.h"
#include "resolve/search_path.h"

#include <sanitizer/asan_interface.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const wchar_t local_ini[] = L"C:\\Users\\u\\AppData\\Local\\py.ini";
const wchar_t global_ini[] = L"C:\\Tools\\py.ini";

// The run that every input reads its files in: a launcher beside the
// global file; its search folders and extensions are read once, in
// set_up_system, as one run reads them for all its searches.
RunContext context = {
    L"C:\\Tools\\tool.exe", L"C:\\Tools\\tool-script.py", L"C:\\Tools\\", L"C:\\Users\\u\\AppData\\Local",
    local_ini, global_ini, L"", L"C:\\Tools\\tool-script.py ", L"", nullptr,
};
CommandTable table;

bool blank(const wchar_t* text)
{
    for (; *text != 0; ++text)
        if (!is_white_space(*text))
            return false;
    return true;
}

wchar_t upper(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool has_folder_part(const wchar_t* name)
{
    for (const wchar_t* c = name; *c != 0; ++c)
        if (*c == L'\\' || *c == L'/' || *c == L':')
            return true;
    return false;
}

bool equal_cut(const wchar_t* stored, const wchar_t* value, size_t capacity)
{
    size_t i = 0;
    for (; i + 1 < capacity && value[i] != 0; ++i)
        if (stored[i] != value[i])
            return false;
    return stored[i] == 0;
}

// A file's key list and values as the system gives them, with room to spare.
constexpr DWORD roomy = 1 << 17;
wchar_t names_of[2][roomy];
wchar_t value_buffer[roomy];

// The file's UTF-8 bytes as the profile reader sees them.
void set_ini(const wchar_t* path, const uint8_t* bytes, size_t count)
{
    // A UTF-8 byte gives at most one unit; only a replayed input longer
    // than the fuzzer's inputs needs a block of its own.
    static wchar_t units_of_input[roomy];
    wchar_t* text = count < roomy ? units_of_input : static_cast<wchar_t*>(malloc(count * sizeof(wchar_t)));
    int length = count == 0 ? 0
                            : MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes),
                                                  static_cast<int>(count), text, static_cast<int>(count));
    fake_set_ini(path, text, static_cast<size_t>(length));
    if (text != units_of_input)
        free(text);
}

const wchar_t* file_value(int file, const wchar_t* name)
{
    GetPrivateProfileStringW(L"commands", name, L"", value_buffer, roomy, file == 0 ? global_ini : local_ini);
    return value_buffer;
}

void read_both(void*)
{
    read_commands(&table, context.global_config);
    read_commands(&table, context.local_config);
}

// A look-up as a first line's command makes it: the table, then, for a
// name without a folder part that it does not hold, the search folders.
const CommandEntry* looked_up;
const wchar_t* lookup_name;
wchar_t searched[program_path_capacity];
void look_up(void*)
{
    searched[0] = L'?';
    looked_up = configured_command(table, lookup_name);
    if (looked_up == nullptr && !has_folder_part(lookup_name))
        find_program(lookup_name, search_as_console, nullptr, context, searched);
}

const wchar_t* default_result;
wchar_t default_major;
wchar_t default_value[default_value_capacity];
void ask_default(void*)
{
    default_result = configured_default(default_major, context, default_value);
}

// The hash of each entry's name, filled by check_table.
unsigned entry_hashes[command_table_capacity];

// The target's own index of names by hash: open addressing over 4096 slots,
// each the place of a name plus one, valid only with this input's stamp, so
// that nothing is cleared between inputs. Two lists of names use it in turn.
constexpr size_t index_slots = 4096;
struct NameIndex {
    int place[index_slots];
    unsigned stamp[index_slots];
    unsigned current;
};

void start_index(NameIndex& index)
{
    ++index.current;
}

// The places whose name has that hash, one after the other: call with
// *slot = hash, then again while it returns a place; -1 ends the probe, with
// *slot where a new place of that hash goes.
int next_with_hash(const NameIndex& index, const unsigned* hashes, unsigned hash, size_t* slot)
{
    for (size_t at = *slot % index_slots;; at = (at + 1) % index_slots) {
        if (index.stamp[at] != index.current) {
            *slot = at;
            return -1;
        }
        int place = index.place[at];
        if (hashes[place] == hash) {
            *slot = at + 1;
            return place;
        }
    }
}

void put_place(NameIndex& index, size_t slot, int place)
{
    index.place[slot] = place;
    index.stamp[slot] = index.current;
}

NameIndex entry_index;
NameIndex distinct_index;
NameIndex asked_index;
const wchar_t* asked_names[64];
unsigned asked_hashes[64];

void check_table()
{
    INVARIANT(table.count >= 0 && table.count <= command_table_capacity);
    start_index(entry_index);
    for (int i = 0; i < table.count; ++i) {
        const CommandEntry& entry = table.entries[i];
        size_t name_length = 0;
        while (name_length < command_name_capacity && entry.name[name_length] != 0)
            ++name_length;
        INVARIANT(name_length > 0 && name_length < command_name_capacity);
        INVARIANT(entry.config_path == context.global_config || entry.config_path == context.local_config);
        size_t command_length = 0;
        while (command_length < command_text_capacity && entry.command[command_length] != 0)
            ++command_length;
        INVARIANT(command_length < command_text_capacity);
        INVARIANT(entry.value_too_long ? command_length == 0 && entry.dropped_quote == 0
                                       : command_length > 0 && !blank(entry.command));
        entry_hashes[i] = ascii_folded_hash(entry.name, command_name_capacity);
        size_t slot = entry_hashes[i];
        for (int j; (j = next_with_hash(entry_index, entry_hashes, entry_hashes[i], &slot)) >= 0;)
            INVARIANT(!same_ignoring_ascii_case(table.entries[j].name, entry.name));
        put_place(entry_index, slot, i);
    }
}

// The entry whose name is name ignoring case, found through entry_index, or
// nullptr.
const CommandEntry* entry_named(const wchar_t* name)
{
    unsigned hash = ascii_folded_hash(name, command_name_capacity);
    size_t slot = hash;
    for (int i; (i = next_with_hash(entry_index, entry_hashes, hash, &slot)) >= 0;)
        if (same_ignoring_ascii_case(table.entries[i].name, name))
            return &table.entries[i];
    return nullptr;
}

bool same_cut_name(const wchar_t* a, const wchar_t* b)
{
    for (size_t i = 0; i + 1 < command_name_capacity; ++i) {
        if (fold_ascii_case(a[i]) != fold_ascii_case(b[i]))
            return false;
        if (a[i] == 0)
            return true;
    }
    return true;
}

// The entry holds the value of file, whole, or is too long when the value
// does not fit the 1023 characters of a command.
void check_entry_value(const CommandEntry* entry, const wchar_t* value, int file)
{
    INVARIANT(entry->config_path == (file == 0 ? context.global_config : context.local_config));
    if (units(value) >= command_text_capacity)
        INVARIANT(entry->value_too_long);
    else
        INVARIANT(!entry->value_too_long && equal_cut(entry->command, value, command_text_capacity));
}

// Every name with a non-blank value is in the table with the value of the
// file read last that gives one; checked when the table had room for every
// name.
void check_nothing_lost()
{
    // A name takes at least two units of a list, its terminator included.
    constexpr size_t most_names = roomy;
    static const wchar_t* distinct[2 * most_names];
    static unsigned distinct_hashes[2 * most_names];
    int distinct_count = 0;
    // The value of each name of the two lists in its own file, in their
    // order, kept one after the other while there is room, and whether it
    // is blank.
    static wchar_t own_values[2 * roomy];
    static const wchar_t* own_value[2 * most_names];
    static bool blank_value[2 * most_names];
    size_t kept = 0;
    int named = 0;
    start_index(distinct_index);
    for (int file = 0; file < 2; ++file) {
        for (const wchar_t* name = names_of[file]; *name != 0; name += units(name) + 1) {
            const wchar_t* value = file_value(file, name);
            size_t size = units(value) + 1;
            own_value[named] = nullptr;  // asked for again when there is no room
            if (kept + size <= sizeof own_values / sizeof own_values[0]) {
                memcpy(own_values + kept, value, size * sizeof(wchar_t));
                own_value[named] = own_values + kept;
                kept += size;
            }
            blank_value[named] = blank(value);
            if (blank_value[named++])
                continue;
            unsigned hash = ascii_folded_hash(name, command_name_capacity - 1);
            bool known = false;
            size_t slot = hash;
            for (int i; !known && (i = next_with_hash(distinct_index, distinct_hashes, hash, &slot)) >= 0;)
                known = same_cut_name(distinct[i], name);
            if (!known) {
                distinct_hashes[distinct_count] = hash;
                put_place(distinct_index, slot, distinct_count);
                distinct[distinct_count++] = name;
            }
        }
    }
    if (distinct_count > command_table_capacity)
        return;

    named = 0;
    for (int file = 0; file < 2; ++file) {
        for (const wchar_t* name = names_of[file]; *name != 0; name += units(name) + 1) {
            const wchar_t* own = own_value[named];
            bool blank_here = blank_value[named++];
            if (units(name) >= command_name_capacity - 1 || blank_here)
                continue;
            const CommandEntry* entry = entry_named(name);
            INVARIANT(entry != nullptr);
            // The local value wins when there is one. A name of the local
            // list has its own value there; one of the global list has its
            // own value in the global file, which is asked for only when the
            // local file gives none.
            const wchar_t* local = file == 1 && own != nullptr ? own : file_value(1, name);
            if (!blank(local))
                check_entry_value(entry, local, 1);
            else
                check_entry_value(entry, file == 0 && own != nullptr ? own : file_value(0, name), 0);
        }
    }
}

// The name in one heap block that every look-up reuses, between two
// poisoned stretches of 16 bytes, as a block of its own size lies between
// its redzones: a read past either end of the name is caught without a block
// for each look-up. The copy starts 16 bytes into the block, on the 8-byte
// boundary that poisoning needs.
const wchar_t* fenced_copy(const wchar_t* name)
{
    constexpr size_t fence_units = 8;
    static wchar_t* block = static_cast<wchar_t*>(malloc((roomy + 2 * fence_units) * sizeof(wchar_t)));
    static size_t fenced_units = 0;
    size_t size = units(name) + 1;
    if (block == nullptr || size > roomy)
        abort();
    ASAN_UNPOISON_MEMORY_REGION(block, (fenced_units + 2 * fence_units) * sizeof(wchar_t));
    wchar_t* copy = block + fence_units;
    memcpy(copy, name, size * sizeof(wchar_t));
    ASAN_POISON_MEMORY_REGION(block, fence_units * sizeof(wchar_t));
    ASAN_POISON_MEMORY_REGION(copy + size, fence_units * sizeof(wchar_t));
    fenced_units = size;
    return copy;
}

// The message of a look-up of a command whose value is too long names the
// command and its file.
bool names_too_long_entry(const CommandEntry& entry)
{
    wchar_t expected[1024];
    size_t length = 0;
    const wchar_t* parts[] = {L"The value of the command '", entry.name, L"' in '", entry.config_path,
                              L"' is too long"};
    for (const wchar_t* part : parts)
        for (; *part != 0 && length + 1 < 1024; ++part)
            expected[length++] = *part;
    expected[length] = 0;
    for (size_t i = 0; i < length; ++i)
        if (outcome.message[i] != expected[i])
            return false;
    return true;
}

void check_lookup(const wchar_t* name)
{
    const wchar_t* asked = fenced_copy(name);
    lookup_name = asked;
    run_guarded(look_up, nullptr);
    const CommandEntry* entry = entry_named(asked);
    if (entry != nullptr && entry->value_too_long) {
        INVARIANT(outcome.kind == outcome_fatal && outcome.exit_code == 101);
        INVARIANT(names_too_long_entry(*entry));
        looked_up = entry;
        return;
    }
    INVARIANT(outcome.kind == outcome_returned);
    INVARIANT((looked_up != nullptr) == (entry != nullptr));
    if (looked_up != nullptr) {
        INVARIANT(looked_up >= table.entries && looked_up < table.entries + table.count);
        INVARIANT(same_ignoring_ascii_case(looked_up->name, asked));
        return;
    }
    if (has_folder_part(asked) || searched[0] == 0)
        return;
    size_t found_length = 0;
    while (found_length < program_path_capacity && searched[found_length] != 0)
        ++found_length;
    INVARIANT(found_length < program_path_capacity);
    FakeFileKind kind;
    INVARIANT(fake_find_file(searched, &kind) && kind != fake_directory);
    const wchar_t* file_name = searched + found_length;
    while (file_name > searched && file_name[-1] != L'\\')
        --file_name;
    size_t asked_length = units(asked);
    INVARIANT(units(file_name) >= asked_length && memcmp(file_name, asked, asked_length * sizeof(wchar_t)) == 0);
}

bool blank_or_tab(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

void check_defaults()
{
    const wchar_t majors[] = {0, L'2', L'3'};
    for (wchar_t major : majors) {
        wchar_t key[8] = L"pythonX";
        key[6] = major;
        default_major = major;
        run_guarded(ask_default, nullptr);
        INVARIANT(outcome.kind == outcome_returned);
        if (major == L'2') {
            INVARIANT(default_result != nullptr && units(default_result) == 3 && equal_cut(default_result, L"2.7", 4));
            continue;
        }
        const wchar_t* expected = nullptr;
        static wchar_t from_file[roomy];
        for (int file = 1; file >= 0 && expected == nullptr; --file) {
            GetPrivateProfileStringW(L"defaults", key, L"", from_file, roomy, file == 0 ? global_ini : local_ini);
            if (units(from_file) > 1023)
                continue;  // too long: as none
            wchar_t* start = from_file;
            while (blank_or_tab(*start))
                ++start;
            size_t length = units(start);
            while (length > 0 && blank_or_tab(start[length - 1]))
                --length;
            start[length] = 0;
            if (length > 0)
                expected = start;
        }
        if (expected == nullptr) {
            INVARIANT(default_result == nullptr);
        } else {
            INVARIANT(default_result != nullptr);
            INVARIANT(equal_cut(default_result, expected, 1024));
        }
    }
}

// The environment and the files that every input finds, set once with the
// run's search folders and extensions: nothing that the target runs changes
// them, and each input only sets the two py.ini files again.
void set_up_system()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    fake_system_reset();
    fake_set_env(L"PATHEXT", L".COM;.EXE");
    fake_set_env(L"py_python2", L" 2.7\t");
    fake_add_search_directory(L"C:\\Tools");
    fake_add_search_directory(L"C:\\Program Files\\Python311");
    fake_add_file(L"C:\\Tools\\pip.exe", fake_exe_64);
    fake_add_file(L"C:\\Tools\\black.com", fake_exe_64);
    fake_add_file(L"C:\\Program Files\\Python311\\python.exe", fake_exe_64);
    context.search_folders = read_search_folders(context.launcher_path);
    context.search_extensions = read_search_extensions();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    set_up_system();
    fake_launcher_reset();
    table.count = 0;

    const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0, size));
    size_t global_size = split != nullptr ? static_cast<size_t>(split - data) : size;
    const uint8_t* local_bytes = split != nullptr ? split + 1 : data + size;
    size_t local_size = static_cast<size_t>(data + size - local_bytes);

    set_ini(global_ini, data, global_size);
    set_ini(local_ini, local_bytes, local_size);
    GetPrivateProfileStringW(L"commands", nullptr, L"", names_of[0], roomy, global_ini);
    GetPrivateProfileStringW(L"commands", nullptr, L"", names_of[1], roomy, local_ini);

    run_guarded(read_both, nullptr);
    INVARIANT(outcome.kind == outcome_returned);
    check_table();
    check_nothing_lost();

    for (int i = 0; i < table.count; ++i) {
        wchar_t shouted[command_name_capacity];
        size_t n = 0;
        for (; table.entries[i].name[n] != 0; ++n)
            shouted[n] = upper(table.entries[i].name[n]);
        shouted[n] = 0;
        const CommandEntry* entry = &table.entries[i];
        check_lookup(entry->name);
        INVARIANT(looked_up == entry);
        check_lookup(shouted);
        INVARIANT(looked_up == entry);
    }
    // The first names of each file as written, whether stored or not. A name
    // that is, unit for unit, an entry's name or one asked before here is
    // not asked again: nothing that a look-up reads has changed since, so it
    // would check the same.
    start_index(asked_index);
    int asked_count = 0;
    for (int file = 0; file < 2; ++file) {
        int asked = 0;
        for (const wchar_t* name = names_of[file]; *name != 0 && asked < 32; name += units(name) + 1, ++asked) {
            unsigned hash = ascii_folded_hash(name, SIZE_MAX);
            bool known = false;
            size_t slot = hash;
            for (int i; !known && (i = next_with_hash(entry_index, entry_hashes, hash, &slot)) >= 0;)
                known = texts_equal(table.entries[i].name, name);
            slot = hash;
            for (int i; !known && (i = next_with_hash(asked_index, asked_hashes, hash, &slot)) >= 0;)
                known = texts_equal(asked_names[i], name);
            if (known)
                continue;
            check_lookup(name);
            asked_hashes[asked_count] = hash;
            put_place(asked_index, slot, asked_count);
            asked_names[asked_count++] = name;
        }
    }
    check_lookup(L"pip");
    check_lookup(L"python.exe");

    check_defaults();

    // Everything allocated for this input is released with it (the py.ini
    // files' blocks and the search folders are kept for the next input's),
    // so that libFuzzer's leak check sees balanced allocations.
    fake_launcher_reset();
    return 0;
}
