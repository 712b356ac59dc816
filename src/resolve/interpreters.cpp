// SPDX-License-Identifier: MIT
// The table of registered interpreters, its order and the choice among them.
//
// interpreter_table holds at most 100 records, filled by the registry scan
// (resolve/registry.cpp) on the first request and sorted newest first. A
// record keeps its registry key's whole name, read once as a version: major
// "." minor as numbers, then a tag ("3.12-arm64", "3.13t"). Newer versions
// come first, then 64-bit before 32-bit, then the name without a tag (the
// ARM64 launcher takes "-arm64" before it), then the order of discovery;
// names that do not start with digits come after every version.
//
// A wanted text asks for a bitness with "-32" or "-64" anywhere in it; the
// rest, when it starts with a digit, is a version: "3" matches every 3.x,
// "3.12" version 3.12 with any tag (never 3.1 or 3.120), "3.13t" only 3.13
// tagged "t". Any other text ("_d3.7", "") matches a record when the shorter
// of the two texts is a prefix of the other. An explicit version never falls
// back to another; the default ("" wanted) tries the configured default,
// then the preferred major version, then the other one.

#include "resolve/interpreters.h"

#include "core/diagnostics.h"
#include "resolve/commands.h"

InterpreterRecord interpreter_table[interpreter_table_capacity];
int interpreter_count = 0;

// ---- versions

namespace {

// The number of the digits from text[*at] on, moving *at past them; false
// when it exceeds largest_version_number.
bool read_number(const wchar_t* text, size_t length, size_t* at, uint32_t* number)
{
    uint32_t value = 0;
    for (; *at < length && is_digit(text[*at]); ++*at) {
        uint32_t digit = static_cast<uint32_t>(text[*at] - L'0');
        if (value > (largest_version_number - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *number = value;
    return true;
}

}  // namespace

VersionParts parse_version(const wchar_t* text, size_t length)
{
    VersionParts parts = {false, false, 0, 0, 0};
    if (length == 0 || !is_digit(text[0]))
        return parts;
    size_t at = 0;
    if (!read_number(text, length, &at, &parts.major))
        return parts;
    if (at + 1 < length && text[at] == L'.' && is_digit(text[at + 1])) {
        ++at;
        if (!read_number(text, length, &at, &parts.minor))
            return VersionParts{false, false, 0, 0, 0};
        parts.has_minor = true;
    }
    parts.numbered = true;
    parts.tag_start = at;
    return parts;
}

bool set_record_version(InterpreterRecord* record, const wchar_t* key_name)
{
    bool fits = copy_text(record->version_text, version_text_capacity, key_name);
    record->version = parse_version(record->version_text, text_length(record->version_text));
    return fits;
}

// ---- order

namespace {

// 0 for the tag that goes first, 1 for none, 2 for any other.
int tag_rank(const InterpreterRecord* record, bool arm64_first)
{
    const wchar_t* tag = record->version_text + record->version.tag_start;
    if (*tag == L'\0')
        return 1;
    return arm64_first && texts_equal(tag, L"-arm64") ? 0 : 2;
}

// Negative when a is lower than b by UTF-16 code values.
int compare_text(const wchar_t* a, const wchar_t* b)
{
    while (*a != L'\0' && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

int higher_first(uint32_t a, uint32_t b)
{
    return a == b ? 0 : a > b ? -1 : 1;
}

}  // namespace

int order_interpreters(const InterpreterRecord* a, const InterpreterRecord* b, bool arm64_first)
{
    const VersionParts& x = a->version;
    const VersionParts& y = b->version;
    if (x.numbered != y.numbered)
        return x.numbered ? -1 : 1;
    if (x.numbered) {
        int result = higher_first(x.major, y.major);
        if (result == 0)
            result = higher_first(x.has_minor, y.has_minor);
        if (result == 0)
            result = higher_first(x.minor, y.minor);
        if (result != 0)
            return result;
    } else {
        int result = compare_text(b->version_text, a->version_text);
        if (result != 0)
            return result;
    }
    if (a->bitness != b->bitness)
        return b->bitness - a->bitness;
    return tag_rank(a, arm64_first) - tag_rank(b, arm64_first);
}

void sort_interpreters(bool arm64_first)
{
    // An insertion sort of the positions, which keeps equal records in the
    // order of discovery, then each record moved once into its place.
    const int count = interpreter_count;
    uint8_t order[interpreter_table_capacity];
    for (int i = 0; i < count; ++i)
        order[i] = static_cast<uint8_t>(i);
    for (int i = 1; i < count; ++i) {
        const InterpreterRecord* next = &interpreter_table[order[i]];
        uint8_t next_place = order[i];
        int j = i;
        while (j > 0 && order_interpreters(&interpreter_table[order[j - 1]], next, arm64_first) > 0) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = next_place;
    }
    // Position i takes the record at order[i], one cycle of places at a time.
    for (int start = 0; start < count; ++start) {
        if (order[start] == start)
            continue;
        InterpreterRecord held = interpreter_table[start];
        int hole = start;
        while (order[hole] != start) {
            int from = order[hole];
            interpreter_table[hole] = interpreter_table[from];
            order[hole] = static_cast<uint8_t>(hole);
            hole = from;
        }
        interpreter_table[hole] = held;
        order[hole] = static_cast<uint8_t>(hole);
    }
}

// ---- match

namespace {

// The version part (the first length units of wanted) against a record.
bool version_matches(const InterpreterRecord* record, const wchar_t* wanted, size_t length,
                     const VersionParts& parts)
{
    if (length > 0 && is_digit(wanted[0])) {
        const VersionParts& version = record->version;
        if (!parts.numbered || !version.numbered || version.major != parts.major)
            return false;
        if (parts.has_minor && (!version.has_minor || version.minor != parts.minor))
            return false;
        if (parts.tag_start == length)
            return true;
        const wchar_t* tag = record->version_text + version.tag_start;
        size_t tag_length = length - parts.tag_start;
        if (text_length(tag) != tag_length)
            return false;
        for (size_t i = 0; i < tag_length; ++i)
            if (tag[i] != wanted[parts.tag_start + i])
                return false;
        return true;
    }
    size_t version_length = text_length(record->version_text);
    size_t compared = length < version_length ? length : version_length;
    for (size_t i = 0; i < compared; ++i)
        if (record->version_text[i] != wanted[i])
            return false;
    return true;
}

}  // namespace

const InterpreterRecord* match_interpreter(const wchar_t* wanted)
{
    size_t wanted_length = text_length(wanted);
    int required_bitness = 0;
    if (find_text(wanted, L"-32") != nullptr) {
        required_bitness = 32;
        wanted_length -= 3;
    } else if (find_text(wanted, L"-64") != nullptr) {
        required_bitness = 64;
        wanted_length -= 3;
    }
    VersionParts parts = parse_version(wanted, wanted_length);

    for (int i = 0; i < interpreter_count; ++i) {
        const InterpreterRecord* record = &interpreter_table[i];
        if (required_bitness != 0 && record->bitness != required_bitness)
            continue;
        if (version_matches(record, wanted, wanted_length, parts))
            return record;
    }
    return nullptr;
}

// ---- the choice

const InterpreterRecord* choose_interpreter(const wchar_t* wanted_version, bool prefer_major_2)
{
    if (interpreter_count == 0)
        scan_registry();

    const wchar_t* wanted = wanted_version;
    if (wanted[0] != L'\0' && wanted[1] == L'\0') {
        default_key[6] = wanted[0];
        const wchar_t* configured = configured_default();
        if (configured != nullptr)
            wanted = configured;
    }

    if (wanted[0] != L'\0') {
        const InterpreterRecord* result = match_interpreter(wanted);
        trace(L"search for Python version '%ls' found ", wanted);
        if (result == nullptr) {
            trace(L"no interpreter\n");
            return nullptr;
        }
        trace(L"'%ls'\n", result->executable_path);
        return result;
    }

    const InterpreterRecord* result = nullptr;
    default_key[6] = L'\0';
    const wchar_t* configured = configured_default();
    if (configured != nullptr)
        result = match_interpreter(configured);
    if (result == nullptr)
        result = match_interpreter(prefer_major_2 ? L"2" : L"3");
    if (result == nullptr)
        result = match_interpreter(prefer_major_2 ? L"3" : L"2");

    trace(L"search for default Python found ");
    if (result == nullptr) {
        trace(L"no interpreter\n");
        return nullptr;
    }
    trace(L"version %ls at '%ls'\n", result->version_text, result->executable_path);
    return result;
}
