// SPDX-License-Identifier: MIT
// The system's side of the host build: environment, profile files, files
// and folders, the current directory and the UTF-8 converter, all in memory.
//
// The fakes keep to the results that the launcher's code relies on (see
// host_windows.h) and use none of the C runtime's wide functions, which are
// wrong with a 16-bit wchar_t. Each output buffer is probed at both ends of
// the capacity the caller gives, so that a capacity larger than the real
// buffer is reported by AddressSanitizer at once.

#include "fakes.h"
#include "../host_text.h"
#include "fake_text.h"

#include <sanitizer/asan_interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// ---- small wide-text helpers of the fakes' own (the launcher's are under test)


// Reads the first byte of [start, start + size) that is not its owner's, if
// there is one, so that AddressSanitizer reports it there.
void check_region(const void* start, size_t size)
{
    const volatile char* stray =
        static_cast<const volatile char*>(__asan_region_is_poisoned(const_cast<void*>(start), size));
    if (stray != nullptr)
        (void)*stray;
}

// Both texts are measured (checked) before they are compared.
bool equal_ignoring_case(const wchar_t* a, const wchar_t* b)
{
    return unchecked::equal_ignoring_case(a, units(a), b, units(b));
}

wchar_t* duplicate(const wchar_t* text, size_t length)
{
    wchar_t* copy = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
    if (copy == nullptr)
        abort();
    memcpy(copy, text, length * sizeof(wchar_t));
    copy[length] = 0;
    return copy;
}

wchar_t* duplicate(const wchar_t* text)
{
    return duplicate(text, units(text));
}

// Touches the first and the last unit of a claimed output buffer.
void probe(wchar_t* buffer, size_t capacity)
{
    if (capacity == 0)
        return;
    volatile wchar_t* first = buffer;
    volatile wchar_t* last = buffer + capacity - 1;
    wchar_t a = *first;
    *first = a;
    wchar_t b = *last;
    *last = b;
}

// New places are zeroed, so that a place can keep its own blocks for reuse.
template <typename T>
void grow(T*& items, int& capacity, int needed)
{
    if (needed <= capacity)
        return;
    int new_capacity = capacity == 0 ? 8 : capacity * 2;
    while (new_capacity < needed)
        new_capacity *= 2;
    T* bigger = static_cast<T*>(realloc(items, static_cast<size_t>(new_capacity) * sizeof(T)));
    if (bigger == nullptr)
        abort();
    memset(static_cast<void*>(bigger + capacity), 0, static_cast<size_t>(new_capacity - capacity) * sizeof(T));
    items = bigger;
    capacity = new_capacity;
}

DWORD last_error = 0;

// ---- environment

struct EnvVariable {
    wchar_t* name;
    wchar_t* value;
};

EnvVariable* env_variables = nullptr;
int env_count = 0;
int env_capacity = 0;

EnvVariable* find_env(const wchar_t* name)
{
    for (int i = 0; i < env_count; ++i)
        if (equal_ignoring_case(env_variables[i].name, name))
            return &env_variables[i];
    return nullptr;
}

// ---- profile files

// Names and values are stretches of the file's text, known by their lengths
// (no terminator), and a key by its folded hash too: the targets look names
// up many times for every input.
struct IniKey {
    const wchar_t* name;
    size_t name_length;
    unsigned name_hash;
    const wchar_t* value;
    size_t value_length;
    const wchar_t* written;  // the value as written, trimmed, quotes kept; nullptr for a line without '='
    size_t written_length;
};

struct IniSection {
    const wchar_t* name;
    size_t name_length;
    IniKey* keys;
    int key_count;
    int key_capacity;
};

// The names and values of a file are stretches of one copy of its text
// (text). A file's blocks (its sections, their keys, its text) are kept when
// it is cleared, and the next file parsed in its place reuses them: the
// targets set two files for every input. The index finds a key by its hash:
// open addressing over a power of two of slots, filled in file order, so that
// of two keys of the same name the first one is met first.
struct IndexSlot {
    int section;  // -1: empty
    int key;
};

// A section's list as the profile calls hand it, kept until the file is set
// again: the targets ask for the same lists many times for every input.
struct SectionList {
    wchar_t* section;  // the section's name as asked; nullptr while there is no list
    wchar_t* list;
    size_t length;
    size_t capacity;
};

struct IniFile {
    wchar_t* path;
    size_t path_length;
    IniSection* sections;
    int section_count;
    int section_capacity;
    wchar_t* text;
    size_t text_capacity;
    IndexSlot* index;
    size_t index_capacity;
    size_t index_mask;  // the slots in use, less one
    SectionList lists[2];  // the names alone, the lines with values
};

IniFile* ini_files = nullptr;
int ini_count = 0;
int ini_capacity = 0;

void clear_ini(IniFile& file)
{
    free(file.path);
    file.path = nullptr;
    file.section_count = 0;
    for (SectionList& list : file.lists) {
        free(list.section);
        list.section = nullptr;
    }
}

// The path is measured once (checked), so that it is compared only with
// stored paths of its length.
IniFile* find_ini(const wchar_t* path)
{
    size_t length = units(path);
    for (int i = 0; i < ini_count; ++i)
        if (unchecked::equal_ignoring_case(path, length, ini_files[i].path, ini_files[i].path_length))
            return &ini_files[i];
    return nullptr;
}

bool is_ini_blank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r';
}

void trim(const wchar_t*& start, const wchar_t*& end)
{
    while (start < end && is_ini_blank(*start))
        ++start;
    while (end > start && is_ini_blank(end[-1]))
        --end;
}

void index_keys(IniFile& file)
{
    size_t key_total = 0;
    for (int s = 0; s < file.section_count; ++s)
        key_total += static_cast<size_t>(file.sections[s].key_count);
    size_t needed = 16;
    while (needed < 2 * key_total)
        needed *= 2;
    if (file.index_capacity < needed) {
        free(file.index);
        file.index = static_cast<IndexSlot*>(malloc(needed * sizeof(IndexSlot)));
        if (file.index == nullptr)
            abort();
        file.index_capacity = needed;
    }
    size_t mask = needed - 1;
    file.index_mask = mask;
    for (size_t i = 0; i <= mask; ++i)
        file.index[i].section = -1;
    for (int s = 0; s < file.section_count; ++s) {
        for (int k = 0; k < file.sections[s].key_count; ++k) {
            size_t slot = file.sections[s].keys[k].name_hash & mask;
            while (file.index[slot].section >= 0)
                slot = (slot + 1) & mask;
            file.index[slot] = IndexSlot{s, k};
        }
    }
}

// The first key of that name in a section of that name, or nullptr.
const IniKey* find_key(const IniFile& file, const wchar_t* section, size_t section_length, const wchar_t* key,
                       size_t key_length)
{
    unsigned hash = unchecked::folded_hash(key, key_length);
    size_t mask = file.index_mask;
    for (size_t slot = hash & mask; file.index[slot].section >= 0; slot = (slot + 1) & mask) {
        const IniSection& candidate = file.sections[file.index[slot].section];
        const IniKey& entry = candidate.keys[file.index[slot].key];
        if (entry.name_hash == hash &&
            unchecked::equal_ignoring_ascii_case(entry.name, entry.name_length, key, key_length) &&
            unchecked::equal_ignoring_ascii_case(candidate.name, candidate.name_length, section, section_length))
            return &entry;
    }
    return nullptr;
}

// The text is checked once, whole, as it is copied; its lines are scanned
// unchecked.
void parse_ini(IniFile& file, const wchar_t* given_text, size_t length)
{
    if (file.text_capacity < length + 1) {
        free(file.text);
        file.text_capacity = length + 1;
        file.text = static_cast<wchar_t*>(malloc(file.text_capacity * sizeof(wchar_t)));
        if (file.text == nullptr)
            abort();
    }
    memcpy(file.text, given_text, length * sizeof(wchar_t));
    const wchar_t* text = file.text;
    IniSection* section = nullptr;
    const wchar_t* end_of_text = text + length;
    for (const wchar_t* line = text; line < end_of_text;) {
        const wchar_t* line_end = unchecked::line_end(line, end_of_text);
        const wchar_t* start = line;
        const wchar_t* end = line_end;
        line = line_end < end_of_text ? line_end + 1 : line_end;
        trim(start, end);
        if (start == end || *start == L';')
            continue;

        if (*start == L'[') {
            const wchar_t* close = end;
            while (close > start && close[-1] != L']')
                --close;
            if (close > start + 1) {
                const wchar_t* name_start = start + 1;
                const wchar_t* name_end = close - 1;
                trim(name_start, name_end);
                grow(file.sections, file.section_capacity, file.section_count + 1);
                section = &file.sections[file.section_count++];
                section->name_length = static_cast<size_t>(name_end - name_start);
                section->name = name_start;
                section->key_count = 0;
                continue;
            }
        }
        if (section == nullptr)
            continue;

        const wchar_t* equals = unchecked::find_unit(start, end, L'=');
        const wchar_t* name_start = start;
        const wchar_t* name_end = equals;
        trim(name_start, name_end);
        if (name_start == name_end)
            continue;
        const wchar_t* value_start = equals < end ? equals + 1 : end;
        const wchar_t* value_end = end;
        trim(value_start, value_end);
        size_t written_length = equals < end ? static_cast<size_t>(value_end - value_start) : 0;
        const wchar_t* written = equals < end ? value_start : nullptr;
        if (value_end - value_start >= 2 && (*value_start == L'"' || *value_start == L'\'') &&
            value_end[-1] == *value_start) {
            ++value_start;
            --value_end;
        }
        grow(section->keys, section->key_capacity, section->key_count + 1);
        IniKey& key = section->keys[section->key_count++];
        key.name_length = static_cast<size_t>(name_end - name_start);
        key.name = name_start;
        key.name_hash = unchecked::folded_hash(key.name, key.name_length);
        key.value_length = static_cast<size_t>(value_end - value_start);
        key.value = value_start;
        key.written = written;
        key.written_length = written_length;
    }
    index_keys(file);
}

// ---- files and the search order

struct FakeFile {
    wchar_t* path;
    size_t path_length;
    FakeFileKind kind;
};

FakeFile* files = nullptr;
int file_count = 0;
int file_capacity = 0;


const wchar_t default_current_directory[] = L"C:\\here";
wchar_t* current_directory = nullptr;  // nullptr: default_current_directory


// As find_ini.
const FakeFile* find_file(const wchar_t* path)
{
    size_t length = units(path);
    for (int i = 0; i < file_count; ++i)
        if (unchecked::equal_ignoring_case(path, length, files[i].path, files[i].path_length))
            return &files[i];
    return nullptr;
}

}  // namespace

// ---- the fakes' own set-up

void fake_system_reset()
{
    for (int i = 0; i < env_count; ++i) {
        free(env_variables[i].name);
        free(env_variables[i].value);
    }
    env_count = 0;
    for (int i = 0; i < ini_count; ++i)
        clear_ini(ini_files[i]);
    ini_count = 0;
    for (int i = 0; i < file_count; ++i)
        free(files[i].path);
    file_count = 0;
    free(current_directory);
    current_directory = nullptr;
    last_error = 0;
}

void fake_set_current_directory(const wchar_t* directory)
{
    free(current_directory);
    current_directory = directory != nullptr ? duplicate(directory) : nullptr;
}

void fake_set_env(const wchar_t* name, const wchar_t* value)
{
    EnvVariable* variable = find_env(name);
    if (value == nullptr) {
        if (variable != nullptr) {
            free(variable->name);
            free(variable->value);
            *variable = env_variables[--env_count];
        }
        return;
    }
    if (variable == nullptr) {
        grow(env_variables, env_capacity, env_count + 1);
        variable = &env_variables[env_count++];
        variable->name = duplicate(name);
    } else {
        free(variable->value);
    }
    variable->value = duplicate(value);
}

void fake_set_ini(const wchar_t* file_name, const wchar_t* text, size_t length)
{
    IniFile* file = find_ini(file_name);
    if (file != nullptr) {
        clear_ini(*file);
    } else {
        grow(ini_files, ini_capacity, ini_count + 1);
        file = &ini_files[ini_count++];
    }
    file->path = duplicate(file_name);
    file->path_length = units(file_name);
    parse_ini(*file, text, length);
}

void fake_add_file(const wchar_t* full_path, FakeFileKind kind)
{
    grow(files, file_capacity, file_count + 1);
    files[file_count++] = FakeFile{duplicate(full_path), units(full_path), kind};
}

void fake_add_search_directory(const wchar_t* directory)
{
    EnvVariable* path = find_env(L"PATH");
    if (path == nullptr || path->value[0] == 0) {
        fake_set_env(L"PATH", directory);
        return;
    }
    size_t path_length = units(path->value);
    size_t directory_length = units(directory);
    wchar_t* joined = static_cast<wchar_t*>(malloc((path_length + directory_length + 2) * sizeof(wchar_t)));
    if (joined == nullptr)
        abort();
    memcpy(joined, path->value, path_length * sizeof(wchar_t));
    joined[path_length] = L';';
    memcpy(joined + path_length + 1, directory, (directory_length + 1) * sizeof(wchar_t));
    fake_set_env(L"PATH", joined);
    free(joined);
}

bool fake_find_file(const wchar_t* full_path, FakeFileKind* kind)
{
    const FakeFile* file = find_file(full_path);
    if (file != nullptr && kind != nullptr)
        *kind = file->kind;
    return file != nullptr;
}

// ---- the system calls

DWORD GetLastError()
{
    return last_error;
}

void SetLastError(DWORD error)
{
    last_error = error;
}

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCCH bytes, int byte_count, LPWSTR wide, int wide_count)
{
    if (code_page != CP_UTF8 || flags != 0) {
        fprintf(stderr, "MultiByteToWideChar: the host build converts only UTF-8 with flags 0 (got %u, %u)\n",
                code_page, flags);
        abort();
    }
    if (bytes == nullptr || byte_count == 0 || byte_count < -1 || wide_count < 0) {
        last_error = 87;  // ERROR_INVALID_PARAMETER
        return 0;
    }
    size_t count = byte_count == -1 ? strlen(bytes) + 1 : static_cast<size_t>(byte_count);

    // Every byte claimed is checked at once, the whole of the output buffer
    // as well as its ends, and the conversion runs unchecked.
    check_region(bytes, count);
    check_region(wide, static_cast<size_t>(wide_count) * sizeof(wchar_t));
    size_t units = unchecked::utf8_to_utf16(reinterpret_cast<const unsigned char*>(bytes), count, wide,
                                            static_cast<size_t>(wide_count));
    if (wide_count != 0 && units > static_cast<size_t>(wide_count)) {
        last_error = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    return static_cast<int>(units);
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    if (buffer != nullptr)
        probe(buffer, size);
    const EnvVariable* variable = find_env(name);
    if (variable == nullptr) {
        last_error = ERROR_ENVVAR_NOT_FOUND;
        return 0;
    }
    size_t length = units(variable->value);
    if (length + 1 > size)
        return static_cast<DWORD>(length + 1);
    memcpy(buffer, variable->value, (length + 1) * sizeof(wchar_t));
    last_error = 0;
    return static_cast<DWORD>(length);
}

namespace {

// The lines of every section of that name, in file order, as NUL-ended
// texts: the key names alone, or with values as the section call gives them
// ("name=value" with the value as written, a line without '=' as its name
// alone). *length counts the units. The list is the file's own, kept until
// the file is set again.
const wchar_t* section_list(IniFile* file, const wchar_t* section, bool with_values, size_t* length)
{
    if (file == nullptr) {
        *length = 0;
        return L"";
    }
    SectionList& kept = file->lists[with_values ? 1 : 0];
    size_t section_length = units(section);
    if (kept.section != nullptr &&
        unchecked::equal_ignoring_ascii_case(kept.section, units(kept.section), section, section_length)) {
        *length = kept.length;
        return kept.list;
    }
    // Measured in the first pass, put in the second.
    size_t length_needed = 0;
    for (int pass = 0; pass < 2; ++pass) {
        wchar_t* at = kept.list;
        for (int s = 0; s < file->section_count; ++s) {
            const IniSection& candidate = file->sections[s];
            if (!unchecked::equal_ignoring_ascii_case(candidate.name, candidate.name_length, section, section_length))
                continue;
            for (int k = 0; k < candidate.key_count; ++k) {
                const IniKey& key = candidate.keys[k];
                bool value_shown = with_values && key.written != nullptr;
                if (pass == 0) {
                    length_needed += key.name_length + (value_shown ? 1 + key.written_length : 0) + 1;
                    continue;
                }
                memcpy(at, key.name, key.name_length * sizeof(wchar_t));
                at += key.name_length;
                if (value_shown) {
                    *at++ = L'=';
                    memcpy(at, key.written, key.written_length * sizeof(wchar_t));
                    at += key.written_length;
                }
                *at++ = 0;
            }
        }
        if (pass == 0 && kept.capacity < length_needed + 1) {
            free(kept.list);
            kept.capacity = length_needed + 1;
            kept.list = static_cast<wchar_t*>(malloc(kept.capacity * sizeof(wchar_t)));
            if (kept.list == nullptr)
                abort();
        }
    }
    kept.length = length_needed;
    free(kept.section);
    kept.section = duplicate(section);
    *length = kept.length;
    return kept.list;
}

// A list handed back as the profile calls hand it: whole and ended by a
// second NUL, or, when that does not fit, size - 2 units of it and two NULs.
DWORD hand_back_list(const wchar_t* list, size_t length, LPWSTR buffer, DWORD size)
{
    DWORD result;
    if (length + 1 <= size) {
        memcpy(buffer, list, length * sizeof(wchar_t));
        buffer[length] = 0;
        if (length == 0 && size > 1)
            buffer[1] = 0;
        result = static_cast<DWORD>(length);
    } else if (size < 2) {
        buffer[0] = 0;
        result = 0;
    } else {
        memcpy(buffer, list, (size - 2) * sizeof(wchar_t));
        buffer[size - 2] = 0;
        buffer[size - 1] = 0;
        result = size - 2;
    }
    return result;
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR default_value, LPWSTR buffer, DWORD size,
                               LPCWSTR file_name)
{
    probe(buffer, size);
    if (size == 0)
        return 0;
    if (section == nullptr) {
        fprintf(stderr, "GetPrivateProfileStringW: the host build lists no section names\n");
        abort();
    }
    IniFile* file = find_ini(file_name);
    size_t section_length = units(section);

    if (key == nullptr) {
        size_t length;
        const wchar_t* names = section_list(file, section, false, &length);
        return hand_back_list(names, length, buffer, size);
    }

    const IniKey* found = file != nullptr ? find_key(*file, section, section_length, key, units(key)) : nullptr;
    const wchar_t* value = found != nullptr ? found->value : default_value != nullptr ? default_value : L"";
    size_t length = found != nullptr ? found->value_length : units(value);
    if (length + 1 <= size) {
        memcpy(buffer, value, length * sizeof(wchar_t));
        buffer[length] = 0;
        return static_cast<DWORD>(length);
    }
    memcpy(buffer, value, (size - 1) * sizeof(wchar_t));
    buffer[size - 1] = 0;
    return size - 1;
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR file_name)
{
    probe(buffer, size);
    if (size == 0)
        return 0;
    size_t length;
    const wchar_t* lines = section_list(find_ini(file_name), section, true, &length);
    return hand_back_list(lines, length, buffer, size);
}

// The folders of a usual installation.
static UINT copy_folder(const wchar_t* folder, LPWSTR buffer, UINT size)
{
    probe(buffer, size);
    size_t length = units(folder);
    if (length + 1 > size)
        return static_cast<UINT>(length + 1);
    memcpy(buffer, folder, (length + 1) * sizeof(wchar_t));
    return static_cast<UINT>(length);
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer)
{
    return copy_folder(current_directory != nullptr ? current_directory : default_current_directory, buffer, size);
}

int CompareStringOrdinal(LPCWSTR a, int a_length, LPCWSTR b, int b_length, BOOL ignore_case)
{
    size_t a_units = a_length < 0 ? units(a) : static_cast<size_t>(a_length);
    size_t b_units = b_length < 0 ? units(b) : static_cast<size_t>(b_length);
    for (size_t i = 0; i < a_units && i < b_units; ++i) {
        wchar_t x = ignore_case ? fold(a[i]) : a[i];
        wchar_t y = ignore_case ? fold(b[i]) : b[i];
        if (x != y)
            return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    return a_units == b_units ? CSTR_EQUAL : a_units < b_units ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size)
{
    return copy_folder(L"C:\\Windows\\system32", buffer, size);
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    return copy_folder(L"C:\\Windows", buffer, size);
}

DWORD GetFileAttributesW(LPCWSTR file_name)
{
    const FakeFile* file = find_file(file_name);
    if (file == nullptr) {
        last_error = ERROR_FILE_NOT_FOUND;
        return INVALID_FILE_ATTRIBUTES;
    }
    return file->kind == fake_directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}
