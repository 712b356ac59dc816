// Fuzz target: registry-like records through the scan's pieces
// (take_install_directory, form_candidate, executable_already_found,
// store_executable_path), the sort with order_interpreters, and the choice
// with match_interpreter and choose_interpreter.
//
// Input layout (every field is cut short where the input ends):
//   flags        1 byte: bit 0 prefer_major_2; bits 1-3 set py_python,
//                py_python3, py_python2 from the first texts below
//   key count    1 byte, of which the low 7 bits (up to 127 keys)
//   per key:     name length (1 byte, mod 12) and that many bytes, one unit
//                each; value type (1 byte: 3 is REG_EXPAND_SZ, else REG_SZ);
//                value length (2 bytes, little-endian, mod 1100) and that
//                many raw bytes (UTF-16LE as the registry delivers it);
//                candidates (1 byte, 2 bits per suffix: absent, 64-bit,
//                32-bit, directory)
//   texts        the rest, NUL-separated bytes, one unit each: the
//                variables' values first (as the flags ask), then wanted
//                versions
// What must hold:
//   - at most 100 records; each with a version text of at most 3
//     characters, bitness 32 or 64, a non-empty path within 260 units that
//     is in double quotes when it holds a blank; no path twice (ignoring
//     quotes and ASCII case); newest version text first, 64-bit before
//     32-bit for the same text;
//   - match_interpreter returns a record of the table that has the required
//     bitness and shares the shorter text as a prefix, and returns none only
//     when no record does;
//   - choose_interpreter returns a record of the table or none, never ends
//     the run, scans once when the scan found something and again at every
//     call when it did not; an explicit version of 2 or more characters
//     gets exactly match_interpreter's record; the default is none only when
//     no record of major version 2 or 3 exists.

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


bool holds_text(const wchar_t* text, const wchar_t* part)
{
    return find_text(text, part) != nullptr;
}

bool is_record(const InterpreterRecord* record)
{
    return record >= interpreter_table && record < interpreter_table + interpreter_count;
}

// The path without its quotes, ASCII case folded, against another.
bool same_path(const wchar_t* a, const wchar_t* b)
{
    size_t a_length = units(a), b_length = units(b);
    if (a_length >= 2 && a[0] == L'"' && a[a_length - 1] == L'"') {
        ++a;
        a_length -= 2;
    }
    if (b_length >= 2 && b[0] == L'"' && b[b_length - 1] == L'"') {
        ++b;
        b_length -= 2;
    }
    if (a_length != b_length)
        return false;
    for (size_t i = 0; i < a_length; ++i)
        if (fold_ascii_case(a[i]) != fold_ascii_case(b[i]))
            return false;
    return true;
}

bool record_matches(const InterpreterRecord& record, const wchar_t* wanted)
{
    size_t n = units(wanted);
    int bitness = 0;
    if (holds_text(wanted, L"-32")) {
        bitness = 32;
        n -= 3;
    } else if (holds_text(wanted, L"-64")) {
        bitness = 64;
        n -= 3;
    }
    if (bitness != 0 && record.bitness != bitness)
        return false;
    size_t version_length = units(record.version_text);
    size_t k = n < version_length ? n : version_length;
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

// Newest first: version texts by UTF-16 code value, higher first; for the
// same text, 64-bit before 32-bit.
bool in_order(const InterpreterRecord& earlier, const InterpreterRecord& later)
{
    const wchar_t* a = earlier.version_text;
    const wchar_t* b = later.version_text;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    if (*a != *b)
        return *a > *b;
    return earlier.bitness >= later.bitness;
}

void check_table()
{
    INVARIANT(interpreter_count >= 0 && interpreter_count <= interpreter_table_capacity);
    for (int i = 0; i < interpreter_count; ++i) {
        const InterpreterRecord& record = interpreter_table[i];
        size_t version_length = 0;
        while (version_length < 4 && record.version_text[version_length] != 0)
            ++version_length;
        INVARIANT(version_length < 4);
        INVARIANT(record.bitness == 32 || record.bitness == 64);
        size_t path_length = 0;
        while (path_length < path_capacity && record.executable_path[path_length] != 0)
            ++path_length;
        INVARIANT(path_length > 0 && path_length < path_capacity);
        if (find_char(record.executable_path, L' ') != nullptr)
            INVARIANT(path_length >= 2 && record.executable_path[0] == L'"' &&
                      record.executable_path[path_length - 1] == L'"');
        for (int j = 0; j < i; ++j)
            INVARIANT(!same_path(interpreter_table[j].executable_path, record.executable_path));
        if (i > 0)
            INVARIANT(in_order(interpreter_table[i - 1], record));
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

constexpr size_t text_capacity = 64;
constexpr int most_texts = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fake_launcher_reset();
    fake_system_reset();
    fake_clear_registry();
    choose_calls = 0;

    Reader in{data, size};
    uint8_t flags = in.byte();
    int key_count = in.byte() & 0x7F;
    for (int k = 0; k < key_count && in.size > 0; ++k) {
        FakeRegistryKey key{};
        size_t name_length = in.byte() % 12;
        const uint8_t* name;
        name_length = in.take(name_length, &name);
        for (size_t i = 0; i < name_length; ++i)
            key.name[i] = unit_of(name[i]);
        key.value_type = in.byte() == 3 ? REG_EXPAND_SZ : REG_SZ;
        size_t value_length = in.byte();
        value_length = (value_length | static_cast<size_t>(in.byte()) << 8) % fake_registry_value_capacity;
        const uint8_t* value;
        key.value_bytes = in.take(value_length, &value);
        memcpy(key.value, value, key.value_bytes);
        uint8_t candidates = in.byte();
        const FakeCandidate kinds[] = {candidate_absent, candidate_exe_64, candidate_exe_32, candidate_directory};
        for (int s = 0; s < 4; ++s)
            key.candidates[s] = kinds[(candidates >> (2 * s)) & 3];
        fake_add_registry_key(key);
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

    fake_launcher_reset();
    fake_system_reset();
    fake_clear_registry();
    return 0;
}
