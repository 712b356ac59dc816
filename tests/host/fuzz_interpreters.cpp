// SPDX-License-Identifier: MIT
// Fuzz target: registry-like records through the scan's pieces
// (take_program_path, drop_trailing_backslash, form_candidate,
// executable_already_found, store_executable_path), the sort with
// order_interpreters, and the choice with match_interpreter and
// choose_interpreter.
//
// Input layout (every field is cut short where the input ends):
//   flags        1 byte: bit 0 prefer_major_2; bits 1-3 set py_python,
//                py_python3, py_python2 from the first texts below; bit 4
//                sorts as the ARM64 launcher does
//   key count    1 byte, of which the low 7 bits (up to 127 keys)
//   per key:     name length (1 byte) and that many bytes, one unit
//                each; value type (1 byte: 3 is REG_EXPAND_SZ, else REG_SZ,
//                in its low 7 bits; bit 7 set: an ExecutablePath value
//                follows the candidates); value length (2 bytes,
//                little-endian, mod 1100) and that many raw bytes (UTF-16LE
//                as the registry delivers it); candidates (1 byte, 2 bits per
//                suffix: absent, 64-bit, 32-bit, directory); with bit 7, the
//                ExecutablePath value as type, length and bytes, then what
//                it names (1 byte, as a candidate)
//   texts        the rest, NUL-separated bytes, one unit each: the
//                variables' values first (as the flags ask), then wanted
//                versions
// What must hold:
//   - at most 100 records; each with the whole name of one of the keys as
//     its version text, bitness 32 or 64, a non-empty absolute path (a
//     drive, ':' and '\', or "\\server\share") within 260 units that is
//     in double quotes when it holds a blank; no path twice (ignoring quotes
//     and ASCII case); in the order of the rule below, and records equal by
//     it in the order in which the scan found them;
//   - match_interpreter returns a record of the table that has the required
//     bitness and whose name matches the rest of the wanted text, and
//     returns none only when no record does;
//   - choose_interpreter returns a record of the table or none, never ends
//     the run, scans once when the scan found something and again at every
//     call when it did not; an explicit version of 2 or more characters
//     gets exactly match_interpreter's record; the default is none only when
//     no record of major version 2 or 3 exists.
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

#include "resolve/commands.h"
#include "resolve/install_path.h"
#include "resolve/interpreters.h"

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


bool is_record(const InterpreterRecord* record)
{
    return record >= interpreter_table && record < interpreter_table + interpreter_count;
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
        if (fold_ascii_case(a[i]) != fold_ascii_case(b[i]))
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

// A drive letter, ':' and '\\', or '\\' '\\' server '\\' share, behind any quote.
bool absolute(const wchar_t* path)
{
    if (path[0] == L'"')
        ++path;
    wchar_t drive = static_cast<wchar_t>(path[0] | 0x20);
    if (drive >= L'a' && drive <= L'z' && path[1] == L':' && path[2] == L'\\')
        return true;
    if (path[0] != L'\\' || path[1] != L'\\' || path[2] == L'\\' || path[2] == 0)
        return false;
    size_t at = 3;
    while (path[at] != 0 && path[at] != L'\\')
        ++at;
    return path[at] == L'\\' && path[at + 1] != 0 && path[at + 1] != L'\\' && path[at + 1] != L'"';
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
    for (int i = 0; i < interpreter_count; ++i)
        if (record_matches(interpreter_table[i], wanted))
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

// The key names as added, for the whole-name check.
constexpr size_t most_keys = 128;
wchar_t key_names[most_keys][fake_registry_name_capacity];
int key_name_count = 0;

bool is_key_name(const wchar_t* text)
{
    for (int k = 0; k < key_name_count; ++k)
        if (units(key_names[k]) == units(text) && memcmp(key_names[k], text, units(text) * sizeof(wchar_t)) == 0)
            return true;
    return false;
}

void check_table()
{
    INVARIANT(interpreter_count >= 0 && interpreter_count <= interpreter_table_capacity);
    for (int i = 0; i < interpreter_count; ++i) {
        const InterpreterRecord& record = interpreter_table[i];
        size_t version_length = 0;
        while (version_length < version_text_capacity && record.version_text[version_length] != 0)
            ++version_length;
        INVARIANT(version_length < version_text_capacity);
        INVARIANT(is_key_name(record.version_text));
        INVARIANT(record.bitness == 32 || record.bitness == 64);
        size_t path_length = 0;
        while (path_length < path_capacity && record.executable_path[path_length] != 0)
            ++path_length;
        INVARIANT(path_length > 0 && path_length < path_capacity);
        INVARIANT(absolute(record.executable_path));
        if (find_char(record.executable_path, L' ') != nullptr)
            INVARIANT(path_length >= 2 && record.executable_path[0] == L'"' &&
                      record.executable_path[path_length - 1] == L'"');
        static unsigned path_hashes[interpreter_table_capacity];
        path_hashes[i] = bare_path_hash(record.executable_path);
        for (int j = 0; j < i; ++j)
            INVARIANT(path_hashes[j] != path_hashes[i] ||
                      !same_path(interpreter_table[j].executable_path, record.executable_path));
        if (i > 0) {
            const InterpreterRecord& earlier = interpreter_table[i - 1];
            int order = rule_order(earlier, record, fake_arm64_build);
            INVARIANT(order <= 0);
            if (order == 0)
                INVARIANT(fake_discovery_index(earlier.executable_path) <
                          fake_discovery_index(record.executable_path));
        }
    }
}

struct Choice {
    const wchar_t* wanted;
    bool prefer_major_2;
    const InterpreterRecord* result;
};

void choose(void* context)
{
    Choice* choice = static_cast<Choice*>(context);
    choice->result = choose_interpreter(choice->wanted, choice->prefer_major_2);
}

int choose_calls = 0;
bool scan_found_something = false;

const InterpreterRecord* checked_choose(const wchar_t* wanted, bool prefer_major_2)
{
    Choice choice{wanted, prefer_major_2, nullptr};
    run_guarded(choose, &choice);
    INVARIANT(outcome.kind == outcome_returned);
    ++choose_calls;
    if (choose_calls == 1) {
        check_table();
        scan_found_something = interpreter_count > 0;
    }
    INVARIANT(fake_registry_scans() == (scan_found_something ? 1 : choose_calls));
    INVARIANT(choice.result == nullptr || is_record(choice.result));
    return choice.result;
}

void check_match(const wchar_t* wanted)
{
    const InterpreterRecord* record = match_interpreter(wanted);
    if (record == nullptr) {
        INVARIANT(!any_record_matches(wanted));
        return;
    }
    INVARIANT(is_record(record));
    INVARIANT(record_matches(*record, wanted));
}

// A registry value: its length (2 bytes, little-endian, mod the fake's
// capacity) and that many raw bytes; returns the bytes taken.
size_t take_value(Reader& in, unsigned char* value)
{
    size_t length = in.byte();
    length = (length | static_cast<size_t>(in.byte()) << 8) % fake_registry_value_capacity;
    const uint8_t* bytes;
    length = in.take(length, &bytes);
    memcpy(value, bytes, length);
    return length;
}

constexpr size_t text_capacity = 64;
constexpr int most_texts = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fake_launcher_reset();
    fake_system_reset();
    fake_clear_registry();
    choose_calls = 0;
    key_name_count = 0;

    Reader in{data, size};
    uint8_t flags = in.byte();
    fake_arm64_build = (flags & 0x10) != 0;
    int key_count = in.byte() & 0x7F;
    for (int k = 0; k < key_count && in.size > 0; ++k) {
        static FakeRegistryKey key;
        key = FakeRegistryKey{};
        size_t name_length = in.byte();
        const uint8_t* name;
        name_length = in.take(name_length, &name);
        for (size_t i = 0; i < name_length; ++i)
            key.name[i] = unit_of(name[i]);
        uint8_t value_type = in.byte();
        key.value_type = (value_type & 0x7F) == 3 ? REG_EXPAND_SZ : REG_SZ;
        key.value_bytes = take_value(in, key.value);
        uint8_t candidates = in.byte();
        const FakeCandidate kinds[] = {candidate_absent, candidate_exe_64, candidate_exe_32, candidate_directory};
        for (int s = 0; s < 4; ++s)
            key.candidates[s] = kinds[(candidates >> (2 * s)) & 3];
        key.has_program = (value_type & 0x80) != 0;
        if (key.has_program) {
            key.program_type = in.byte() == 3 ? REG_EXPAND_SZ : REG_SZ;
            key.program_bytes = take_value(in, key.program);
            key.program_kind = kinds[in.byte() & 3];
        }
        fake_add_registry_key(key);
        memcpy(key_names[key_name_count++], key.name, sizeof key.name);
    }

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
            INVARIANT(record == match_interpreter(wanted));
    }
    check_match(L"-64");
    check_match(L"3-32");
    // Every record's own name, and the table's names with another record's bitness.
    for (int i = 0; i < interpreter_count; ++i) {
        check_match(interpreter_table[i].version_text);
        static wchar_t with_bitness[version_text_capacity + 3];
        memcpy(with_bitness, interpreter_table[i].version_text, sizeof interpreter_table[i].version_text);
        memcpy(with_bitness + units(with_bitness), interpreter_table[i].bitness == 64 ? L"-32" : L"-64",
               4 * sizeof(wchar_t));
        check_match(with_bitness);
    }

    fake_launcher_reset();
    fake_system_reset();
    fake_clear_registry();
    return 0;
}
