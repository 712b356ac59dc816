// SPDX-License-Identifier: MIT
// The system's side of the host build, as plain data: environment variables,
// profile files, files and folders, the current directory, registry keys and
// values, and the UTF-8 converter, each a list searched from its start. The
// fakes use none of the C runtime's wide functions, which are wrong with a
// 16-bit wchar_t.

#include "fakes.h"
#include "../host_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// ---- small helpers of the fakes' own (the launcher's are under test)

// The fake's case table, upper to lower: ASCII, Latin-1, Greek, Cyrillic,
// for file names, variable names and CompareStringOrdinal, as the system folds them.
wchar_t fold(wchar_t c)
{
    // The two holes in the ranges are U+00D7, the multiplication sign, and U+03A2, which is no
    // letter. Outside them an upper-case unit lies 0x20 below its lower-case one: U+00C9 becomes
    // U+00E9.
    if ((c >= L'A' && c <= L'Z') || (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) ||
        (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) || (c >= 0x0410 && c <= 0x042F))
        return static_cast<wchar_t>(c + 0x20);
    // These sixteen Cyrillic capitals lie 0x50 below their small letters, so U+0401 becomes
    // U+0451.
    if (c >= 0x0400 && c <= 0x040F)
        return static_cast<wchar_t>(c + 0x50);
    return c;
}

// The base of the name comparisons here. Lengths are passed in, so a caller can compare part of a
// longer text, as find_key and RegEnumKeyW do with registry paths. ascii_only picks the narrower
// table: profile and registry names use it, while file paths and environment names take the full
// one.
bool same_folded(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length, bool ascii_only)
{
    if (a_length != b_length)
        return false;
    for (size_t i = 0; i < a_length; ++i) {
        wchar_t x = ascii_only ? fold_ascii(a[i]) : fold(a[i]);
        wchar_t y = ascii_only ? fold_ascii(b[i]) : fold(b[i]);
        if (x != y)
            return false;
    }
    return true;
}

bool same_name(const wchar_t* a, const wchar_t* b)
{
    return same_folded(a, units(a), b, units(b), false);
}

// The copy belongs to the caller or to the list it is stored in, which frees it later. The length
// need not reach the end of the text, so pieces of a line or path can be copied out, and the NUL
// is added here.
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

// Reads the first and the last unit of a claimed input buffer.
void probe_read(const unsigned char* buffer, size_t capacity)
{
    // A null buffer is the way callers ask for a size alone, so there is nothing to touch.
    if (buffer == nullptr || capacity == 0)
        return;
    volatile const unsigned char* first = buffer;
    volatile const unsigned char* last = buffer + capacity - 1;
    (void)*first;
    (void)*last;
}

// Touches the first and the last unit of a claimed output buffer.
template <typename T>
void probe(T* buffer, size_t capacity)
{
    if (buffer == nullptr || capacity == 0)
        return;
    // Each unit is read and written back unchanged. A buffer smaller than its claimed capacity is
    // thus touched past its end even when the result would be short, and a sanitizer can report
    // it. volatile keeps the compiler from dropping accesses that change nothing.
    volatile T* first = buffer;
    volatile T* last = buffer + capacity - 1;
    T a = *first;
    *first = a;
    T b = *last;
    *last = b;
}

// Makes room for needed items by doubling from 8: with a capacity of 8, a need of 9 gives 16.
// realloc may move the array, so pointers into it, such as those from find_env or find_ini, must
// not be used after a call. New slots are uninitialised and the caller fills them.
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
    items = bigger;
    capacity = new_capacity;
}

// One value for the whole host build. The converter, the environment lookup and the attribute
// query set it; the registry calls return their error code instead, and the profile calls leave it
// alone.
DWORD last_error = 0;

// ---- environment

struct EnvVariable {
    wchar_t* name;
    wchar_t* value;
};

EnvVariable* env_variables = nullptr;
int env_count = 0;
int env_capacity = 0;

// The pointer leads into the array itself, so it holds only until the next variable is added or
// removed.
EnvVariable* find_env(const wchar_t* name)
{
    for (int i = 0; i < env_count; ++i)
        if (same_name(env_variables[i].name, name))
            return &env_variables[i];
    return nullptr;
}

// ---- profile files

struct IniKey {
    wchar_t* section;
    wchar_t* name;
    wchar_t* value;    // as the reader gives it
    wchar_t* written;  // as written, trimmed, quotes kept; nullptr for a line without '='
};

// Sections have no record of their own: each key carries a copy of its section's name. A section
// without keys therefore leaves no trace, and keys of two blocks with the same section name are
// listed together.
struct IniFile {
    wchar_t* path;
    IniKey* keys;  // every key of every section, in file order
    int key_count;
    int key_capacity;
};

IniFile* ini_files = nullptr;
int ini_count = 0;
int ini_capacity = 0;

IniFile* find_ini(const wchar_t* path)
{
    for (int i = 0; i < ini_count; ++i)
        if (same_name(ini_files[i].path, path))
            return &ini_files[i];
    return nullptr;
}

// Frees the path along with the keys and zeroes the record, so a caller that reuses the slot must
// set the path again. The zeroed capacity makes grow start over with a fresh array.
void clear_ini(IniFile& file)
{
    for (int i = 0; i < file.key_count; ++i) {
        free(file.keys[i].section);
        free(file.keys[i].name);
        free(file.keys[i].value);
        free(file.keys[i].written);
    }
    free(file.keys);
    free(file.path);
    file = IniFile{};
}

// The carriage return counts as a blank, so that lines ended by CR LF lose it when trimmed.
bool is_ini_blank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r';
}

// Moves both ends inwards without changing the text. A range of blanks alone ends up empty, with
// start equal to end.
void trim(const wchar_t*& start, const wchar_t*& end)
{
    while (start < end && is_ini_blank(*start))
        ++start;
    while (end > start && is_ini_blank(end[-1]))
        --end;
}

// One "key=value" line (start to end, trimmed) of the current section.
void add_ini_key(IniFile& file, const wchar_t* section, const wchar_t* start, const wchar_t* end)
{
    const wchar_t* equals = start;
    while (equals < end && *equals != L'=')
        ++equals;
    const wchar_t* name_start = start;
    const wchar_t* name_end = equals;
    trim(name_start, name_end);
    // A line such as "=x" has no name and is dropped.
    if (name_start == name_end)
        return;
    // Without '=' the whole line is the name and the value is empty.
    const wchar_t* value_start = equals < end ? equals + 1 : end;
    const wchar_t* value_end = end;
    trim(value_start, value_end);
    // Copied before the quotes are taken off, because the section listing returns them and the
    // single lookup does not. For the line: name = "a b" the value is a b, while written keeps the
    // quotes.
    wchar_t* written = equals < end ? duplicate(value_start, static_cast<size_t>(value_end - value_start)) : nullptr;
    // One matching pair is removed at most, and the length test keeps a lone quote from being
    // taken as both ends of a pair.
    if (value_end - value_start >= 2 && (*value_start == L'"' || *value_start == L'\'') &&
        value_end[-1] == *value_start) {
        ++value_start;
        --value_end;
    }
    grow(file.keys, file.key_capacity, file.key_count + 1);
    file.keys[file.key_count++] = IniKey{duplicate(section), duplicate(name_start, static_cast<size_t>(name_end - name_start)),
                                         duplicate(value_start, static_cast<size_t>(value_end - value_start)), written};
}

// Splits the text into lines and adds each key under the last section header seen. Keys before the
// first header are dropped, since section_name is still null there.
void parse_ini(IniFile& file, const wchar_t* text, size_t length)
{
    const wchar_t* section = nullptr;
    size_t section_length = 0;
    wchar_t* section_name = nullptr;
    const wchar_t* end_of_text = text + length;
    for (const wchar_t* line = text; line < end_of_text;) {
        const wchar_t* line_end = line;
        // A NUL ends a line just as '\n' does, so text after an embedded NUL is still parsed.
        while (line_end < end_of_text && *line_end != L'\n' && *line_end != 0)
            ++line_end;
        const wchar_t* start = line;
        const wchar_t* end = line_end;
        // Steps over the terminator. A last line without one leaves line at end_of_text, which
        // ends the loop.
        line = line_end < end_of_text ? line_end + 1 : line_end;
        trim(start, end);
        if (start == end || *start == L';')
            continue;
        if (*start == L'[') {
            // Searches backwards for the last ']' of the line, so "[a]b]" names the section "a]b"
            // and anything after that bracket is ignored.
            const wchar_t* close = end;
            while (close > start && close[-1] != L']')
                --close;
            // False when the line has no ']' at all: close has then run back to start. Such a line
            // falls through and is treated as a key line, so "[a=1" gives the current section a
            // key named "[a". "[]" passes and opens a section with an empty name.
            if (close > start + 1) {
                section = start + 1;
                const wchar_t* name_end = close - 1;
                trim(section, name_end);
                section_length = static_cast<size_t>(name_end - section);
                free(section_name);
                // A copy is needed because add_ini_key takes a NUL-ended section name, and in the
                // text the name is followed by ']' or a blank.
                section_name = duplicate(section, section_length);
                continue;
            }
        }
        if (section_name != nullptr)
            add_ini_key(file, section_name, start, end);
    }
    free(section_name);
}

bool same_ascii(const wchar_t* a, const wchar_t* b)
{
    return same_folded(a, units(a), b, units(b), true);
}

// The first key of that name in a section of that name, or nullptr.
const IniKey* find_key(const IniFile& file, const wchar_t* section, const wchar_t* key)
{
    for (int i = 0; i < file.key_count; ++i)
        if (same_ascii(file.keys[i].section, section) && same_ascii(file.keys[i].name, key))
            return &file.keys[i];
    return nullptr;
}

// A list handed back as the profile calls hand it: NUL-ended items, whole
// and ended by a second NUL, or, when that does not fit, size - 2 units of
// it and two NULs. with_values: "name=value" as written (a line without '='
// as its name alone); else names alone.
DWORD hand_back_section(const IniFile* file, const wchar_t* section, bool with_values, LPWSTR buffer, DWORD size)
{
    // Counts each unit of the full list, stored or not, so that the tests below can tell whether
    // it fitted. With the keys a=1 and bc=22 and a size of 8, the loop stores "a=1", a NUL and
    // "bc", the count goes on to 10, and the cut-off branch adds two NULs and returns 6.
    size_t length = 0;
    for (int i = 0; file != nullptr && i < file->key_count; ++i) {
        const IniKey& key = file->keys[i];
        // A null file skips the loop altogether, so a missing file and a missing section both give
        // an empty list.
        if (!same_ascii(key.section, section))
            continue;
        const wchar_t* parts[] = {key.name, with_values && key.written != nullptr ? L"=" : L"",
                                  with_values && key.written != nullptr ? key.written : L""};
        for (const wchar_t* part : parts)
            for (const wchar_t* c = part; *c != 0; ++c, ++length)
                if (length + 2 < size)
                    buffer[length] = *c;
        if (length + 2 < size)
            buffer[length] = 0;
        ++length;
    }
    if (length + 1 <= size) {
        buffer[length] = 0;
        // An empty list has no item whose NUL could be the first of the two, so both are written
        // here.
        if (length == 0 && size > 1)
            buffer[1] = 0;
        return static_cast<DWORD>(length);
    }
    // size - 2 would wrap round for a smaller size, as DWORD is unsigned.
    if (size < 2) {
        if (size == 1)
            buffer[0] = 0;
        return 0;
    }
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

// ---- files

struct FakeFile {
    wchar_t* path;
    FakeFileKind kind;
};

FakeFile* files = nullptr;
int file_count = 0;
int file_capacity = 0;

const wchar_t default_current_directory[] = L"C:\\here";
wchar_t* current_directory = nullptr;  // nullptr: default_current_directory

// Paths are compared as given, apart from case: nothing is resolved against the current directory
// and no separators are normalised. If a path was added twice, the first entry is found.
const FakeFile* find_file(const wchar_t* path)
{
    for (int i = 0; i < file_count; ++i)
        if (same_name(files[i].path, path))
            return &files[i];
    return nullptr;
}

// ---- the registry

struct RegistryValue {
    wchar_t* name;
    DWORD type;
    unsigned char* bytes;
    size_t byte_count;
};

}  // namespace

// A key of the fake's registry, which its handles point to.
struct FakeKey {
    HKEY root;
    int view;
    wchar_t* path;
    RegistryValue* values;
    int value_count;
    int value_capacity;
};

namespace {

// Holds pointers rather than records, so a key keeps its address, and open handles stay valid,
// while further keys are made. Only fake_system_reset frees them.
FakeKey* registry_keys[4096];
int registry_key_count = 0;
bool fake_under_wow64 = false;
int registry_opens = 0;

// HKEY_CURRENT_USER\Software is one key in both views.
int view_of(HKEY root, int view)
{
    // Applied both when a key is stored and when it is looked up; if only one side did it, a
    // current-user key would not be found again.
    return root == HKEY_CURRENT_USER ? 0 : view;
}

// The length lets make_key look up the first part of a path without copying it.
FakeKey* find_key(HKEY root, int view, const wchar_t* path, size_t length)
{
    for (int i = 0; i < registry_key_count; ++i) {
        FakeKey* key = registry_keys[i];
        if (key->root == root && key->view == view_of(root, view) &&
            same_folded(key->path, units(key->path), path, length, true))
            return key;
    }
    return nullptr;
}

// The key of that path and every key on the way to it.
FakeKey* make_key(HKEY root, int view, const wchar_t* path)
{
    size_t length = units(path);
    FakeKey* key = nullptr;
    // Stops at each backslash and at the end of the path. For "SOFTWARE\Python" it looks at end =
    // 8, which is "SOFTWARE", and at end = 15, the whole path, making whichever key is missing.
    // The last one found or made is returned.
    for (size_t end = 1; end <= length; ++end) {
        if (end < length && path[end] != L'\\')
            continue;
        key = find_key(root, view, path, end);
        if (key != nullptr)
            continue;
        if (registry_key_count == static_cast<int>(sizeof registry_keys / sizeof registry_keys[0]))
            abort();
        key = static_cast<FakeKey*>(calloc(1, sizeof(FakeKey)));
        if (key == nullptr)
            abort();
        *key = FakeKey{root, view_of(root, view), duplicate(path, end), nullptr, 0, 0};
        registry_keys[registry_key_count++] = key;
    }
    return key;
}

int access_view(REGSAM access)
{
    // Anything without the 64-bit flag gets the 32-bit view, including an access value that names
    // no view.
    return (access & KEY_WOW64_64KEY) != 0 ? 64 : 32;
}

}  // namespace

// ---- the fakes' own set-up

void fake_system_reset()
{
    // The texts are freed but the environment, profile and file arrays themselves are kept with
    // their capacity for the next case. Registry records are freed too, so no handle may be used
    // across a reset.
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
    for (int i = 0; i < registry_key_count; ++i) {
        FakeKey* key = registry_keys[i];
        for (int v = 0; v < key->value_count; ++v) {
            free(key->values[v].name);
            free(key->values[v].bytes);
        }
        free(key->values);
        free(key->path);
        free(key);
    }
    registry_key_count = 0;
    fake_under_wow64 = false;
    registry_opens = 0;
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
    // A null value removes the variable, while an empty one keeps it with an empty text;
    // GetEnvironmentVariableW reports the two differently.
    EnvVariable* variable = find_env(name);
    if (value == nullptr) {
        if (variable != nullptr) {
            free(variable->name);
            free(variable->value);
            *variable = env_variables[--env_count];
        }
        return;
    }
    // The last variable has moved into the gap above, so the order of the list is not kept. Lookup
    // does not depend on it, as names are unique.
    if (variable == nullptr) {
        grow(env_variables, env_capacity, env_count + 1);
        variable = &env_variables[env_count++];
        variable->name = duplicate(name);
    } else {
        free(variable->value);
    }
    variable->value = duplicate(value);
}

// Setting a file a second time replaces its contents; nothing is merged. An empty text still
// leaves a file that find_ini finds, without keys.
void fake_set_ini(const wchar_t* file_name, const wchar_t* text, size_t length)
{
    IniFile* file = find_ini(file_name);
    if (file != nullptr) {
        clear_ini(*file);
    } else {
        grow(ini_files, ini_capacity, ini_count + 1);
        file = &ini_files[ini_count++];
        *file = IniFile{};
    }
    file->path = duplicate(file_name);
    parse_ini(*file, text, length);
}

void fake_add_file(const wchar_t* full_path, FakeFileKind kind)
{
    grow(files, file_capacity, file_count + 1);
    files[file_count++] = FakeFile{duplicate(full_path), kind};
}

// Appends to PATH, so directories are listed in the order they were added. The joined text needs
// two units beyond both lengths, for the ';' and the NUL.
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
    // fake_set_env has stored its own copy by now.
    free(joined);
}

bool fake_find_file(const wchar_t* full_path, FakeFileKind* kind)
{
    const FakeFile* file = find_file(full_path);
    if (file != nullptr && kind != nullptr)
        *kind = file->kind;
    return file != nullptr;
}

void fake_add_registry_key(HKEY root, int view, const wchar_t* key_path)
{
    make_key(root, view, key_path);
}

void fake_set_registry_value(HKEY root, int view, const wchar_t* key_path, const wchar_t* value_name, DWORD type,
                             const void* bytes, size_t byte_count)
{
    FakeKey* key = make_key(root, view, key_path);
    grow(key->values, key->value_capacity, key->value_count + 1);
    // The extra byte keeps malloc from being asked for 0 bytes, where a null result would not mean
    // failure.
    unsigned char* copy = static_cast<unsigned char*>(malloc(byte_count + 1));
    if (copy == nullptr)
        abort();
    memcpy(copy, bytes, byte_count);
    // Values are appended without looking for one of the same name, and RegQueryValueExW returns
    // the first match.
    key->values[key->value_count++] = RegistryValue{duplicate(value_name), type, copy, byte_count};
}

void fake_set_wow64(bool under_wow64)
{
    fake_under_wow64 = under_wow64;
}

int fake_registry_opens()
{
    return registry_opens;
}

// Sets up both halves of an installation: the registry entry and the program file it leads to.
// Version 3.9 in C:\Py gives the key SOFTWARE\Python\PythonCore\3.9\InstallPath, whose unnamed
// value is C:\Py, and the file C:\Py\python.exe. The entry goes into the 32-bit view only.
void fake_register_python(const wchar_t* version, const wchar_t* install_directory, FakeFileKind kind)
{
    wchar_t key[512];
    const wchar_t* key_parts[] = {L"SOFTWARE\\Python\\PythonCore\\", version, L"\\InstallPath"};
    if (!join(key, 512, key_parts, 3))
        abort();
    // The stored size is in bytes and includes the terminating NUL.
    fake_set_registry_value(HKEY_LOCAL_MACHINE, 32, key, L"", REG_SZ, install_directory,
                            (units(install_directory) + 1) * sizeof(wchar_t));
    wchar_t program[1024];
    const wchar_t* program_parts[] = {install_directory, L"\\python.exe"};
    if (!join(program, 1024, program_parts, 2))
        abort();
    fake_add_file(program, kind);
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

namespace {

// The bytes that begin a UTF-8 sequence: the number of continuation bytes
// each asks for and the range of the first of them (the later ones are 0x80
// to 0xBF).
struct LeadBytes {
    unsigned char first, last;
    int continuation;
    unsigned char low, high;
};

// The narrowed ranges of the second byte shut out overlong forms (after 0xE0 and 0xF0), surrogates
// (after 0xED) and code points above U+10FFFF (after 0xF4). 0xC0, 0xC1 and 0xF5 to 0xFF appear in
// no row and so begin nothing.
const LeadBytes lead_bytes[] = {
    {0x00, 0x7F, 0, 0x80, 0xBF}, {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF},
    {0xE1, 0xEC, 2, 0x80, 0xBF}, {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF},
    {0xF0, 0xF0, 3, 0x90, 0xBF}, {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
};

const LeadBytes* lead_of(unsigned char byte)
{
    for (const LeadBytes& lead : lead_bytes)
        if (byte >= lead.first && byte <= lead.last)
            return &lead;
    return nullptr;
}

// The code point of the sequence at in (count bytes left), and its length in
// *used; -1 for an ill-formed one, whose longest well-formed start *used covers.
long decode_utf8(const unsigned char* in, size_t count, size_t* used)
{
    const LeadBytes* lead = lead_of(in[0]);
    *used = 1;
    if (lead == nullptr)
        return -1;
    // The mask removes the length bits of the lead byte. For E2 82 AC it leaves 0x02, and the two
    // continuation bytes add six bits each: 0x82, then 0x20AC.
    long code = in[0] & (0x7F >> lead->continuation);
    for (int k = 0; k < lead->continuation; ++k) {
        unsigned char low = k == 0 ? lead->low : 0x80;
        unsigned char high = k == 0 ? lead->high : 0xBF;
        // The offending byte is not counted in *used, so the caller decodes it afresh. E2 82 41
        // gives one replacement for the first two bytes and then the letter A.
        if (*used >= count || in[*used] < low || in[*used] > high)
            return -1;
        code = (code << 6) | (in[*used] & 0x3F);
        ++*used;
    }
    return code;
}

}  // namespace

// Each ill-formed sequence (its longest well-formed start) becomes one U+FFFD.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCCH bytes, int byte_count, LPWSTR wide, int wide_count)
{
    // An unsupported conversion stops the test run instead of returning an error that the code
    // under test might handle quietly.
    if (code_page != CP_UTF8 || flags != 0) {
        fprintf(stderr, "MultiByteToWideChar: the host build converts only UTF-8 with flags 0 (got %u, %u)\n",
                code_page, flags);
        abort();
    }
    if (bytes == nullptr || byte_count == 0 || byte_count < -1 || wide_count < 0) {
        last_error = 87;  // ERROR_INVALID_PARAMETER
        return 0;
    }
    // With -1 the terminating NUL is part of the input, so it is converted and counted in the
    // result as well.
    size_t count = byte_count == -1 ? strlen(bytes) + 1 : static_cast<size_t>(byte_count);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    probe_read(in, count);
    probe(wide, static_cast<size_t>(wide_count));
    size_t written = 0;
    // Counts past the end of the buffer without storing, so one loop serves both the measuring
    // call with a wide_count of 0 and the converting call.
    auto put = [&](long unit) {
        if (written < static_cast<size_t>(wide_count))
            wide[written] = static_cast<wchar_t>(unit);
        ++written;
    };
    for (size_t i = 0; i < count;) {
        size_t used;
        long code = decode_utf8(in + i, count - i, &used);
        // used is at least 1 even for an ill-formed sequence, so the loop moves forward on any
        // input.
        i += used;
        if (code < 0) {
            put(0xFFFD);
        } else if (code >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed. U+1F600 leaves 0xF600 after the
            // subtraction, which splits into 0xD83D and 0xDE00.
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code);
        }
    }
    // On this failure the buffer has already been filled as far as it goes, but the returned 0
    // tells the caller not to use it.
    if (wide_count != 0 && written > static_cast<size_t>(wide_count)) {
        last_error = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    return static_cast<int>(written);
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    probe(buffer, size);
    const EnvVariable* variable = find_env(name);
    if (variable == nullptr) {
        last_error = ERROR_ENVVAR_NOT_FOUND;
        return 0;
    }
    size_t length = units(variable->value);
    // Too small a buffer is left unchanged, and the result counts the NUL; on success it does not.
    // "abc" with a size of 3 returns 4, and with a size of 4 it is copied and returns 3.
    if (length + 1 > size)
        return static_cast<DWORD>(length + 1);
    memcpy(buffer, variable->value, (length + 1) * sizeof(wchar_t));
    // An empty value also returns 0, so clearing the error lets a caller tell it from a missing
    // variable.
    last_error = 0;
    return static_cast<DWORD>(length);
}

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR default_value, LPWSTR buffer, DWORD size,
                               LPCWSTR file_name)
{
    probe(buffer, size);
    if (size == 0)
        return 0;
    const IniFile* file = find_ini(file_name);
    // A null key asks for the names of the section's keys instead of one value.
    if (key == nullptr)
        return hand_back_section(file, section, false, buffer, size);
    const IniKey* found = file != nullptr ? find_key(*file, section, key) : nullptr;
    // The default serves for a missing file, section or key alike. A key that is present with an
    // empty value gives the empty text, not the default.
    const wchar_t* value = found != nullptr ? found->value : default_value != nullptr ? default_value : L"";
    size_t length = units(value);
    if (length + 1 <= size) {
        memcpy(buffer, value, (length + 1) * sizeof(wchar_t));
        return static_cast<DWORD>(length);
    }
    // A value that does not fit is cut and still NUL-ended: "hello" with a size of 4 gives "hel"
    // and returns 3.
    memcpy(buffer, value, (size - 1) * sizeof(wchar_t));
    buffer[size - 1] = 0;
    return size - 1;
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR file_name)
{
    probe(buffer, size);
    if (size == 0)
        return 0;
    return hand_back_section(find_ini(file_name), section, true, buffer, size);
}

// The folders of a usual installation.
static UINT copy_folder(const wchar_t* folder, LPWSTR buffer, UINT size)
{
    probe(buffer, size);
    size_t length = units(folder);
    // The result is the needed size with the NUL when the folder does not fit, and the length
    // without it when it does. "C:\Windows" has 10 units: a size of 10 returns 11 and copies
    // nothing, a size of 11 returns 10.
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
    // A negative length means that the text is NUL-ended and is measured here.
    size_t a_units = a_length < 0 ? units(a) : static_cast<size_t>(a_length);
    size_t b_units = b_length < 0 ? units(b) : static_cast<size_t>(b_length);
    for (size_t i = 0; i < a_units && i < b_units; ++i) {
        wchar_t x = ignore_case ? fold(a[i]) : a[i];
        wchar_t y = ignore_case ? fold(b[i]) : b[i];
        if (x != y)
            return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    // When one text is the start of the other, the shorter sorts first.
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

BOOL GetBinaryTypeW(LPCWSTR file_name, LPDWORD binary_type)
{
    const FakeFile* file = find_file(file_name);
    // *binary_type is left untouched on failure. Below, each remaining kind that is neither the
    // 64-bit nor the 32-bit program is reported as a DOS one.
    if (file == nullptr || file->kind == fake_directory || file->kind == fake_not_executable)
        return FALSE;
    *binary_type = file->kind == fake_exe_64 ? SCS_64BIT_BINARY : file->kind == fake_exe_32 ? SCS_32BIT_BINARY
                                                                                            : SCS_DOS_BINARY;
    return TRUE;
}

HANDLE GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

BOOL IsWow64Process(HANDLE, BOOL* under_wow64)
{
    *under_wow64 = fake_under_wow64 ? TRUE : FALSE;
    return TRUE;
}

LONG RegOpenKeyExW(HKEY root, LPCWSTR path, DWORD, REGSAM access, HKEY* key)
{
    // Failed opens count too, so a test can see how many lookups were tried.
    ++registry_opens;
    FakeKey* found = find_key(root, access_view(access), path, units(path));
    *key = found;
    return found != nullptr ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// The subkeys of a key, in the order they were first made.
LONG RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD name_capacity)
{
    probe(name, name_capacity);
    size_t prefix = units(key->path);
    DWORD seen = 0;
    for (int i = 0; i < registry_key_count; ++i) {
        const FakeKey* child = registry_keys[i];
        const wchar_t* path = child->path;
        // The length test comes first so that path[prefix] and at least one unit after it exist
        // before they are read. It also excludes the key itself.
        if (child->root != key->root || child->view != key->view || units(path) <= prefix + 1 ||
            !same_folded(path, prefix, key->path, prefix, true) || path[prefix] != L'\\')
            continue;
        const wchar_t* rest = path + prefix + 1;
        bool immediate = true;
        for (const wchar_t* c = rest; *c != 0; ++c)
            immediate = immediate && *c != L'\\';
        // seen advances only for immediate subkeys, because the left side of the test stops the
        // evaluation for deeper ones. Under A, with A\B, A\B\C and A\D made in that order, index 1
        // is D.
        if (!immediate || seen++ != index)
            continue;
        size_t length = units(rest);
        if (length + 1 > name_capacity)
            return ERROR_MORE_DATA;
        memcpy(name, rest, (length + 1) * sizeof(wchar_t));
        return ERROR_SUCCESS;
    }
    return ERROR_NO_MORE_ITEMS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD byte_count)
{
    // A null name and an empty one both mean the key's unnamed value.
    const wchar_t* name = value_name != nullptr ? value_name : L"";
    for (int v = 0; v < key->value_count; ++v) {
        const RegistryValue& value = key->values[v];
        if (!same_ascii(value.name, name))
            continue;
        if (type != nullptr)
            *type = value.type;
        // Without a data buffer the call only reports the size in bytes, and *byte_count is not
        // read beforehand.
        if (data == nullptr) {
            *byte_count = static_cast<DWORD>(value.byte_count);
            return ERROR_SUCCESS;
        }
        probe(data, *byte_count);
        // The needed size is handed back and no data is copied, so the caller can retry with a
        // larger buffer.
        if (value.byte_count > *byte_count) {
            *byte_count = static_cast<DWORD>(value.byte_count);
            return ERROR_MORE_DATA;
        }
        memcpy(data, value.bytes, value.byte_count);
        *byte_count = static_cast<DWORD>(value.byte_count);
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

LONG RegCloseKey(HKEY)
{
    // The registry owns its keys, so closing a handle frees nothing and the key can be opened
    // again.
    return ERROR_SUCCESS;
}
