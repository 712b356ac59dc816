// SPDX-License-Identifier: MIT
// Fuzz target: the registry scan (scan_registry over the fake registry's
// keys and values, under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, in both
// views), the sort with order_interpreters, and the choice with
// match_interpreter and choose_interpreter.
//
// Input layout (every field is cut short where the input ends):
//   flags        1 byte: bit 0 prefer_major_2; bits 1-3 set py_python,
//                py_python3, py_python2 from the first texts below; bit 4:
//                the launcher runs under WOW64, so that the 64-bit view is
//                read before the native one
//   key count    1 byte, of which the low 7 bits (up to 127 keys)
//   per key:     shape (1 byte: bit 0 HKEY_CURRENT_USER, else
//                HKEY_LOCAL_MACHINE; bit 1 the 32-bit view, else the 64-bit
//                one; bit 2 no InstallPath key; bit 3 no default value; bit 4
//                the default value is REG_EXPAND_SZ, else REG_SZ; bit 5 an
//                ExecutablePath value follows; bit 6 it is REG_EXPAND_SZ);
//                name length (1 byte; 255 and a second byte: 255 more) and
//                that many bytes, one unit each ('\' read as '_', a NUL
//                ends the name); the default value's length (2 bytes,
//                little-endian, mod 1100) and that many raw bytes (UTF-16LE
//                as the registry delivers it); the files (2 bytes,
//                little-endian, 3 bits each: the candidate below the install
//                folder behind each of the four suffixes, then the file that
//                ExecutablePath names: absent, 64-bit, 32-bit, folder, DOS
//                program, no program, absent, 64-bit); with bit 5, the
//                ExecutablePath value as length and bytes
//   texts        the rest, NUL-separated bytes, one unit each: the
//                variables' values first (as the flags ask), then wanted
//                versions
// A key whose name is empty, or that names a key made before (the registry
// folds ASCII case; HKEY_CURRENT_USER has one key in both views), adds
// nothing. What must hold:
//   - the table is what the registry holds, worked out here on its own
//     terms: the passes (the 64-bit view first under WOW64, then the native
//     one, each per user first), in each the keys in the order they were
//     made; a name of more than 255 characters is passed over; a key's
//     program is the file that its ExecutablePath (REG_SZ, at most 519
//     bytes, its text up to the first NUL) names, when that text is an
//     absolute path (a drive, ':' and '\', or "\\server\share") of an
//     existing 32-bit or 64-bit program, which is then the key's one record
//     unless it is found already or too long to quote; otherwise each
//     python.exe behind the four suffixes below its install folder (the
//     default value read alike, one final '\' dropped) that fits 259
//     characters, exists as such a program and is not yet found; a path is
//     found already when a record holds it, ignoring quotes and ASCII case;
//     a record holds the key's whole name, the program's bitness and its
//     path, in double quotes when it holds a blank (when that does not fit
//     259 characters, the file gives no record); at most 100 records, the
//     scan stopping there;
//   - the table is sorted by the rule below, and records equal by it are in
//     the order in which the registry gave them; the sort in the ARM64
//     launcher's order obeys the same;
//   - match_interpreter returns a record of the table that has the required
//     bitness and whose name matches the rest of the wanted text, and
//     returns none only when no record does;
//   - choose_interpreter returns a record of the table or none, never ends
//     the run, and reads the registry exactly when the table is empty: once
//     when the scan found something and again at every call when it did
//     not; an explicit version of 2 or more characters gets exactly
//     match_interpreter's record; the default is none only when no record of
//     major version 2 or 3 exists.
// The rule, worked out here on its own terms (digit runs, not the
// launcher's parts): a name is numbered when it starts with a digit run of
// at most 9 digits after its leading zeros, optionally "." and another such
// run; a trailing "-32", "-64" or "-arm64" after that is its platform, and
// what lies between is its build tag. Numbered names go first, by major,
// then minor (none below any), higher first; the others by their text,
// higher code values first; then 64-bit first; then no build tag first; then,
// in the ARM64 order, the platform "-arm64" first. A wanted text that ends
// in "-32" or "-64" asks for that bitness; the rest, when it starts with a
// digit, matches a numbered name of the same major, the same minor when it
// has one, the same build tag when it has one and the same platform when it
// has one; any other rest matches when the shorter of it and the name is a
// prefix of the other.

#include "host_text.h"
#include "fakes.h"

#include "core/launcher_kind.h"
#include "core/run_context.h"
#include "resolve/interpreters.h"
#include "resolve/registry.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;

    uint8_t byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    size_t take(size_t count, const uint8_t** start)
    {
        if (count > size)
            count = size;
        *start = data;
        data += count;
        size -= count;
        return count;
    }
};

// Bytes as units: ASCII as it is, the rest beyond Latin-1 so that case
// folding of non-ASCII letters would show.
wchar_t unit_of(uint8_t b)
{
    return b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(0x100 + b);
}

InterpreterTable table;
const RunContext context = {L"C:\\work\\tool.exe", L"C:\\work\\tool-script.py", L"C:\\work\\", L"", L"", L"",
                            L"", L"C:\\work\\tool-script.py ", L"", nullptr};

bool is_record(const InterpreterRecord* record)
{
    return record >= table.records && record < table.records + table.count;
}

// The path without its quotes: *length units from the place returned.
const wchar_t* bare_path(const wchar_t* path, size_t* length)
{
    *length = units(path);
    if (*length >= 2 && path[0] == L'"' && path[*length - 1] == L'"') {
        *length -= 2;
        return path + 1;
    }
    return path;
}

// The path without its quotes, ASCII case folded, against another.
bool same_path(const wchar_t* a, const wchar_t* b)
{
    size_t a_length, b_length;
    a = bare_path(a, &a_length);
    b = bare_path(b, &b_length);
    if (a_length != b_length)
        return false;
    for (size_t i = 0; i < a_length; ++i)
        if (fold_ascii(a[i]) != fold_ascii(b[i]))
            return false;
    return true;
}

// A hash of the path without its quotes, ASCII case folded: two paths are
// compared only when their hashes are equal.
unsigned bare_path_hash(const wchar_t* path)
{
    size_t length;
    path = bare_path(path, &length);
    return ascii_folded_hash(path, length);
}

// A drive letter, ':' and '\\', or '\\' '\\' server '\\' share: the first
// length units of path.
bool absolute(const wchar_t* path, size_t length)
{
    wchar_t drive = static_cast<wchar_t>(path[0] | 0x20);
    if (length >= 3 && drive >= L'a' && drive <= L'z' && path[1] == L':' && path[2] == L'\\')
        return true;
    if (length < 3 || path[0] != L'\\' || path[1] != L'\\' || path[2] == L'\\')
        return false;
    size_t at = 3;
    while (at < length && path[at] != L'\\')
        ++at;
    return at + 1 < length && path[at + 1] != L'\\';
}

bool absolute(const wchar_t* text)
{
    return absolute(text, units(text));
}

// A record's path, behind its quotes.
bool absolute_stored(const wchar_t* stored)
{
    size_t length;
    const wchar_t* path = bare_path(stored, &length);
    return absolute(path, length);
}

// A name's reading under the rule, from its first length units.
struct Reading {
    bool numbered;
    bool has_minor;
    unsigned long long major, minor;
    size_t tag_start, platform_start;
};

bool is_digit_unit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// A digit run from *at: false when it has more than 9 digits after its
// leading zeros.
bool digit_run(const wchar_t* text, size_t length, size_t* at, unsigned long long* value)
{
    size_t significant = 0;
    *value = 0;
    for (; *at < length && is_digit_unit(text[*at]); ++*at) {
        if (significant > 0 || text[*at] != L'0')
            ++significant;
        if (significant > 9)
            return false;
        *value = *value * 10 + static_cast<unsigned>(text[*at] - L'0');
    }
    return true;
}

Reading read(const wchar_t* text, size_t length)
{
    Reading r{};
    if (length == 0 || !is_digit_unit(text[0]))
        return r;
    size_t at = 0;
    if (!digit_run(text, length, &at, &r.major))
        return r;
    if (at + 1 < length && text[at] == L'.' && is_digit_unit(text[at + 1])) {
        ++at;
        if (!digit_run(text, length, &at, &r.minor))
            return r;
        r.has_minor = true;
    }
    r.numbered = true;
    r.tag_start = at;
    r.platform_start = length;
    const wchar_t* const platforms[] = {L"-32", L"-64", L"-arm64"};
    for (const wchar_t* platform : platforms) {
        size_t platform_length = units(platform);
        if (length - at >= platform_length &&
            memcmp(text + length - platform_length, platform, platform_length * sizeof(wchar_t)) == 0)
            r.platform_start = length - platform_length;
    }
    return r;
}

bool ends_in(const wchar_t* text, size_t length, const wchar_t* end)
{
    size_t end_length = units(end);
    return length >= end_length && memcmp(text + length - end_length, end, end_length * sizeof(wchar_t)) == 0;
}

bool same_part(const wchar_t* a, size_t a_start, size_t a_end, const wchar_t* b, size_t b_start, size_t b_end)
{
    return a_end - a_start == b_end - b_start &&
           memcmp(a + a_start, b + b_start, (a_end - a_start) * sizeof(wchar_t)) == 0;
}

bool record_matches(const InterpreterRecord& record, const wchar_t* wanted)
{
    size_t n = units(wanted);
    int bitness = 0;
    if (ends_in(wanted, n, L"-32"))
        bitness = 32;
    else if (ends_in(wanted, n, L"-64"))
        bitness = 64;
    if (bitness != 0)
        n -= 3;
    if (bitness != 0 && record.bitness != bitness)
        return false;
    const wchar_t* name = record.version_text;
    size_t name_length = units(name);
    if (n > 0 && is_digit_unit(wanted[0])) {
        Reading w = read(wanted, n);
        Reading r = read(name, name_length);
        if (!w.numbered || !r.numbered || w.major != r.major)
            return false;
        if (w.has_minor && (!r.has_minor || w.minor != r.minor))
            return false;
        if (w.platform_start > w.tag_start &&
            !same_part(wanted, w.tag_start, w.platform_start, name, r.tag_start, r.platform_start))
            return false;
        return n == w.platform_start || same_part(wanted, w.platform_start, n, name, r.platform_start, name_length);
    }
    size_t k = n < name_length ? n : name_length;
    for (size_t i = 0; i < k; ++i)
        if (record.version_text[i] != wanted[i])
            return false;
    return true;
}

bool any_record_matches(const wchar_t* wanted)
{
    for (int i = 0; i < table.count; ++i)
        if (record_matches(table.records[i], wanted))
            return true;
    return false;
}

// 0 goes first: no build tag, then (in the ARM64 order) the platform "-arm64".
int build_place(const InterpreterRecord& record, const Reading& r, bool arm64_first)
{
    int place = r.platform_start > r.tag_start ? 2 : 0;
    const wchar_t* platform = record.version_text + r.platform_start;
    if (!(arm64_first && units(platform) == 6 && memcmp(platform, L"-arm64", 6 * sizeof(wchar_t)) == 0))
        ++place;
    return place;
}

// Negative when a must come before b, zero when the rule leaves them equal.
int rule_order(const InterpreterRecord& a, const InterpreterRecord& b, bool arm64_first)
{
    Reading x = read(a.version_text, units(a.version_text));
    Reading y = read(b.version_text, units(b.version_text));
    if (x.numbered != y.numbered)
        return x.numbered ? -1 : 1;
    if (x.numbered) {
        if (x.major != y.major)
            return x.major > y.major ? -1 : 1;
        if (x.has_minor != y.has_minor)
            return x.has_minor ? -1 : 1;
        if (x.minor != y.minor)
            return x.minor > y.minor ? -1 : 1;
    } else {
        for (size_t i = 0;; ++i) {
            wchar_t p = a.version_text[i], q = b.version_text[i];
            if (p != q)
                return p > q ? -1 : 1;
            if (p == 0)
                break;
        }
    }
    if (a.bitness != b.bitness)
        return a.bitness > b.bitness ? -1 : 1;
    if (!x.numbered)
        return 0;
    return build_place(a, x, arm64_first) - build_place(b, y, arm64_first);
}

// ---- the registry as the input lays it out

constexpr size_t most_keys = 128;
constexpr size_t value_capacity = 1100;
// A name of 255 and 255 more units.
constexpr size_t key_name_capacity = 512;
// The most bytes the launcher reads of an InstallPath or ExecutablePath value.
constexpr size_t value_read_bytes = 519;

enum FileKind { file_absent, file_64, file_32, file_folder, file_dos, file_no_program };
const FileKind file_kinds[8] = {file_absent, file_64, file_32, file_folder, file_dos, file_no_program, file_absent,
                                file_64};

struct Value {
    bool present;
    DWORD type;
    size_t byte_count;
    unsigned char bytes[value_capacity];
};

struct Key {
    HKEY root;
    int view;  // 32 or 64
    wchar_t name[key_name_capacity];
    bool has_install_key;
    Value install_path;
    Value program;
    FileKind candidates[4];
    FileKind program_kind;
};

Key keys[most_keys];
int key_count = 0;

const wchar_t* const suffixes[] = {L"\\", L"\\PCbuild\\win32\\", L"\\PCbuild\\amd64\\", L"\\PCbuild\\"};

// Whether two keys are one to the registry: the same root, the same view
// but under HKEY_CURRENT_USER, and names equal but for ASCII case.
bool same_key(const Key& a, const Key& b)
{
    if (a.root != b.root || (a.root == HKEY_LOCAL_MACHINE && a.view != b.view) || units(a.name) != units(b.name))
        return false;
    for (size_t i = 0; a.name[i] != 0; ++i)
        if (fold_ascii(a.name[i]) != fold_ascii(b.name[i]))
            return false;
    return true;
}

// A value's text: its UTF-16LE units up to the first NUL or its end.
void value_text(const Value& value, wchar_t* text)
{
    size_t n = 0;
    for (; 2 * n + 1 < value.byte_count; ++n) {
        text[n] = static_cast<wchar_t>(value.bytes[2 * n] | value.bytes[2 * n + 1] << 8);
        if (text[n] == 0)
            break;
    }
    text[n] = 0;
}

// The install folder that the default value's text names, less one final '\\'.
void install_folder(const Value& value, wchar_t* folder)
{
    value_text(value, folder);
    size_t length = units(folder);
    if (length > 0 && folder[length - 1] == L'\\')
        folder[length - 1] = 0;
}

void add_file(const wchar_t* path, FileKind kind)
{
    const FakeFileKind fake_kinds[] = {fake_not_executable, fake_exe_64, fake_exe_32, fake_directory, fake_exe_dos,
                                       fake_not_executable};
    if (kind != file_absent && path[0] != 0)
        fake_add_file(path, fake_kinds[kind]);
}

void set_value(const Key& key, const wchar_t* key_path, const wchar_t* value_name, const Value& value)
{
    fake_set_registry_value(key.root, key.view, key_path, value_name, value.type, value.bytes, value.byte_count);
}

// The key's keys, values and files in the fakes.
void lay_out(const Key& key)
{
    wchar_t version_key[2 * key_name_capacity];
    const wchar_t* version_parts[] = {L"SOFTWARE\\Python\\PythonCore\\", key.name};
    join(version_key, 2 * key_name_capacity, version_parts, 2);
    if (!key.has_install_key) {
        fake_add_registry_key(key.root, key.view, version_key);
        return;
    }
    wchar_t install_key[2 * key_name_capacity];
    const wchar_t* install_parts[] = {version_key, L"\\InstallPath"};
    join(install_key, 2 * key_name_capacity, install_parts, 2);
    fake_add_registry_key(key.root, key.view, install_key);
    if (key.install_path.present) {
        set_value(key, install_key, L"", key.install_path);
        wchar_t folder[value_capacity];
        install_folder(key.install_path, folder);
        for (int s = 0; s < 4 && folder[0] != 0; ++s) {
            wchar_t candidate[2 * value_capacity];
            const wchar_t* parts[] = {folder, suffixes[s], interpreter_file_name};
            join(candidate, 2 * value_capacity, parts, 3);
            add_file(candidate, key.candidates[s]);
        }
    }
    if (key.program.present) {
        set_value(key, install_key, registered_program_value, key.program);
        wchar_t program[value_capacity];
        value_text(key.program, program);
        add_file(program, key.program_kind);
    }
}

// ---- what the scan must find, in the order it finds it

struct Expected {
    wchar_t stored[path_capacity];  // as a record holds it
    const wchar_t* name;
    int bitness;
};

Expected expected[interpreter_table_capacity];
int expected_count = 0;
unsigned expected_hashes[interpreter_table_capacity];

// The place in expected of the path (quotes aside, ASCII case folded), or -1.
int expected_place(const wchar_t* path)
{
    unsigned hash = bare_path_hash(path);
    for (int i = 0; i < expected_count; ++i)
        if (expected_hashes[i] == hash && same_path(expected[i].stored, path))
            return i;
    return -1;
}

enum FileOutcome { file_taken, file_passed_over, file_not_a_program };

// What one existing file, named by path, gives.
FileOutcome expect_file(const wchar_t* path, const Key& key)
{
    if (expected_place(path) >= 0)
        return file_passed_over;
    FakeFileKind kind;
    if (!fake_find_file(path, &kind) || (kind != fake_exe_64 && kind != fake_exe_32))
        return file_not_a_program;
    size_t length = units(path);
    bool blank = false;
    for (size_t i = 0; i < length; ++i)
        blank = blank || path[i] == L' ';
    if (length + (blank ? 2 : 0) >= path_capacity)
        return file_passed_over;
    Expected& record = expected[expected_count];
    size_t at = 0;
    if (blank)
        record.stored[at++] = L'"';
    memcpy(record.stored + at, path, length * sizeof(wchar_t));
    at += length;
    if (blank)
        record.stored[at++] = L'"';
    record.stored[at] = 0;
    record.name = key.name;
    record.bitness = kind == fake_exe_64 ? 64 : 32;
    expected_hashes[expected_count++] = bare_path_hash(record.stored);
    return file_taken;
}

bool names_a_file(const wchar_t* path)
{
    FakeFileKind kind;
    return fake_find_file(path, &kind) && kind != fake_directory;
}

bool readable_text(const Value& value)
{
    return value.present && value.type == REG_SZ && value.byte_count <= value_read_bytes;
}

// One key in one pass.
void expect_key(const Key& key)
{
    if (units(key.name) > 255 || !key.has_install_key)
        return;
    if (readable_text(key.program)) {
        wchar_t program[value_capacity];
        value_text(key.program, program);
        if (program[0] != 0 && absolute(program) && names_a_file(program) &&
            expect_file(program, key) != file_not_a_program)
            return;
    }
    if (!readable_text(key.install_path))
        return;
    wchar_t text[value_capacity];
    value_text(key.install_path, text);
    if (text[0] == 0 || !absolute(text))
        return;
    wchar_t folder[value_capacity];
    install_folder(key.install_path, folder);
    for (int s = 0; s < 4 && expected_count < interpreter_table_capacity; ++s) {
        wchar_t candidate[path_capacity];
        const wchar_t* parts[] = {folder, suffixes[s], interpreter_file_name};
        if (join(candidate, path_capacity, parts, 3) && names_a_file(candidate))
            expect_file(candidate, key);
    }
}

void expect_scan(bool under_wow64)
{
    expected_count = 0;
    struct Pass {
        HKEY root;
        int view;
    };
    const Pass passes[] = {{HKEY_CURRENT_USER, 64}, {HKEY_LOCAL_MACHINE, 64}, {HKEY_CURRENT_USER, 32},
                           {HKEY_LOCAL_MACHINE, 32}};
    for (int p = under_wow64 ? 0 : 2; p < 4; ++p)
        for (int k = 0; k < key_count && expected_count < interpreter_table_capacity; ++k)
            if (keys[k].root == passes[p].root && (keys[k].root == HKEY_CURRENT_USER || keys[k].view == passes[p].view))
                expect_key(keys[k]);
}

// The records of table in the rule's order, and those equal by it in the
// order the registry gave them.
void check_order(const InterpreterTable& sorted, bool arm64_first)
{
    for (int i = 1; i < sorted.count; ++i) {
        const InterpreterRecord& earlier = sorted.records[i - 1];
        const InterpreterRecord& record = sorted.records[i];
        int order = rule_order(earlier, record, arm64_first);
        INVARIANT(order <= 0);
        if (order == 0)
            INVARIANT(expected_place(earlier.executable_path) < expected_place(record.executable_path));
    }
}

void check_table()
{
    INVARIANT(table.count == expected_count);
    static bool seen[interpreter_table_capacity];
    memset(seen, 0, sizeof seen);
    for (int i = 0; i < table.count; ++i) {
        const InterpreterRecord& record = table.records[i];
        size_t version_length = 0;
        while (version_length < version_text_capacity && record.version_text[version_length] != 0)
            ++version_length;
        INVARIANT(version_length < version_text_capacity);
        INVARIANT(record.bitness == 32 || record.bitness == 64);
        size_t path_length = 0;
        while (path_length < path_capacity && record.executable_path[path_length] != 0)
            ++path_length;
        INVARIANT(path_length > 0 && path_length < path_capacity);
        INVARIANT(absolute_stored(record.executable_path));
        if (find_char(record.executable_path, L' ') != nullptr)
            INVARIANT(path_length >= 2 && record.executable_path[0] == L'"' &&
                      record.executable_path[path_length - 1] == L'"');
        int place = expected_place(record.executable_path);
        INVARIANT(place >= 0 && !seen[place]);
        seen[place] = true;
        const Expected& wanted = expected[place];
        INVARIANT(texts_equal(record.executable_path, wanted.stored));
        INVARIANT(texts_equal(record.version_text, wanted.name));
        INVARIANT(record.bitness == wanted.bitness);
    }
    check_order(table, false);

    // The same records in the order they were found, sorted as the ARM64
    // launcher sorts them.
    static InterpreterTable arm64;
    arm64.count = table.count;
    for (int i = 0; i < table.count; ++i)
        arm64.records[expected_place(table.records[i].executable_path)] = table.records[i];
    sort_interpreters(&arm64, true);
    check_order(arm64, true);
}

struct Choice {
    const wchar_t* wanted;
    bool prefer_major_2;
    const InterpreterRecord* result;
};

void choose(void* argument)
{
    Choice* choice = static_cast<Choice*>(argument);
    choice->result = choose_interpreter(&table, choice->wanted, choice->prefer_major_2, context);
}

int choose_calls = 0;

const InterpreterRecord* checked_choose(const wchar_t* wanted, bool prefer_major_2)
{
    Choice choice{wanted, prefer_major_2, nullptr};
    bool empty = table.count == 0;
    int opens = fake_registry_opens();
    run_guarded(choose, &choice);
    INVARIANT(outcome.kind == outcome_returned);
    INVARIANT((fake_registry_opens() != opens) == empty);
    if (++choose_calls == 1)
        check_table();
    INVARIANT(table.count == expected_count);
    INVARIANT(choice.result == nullptr || is_record(choice.result));
    return choice.result;
}

void check_match(const wchar_t* wanted)
{
    const InterpreterRecord* record = match_interpreter(table, wanted);
    if (record == nullptr) {
        INVARIANT(!any_record_matches(wanted));
        return;
    }
    INVARIANT(is_record(record));
    INVARIANT(record_matches(*record, wanted));
}

// A registry value: its length (2 bytes, little-endian, mod value_capacity)
// and that many raw bytes.
void take_value(Reader& in, Value* value)
{
    size_t length = in.byte();
    length = (length | static_cast<size_t>(in.byte()) << 8) % value_capacity;
    const uint8_t* bytes;
    value->byte_count = in.take(length, &bytes);
    memcpy(value->bytes, bytes, value->byte_count);
}

// One key of the input; false when it adds nothing.
bool read_key(Reader& in, Key* key)
{
    uint8_t shape = in.byte();
    key->root = (shape & 0x01) != 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    key->view = (shape & 0x02) != 0 ? 32 : 64;
    key->has_install_key = (shape & 0x04) == 0;
    size_t name_length = in.byte();
    if (name_length == 255)
        name_length += in.byte();
    const uint8_t* name;
    name_length = in.take(name_length, &name);
    size_t n = 0;
    while (n < name_length && name[n] != 0) {
        key->name[n] = name[n] == '\\' ? L'_' : unit_of(name[n]);
        ++n;
    }
    key->name[n] = 0;
    key->install_path.present = (shape & 0x08) == 0;
    key->install_path.type = (shape & 0x10) != 0 ? REG_EXPAND_SZ : REG_SZ;
    take_value(in, &key->install_path);
    unsigned files = in.byte();
    files |= static_cast<unsigned>(in.byte()) << 8;
    for (int s = 0; s < 4; ++s)
        key->candidates[s] = file_kinds[(files >> (3 * s)) & 7];
    key->program_kind = file_kinds[(files >> 12) & 7];
    key->program.present = (shape & 0x20) != 0;
    key->program.type = (shape & 0x40) != 0 ? REG_EXPAND_SZ : REG_SZ;
    key->program.byte_count = 0;
    if (key->program.present)
        take_value(in, &key->program);
    if (n == 0)
        return false;
    for (int k = 0; k < key_count; ++k)
        if (same_key(keys[k], *key))
            return false;
    return true;
}

constexpr size_t text_capacity = 64;
constexpr int most_texts = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fake_launcher_reset();
    fake_system_reset();
    table.count = 0;
    choose_calls = 0;
    key_count = 0;

    Reader in{data, size};
    uint8_t flags = in.byte();
    bool under_wow64 = (flags & 0x10) != 0;
    fake_set_wow64(under_wow64);
    int keys_given = in.byte() & 0x7F;
    for (int k = 0; k < keys_given && in.size > 0; ++k) {
        if (!read_key(in, &keys[key_count]))
            continue;
        lay_out(keys[key_count]);
        ++key_count;
    }
    expect_scan(under_wow64);

    // The rest: NUL-separated texts.
    static wchar_t texts[most_texts][text_capacity];
    int text_count = 0;
    while (in.size > 0 && text_count < most_texts) {
        size_t n = 0;
        for (uint8_t b = in.byte(); b != 0; b = in.byte()) {
            if (n + 1 < text_capacity)
                texts[text_count][n++] = unit_of(b);
            if (in.size == 0)
                break;
        }
        texts[text_count++][n] = 0;
    }
    int next_text = 0;
    const wchar_t* const variables[] = {L"py_python", L"py_python3", L"py_python2"};
    for (int v = 0; v < 3; ++v)
        if ((flags & (2 << v)) != 0 && next_text < text_count)
            fake_set_env(variables[v], texts[next_text++]);
    bool prefer_major_2 = (flags & 1) != 0;

    // The default first, as the launcher's last step asks; then every text.
    const InterpreterRecord* chosen = checked_choose(L"", prefer_major_2);
    if (chosen == nullptr)
        INVARIANT(!any_record_matches(L"2") && !any_record_matches(L"3"));
    for (int t = next_text; t < text_count; ++t) {
        const wchar_t* wanted = texts[t];
        check_match(wanted);
        const InterpreterRecord* record = checked_choose(wanted, prefer_major_2);
        if (units(wanted) >= 2)
            INVARIANT(record == match_interpreter(table, wanted));
    }
    check_match(L"-64");
    check_match(L"3-32");
    // Every record's own name, and the table's names with another record's bitness.
    for (int i = 0; i < table.count; ++i) {
        check_match(table.records[i].version_text);
        static wchar_t with_bitness[version_text_capacity + 3];
        memcpy(with_bitness, table.records[i].version_text, sizeof table.records[i].version_text);
        memcpy(with_bitness + units(with_bitness), table.records[i].bitness == 64 ? L"-32" : L"-64",
               4 * sizeof(wchar_t));
        check_match(with_bitness);
    }

    fake_launcher_reset();
    fake_system_reset();
    return 0;
}
