// SPDX-License-Identifier: MIT
// The table of registered interpreters, its order and the choice among them
// (README, "How the interpreter is chosen" and "Shebang lines").

#include "resolve/interpreters.h"

#include "core/diagnostics.h"
#include "resolve/defaults.h"
#include "resolve/registry.h"

// ---- versions

namespace {

// The platforms that may end a version key's name.
constexpr const wchar_t* platform_suffixes[] = {L"-32", L"-64", L"-arm64", nullptr};

// Whether the length units of text from start on end with suffix.
bool ends_with(const wchar_t* text, size_t start, size_t length, const wchar_t* suffix)
{
    size_t suffix_length = text_length(suffix);
    // Callers pass a start no greater than length, so the subtraction cannot wrap. Measuring from
    // start also keeps a suffix from reaching back over text that has already been read as digits.
    if (length - start < suffix_length)
        return false;
    const wchar_t* tail = text + length - suffix_length;
    for (size_t i = 0; i < suffix_length; ++i)
        if (tail[i] != suffix[i])
            return false;
    return true;
}

// The number of the digits from text[*at] on, moving *at past them; false
// when it exceeds largest_version_number.
bool read_number(const wchar_t* text, size_t length, size_t* at, uint32_t* number)
{
    uint32_t value = 0;
    for (; *at < length && is_digit(text[*at]); ++*at) {
        uint32_t digit = static_cast<uint32_t>(text[*at] - L'0');
        // Tests before multiplying whether value * 10 + digit would pass the limit, so the 32-bit
        // value never wraps. With 99999999 read, a 9 gives (999999999 - 9) / 10 = 99999999 and is
        // accepted; with 100000000 read, every further digit is refused. On failure *number is
        // left unwritten.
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
    VersionParts parts = {false, false, 0, 0, 0, 0};
    if (length == 0 || !is_digit(text[0]))
        return parts;
    size_t at = 0;
    if (!read_number(text, length, &at, &parts.major))
        return parts;
    // A dot counts only with a digit behind it: "3.x" stays major 3 and its tag starts at the dot.
    // The bound is length, not the terminator, because match_interpreter passes a shortened
    // length.
    if (at + 1 < length && text[at] == L'.' && is_digit(text[at + 1])) {
        ++at;
        // The major is already stored in parts by now, so a minor that is too large returns a
        // fresh value to keep a name that is not numbered all zero.
        if (!read_number(text, length, &at, &parts.minor))
            return VersionParts{false, false, 0, 0, 0, 0};
        parts.has_minor = true;
    }
    parts.numbered = true;
    parts.tag_start = at;
    parts.platform_start = length;
    // One platform at most is taken off, and the build tag is what lies between the two offsets.
    // "3.13t-32" has length 8, tag_start 4 and platform_start 5, which leaves "t".
    for (const wchar_t* const* suffix = platform_suffixes; *suffix != nullptr; ++suffix) {
        if (ends_with(text, at, length, *suffix)) {
            parts.platform_start = length - text_length(*suffix);
            break;
        }
    }
    return parts;
}

bool set_record_version(InterpreterRecord* record, const wchar_t* key_name)
{
    bool fits = copy_text(record->version_text, version_text_capacity, key_name);
    // The parts are read from the stored copy, since tag_start and platform_start are used later
    // as offsets into version_text. Anything that changes the text must parse it again.
    record->version = parse_version(record->version_text, text_length(record->version_text));
    return fits;
}

// ---- order

namespace {

bool has_build_tag(const InterpreterRecord* record)
{
    // For a name that is not numbered both offsets are 0, so it counts as having no build tag.
    return record->version.platform_start > record->version.tag_start;
}

bool is_arm64_build(const InterpreterRecord* record)
{
    return texts_equal(record->version_text + record->version.platform_start, L"-arm64");
}

// Negative when a is lower than b by UTF-16 code values.
int compare_text(const wchar_t* a, const wchar_t* b)
{
    while (*a != L'\0' && *a == *b) {
        ++a;
        ++b;
    }
    // When one text is the beginning of the other, its terminator is compared with a real
    // character, so the shorter text is the lower.
    return static_cast<int>(*a) - static_cast<int>(*b);
}

int higher_first(uint32_t a, uint32_t b)
{
    // Compared rather than subtracted, because a difference of unsigned values would wrap.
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
        // has_minor goes in as 0 or 1, which puts "3.0" before "3" although both hold minor 0.
        if (result == 0)
            result = higher_first(x.has_minor, y.has_minor);
        if (result == 0)
            result = higher_first(x.minor, y.minor);
        if (result != 0)
            return result;
    } else {
        // The arguments are swapped so that the higher text goes first.
        int result = compare_text(b->version_text, a->version_text);
        if (result != 0)
            return result;
    }
    if (a->bitness != b->bitness)
        return b->bitness - a->bitness;
    if (has_build_tag(a) != has_build_tag(b))
        return has_build_tag(a) ? 1 : -1;
    if (arm64_first && is_arm64_build(a) != is_arm64_build(b))
        return is_arm64_build(a) ? -1 : 1;
    // Different names can end up here, such as two build tags of one version and bitness; the sort
    // then leaves them in the order found.
    return 0;
}

void sort_interpreters(InterpreterTable* table, bool arm64_first)
{
    // An insertion sort of the positions, which keeps equal records in the
    // order of discovery, then each record moved once into its place.
    InterpreterRecord* records = table->records;
    const int count = table->count;
    // A position must fit uint8_t: with a capacity of 100 the highest is 99, and a capacity above
    // 256 would need a wider type.
    uint8_t order[interpreter_table_capacity];
    for (int i = 0; i < count; ++i)
        order[i] = static_cast<uint8_t>(i);
    for (int i = 1; i < count; ++i) {
        const InterpreterRecord* next = &records[order[i]];
        uint8_t next_place = order[i];
        int j = i;
        // Strictly greater than 0: moving past an equal record would lose the order of discovery.
        // The records themselves stay put during this loop, so next remains valid.
        while (j > 0 && order_interpreters(&records[order[j - 1]], next, arm64_first) > 0) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = next_place;
    }
    // Position i takes the record at order[i], one cycle of places at a time.
    for (int start = 0; start < count; ++start) {
        if (order[start] == start)
            continue;
        InterpreterRecord held = records[start];
        int hole = start;
        // With order {2, 0, 1}, record 0 is held, record 2 moves to place 0, record 1 to place 2,
        // and the held one fills place 1. Each place is marked as its own index once filled, so
        // the outer loop skips it later.
        while (order[hole] != start) {
            int from = order[hole];
            records[hole] = records[from];
            order[hole] = static_cast<uint8_t>(hole);
            hole = from;
        }
        records[hole] = held;
        order[hole] = static_cast<uint8_t>(hole);
    }
}

// ---- match

namespace {

bool same_units(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length)
{
    if (a_length != b_length)
        return false;
    for (size_t i = 0; i < a_length; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The version part (the first length units of wanted) against a record.
bool version_matches(const InterpreterRecord* record, const wchar_t* wanted, size_t length,
                     const VersionParts& parts)
{
    const wchar_t* name = record->version_text;
    if (length > 0 && is_digit(wanted[0])) {
        const VersionParts& version = record->version;
        if (!parts.numbered || !version.numbered || version.major != parts.major)
            return false;
        // Minors are compared as numbers, so "3.1" does not match "3.12", while "3" matches every
        // minor.
        if (parts.has_minor && (!version.has_minor || version.minor != parts.minor))
            return false;
        // A build tag or a platform that is asked for must be the name's own.
        if (parts.platform_start > parts.tag_start &&
            !same_units(wanted + parts.tag_start, parts.platform_start - parts.tag_start, name + version.tag_start,
                        version.platform_start - version.tag_start))
            return false;
        // Without a platform in the wanted text any platform of the record will do: "3.12" also
        // matches "3.12-arm64".
        return length == parts.platform_start ||
               same_units(wanted + parts.platform_start, length - parts.platform_start,
                          name + version.platform_start, text_length(name) - version.platform_start);
    }
    size_t version_length = text_length(name);
    // The shorter length bounds the loop so that neither text is read past its end. With no wanted
    // text left, as after "-64" alone, every record passes and the bitness decides.
    size_t compared = length < version_length ? length : version_length;
    for (size_t i = 0; i < compared; ++i)
        if (name[i] != wanted[i])
            return false;
    return true;
}

}  // namespace

const InterpreterRecord* match_interpreter(const InterpreterTable& table, const wchar_t* wanted)
{
    size_t wanted_length = text_length(wanted);
    int required_bitness = 0;
    // This ending is checked against the record's bitness, not its name, so "3.12-32" also finds a
    // 32-bit record named "3.12". Only wanted_length shrinks; the text keeps its ending, so later
    // steps must go by the length.
    if (ends_with(wanted, 0, wanted_length, L"-32")) {
        required_bitness = 32;
        wanted_length -= 3;
    } else if (ends_with(wanted, 0, wanted_length, L"-64")) {
        required_bitness = 64;
        wanted_length -= 3;
    }
    VersionParts parts = parse_version(wanted, wanted_length);

    // The first match is the preferred one only because the table is sorted.
    for (int i = 0; i < table.count; ++i) {
        const InterpreterRecord* record = &table.records[i];
        if (required_bitness != 0 && record->bitness != required_bitness)
            continue;
        if (version_matches(record, wanted, wanted_length, parts))
            return record;
    }
    return nullptr;
}

// ---- the choice

namespace {

// The record of an explicit version, which never falls back to another.
const InterpreterRecord* choose_version(const InterpreterTable& table, const wchar_t* wanted)
{
    const InterpreterRecord* result = match_interpreter(table, wanted);
    trace(L"search for Python version '%ls' found ", wanted);
    if (result == nullptr) {
        trace(L"no interpreter\n");
        return nullptr;
    }
    trace(L"'%ls'\n", result->executable_path);
    return result;
}

// The default: the configured one, else the preferred major version, else the other.
const InterpreterRecord* choose_default(const InterpreterTable& table, bool prefer_major_2, const RunContext& context)
{
    wchar_t configured[default_value_capacity];
    const InterpreterRecord* result = nullptr;
    if (const wchar_t* version = configured_default(L'\0', context, configured))
        result = match_interpreter(table, version);
    // A configured version that matches no record falls through to the major versions, unlike an
    // explicit one in choose_version.
    if (result == nullptr)
        result = match_interpreter(table, prefer_major_2 ? L"2" : L"3");
    if (result == nullptr)
        result = match_interpreter(table, prefer_major_2 ? L"3" : L"2");
    trace(L"search for default Python found ");
    if (result == nullptr) {
        trace(L"no interpreter\n");
        return nullptr;
    }
    trace(L"version %ls at '%ls'\n", result->version_text, result->executable_path);
    return result;
}

}  // namespace

const InterpreterRecord* choose_interpreter(InterpreterTable* table, const wchar_t* wanted_version,
                                            bool prefer_major_2, const RunContext& context)
{
    // A scan that found nothing is made again at the next request.
    if (table->count == 0)
        scan_registry(table);
    const wchar_t* wanted = wanted_version;
    // Declared outside the if, since wanted may come from the call that is handed this buffer and
    // is still read by choose_version.
    wchar_t configured[default_value_capacity];
    // Only a text of one character is looked up: "3" may become a configured "3.11", but "3-64"
    // and "3.12" are used as given. The replacement then counts as explicit, with no fallback when
    // it is not registered.
    if (wanted[0] != L'\0' && wanted[1] == L'\0') {
        if (const wchar_t* version = configured_default(wanted[0], context, configured))
            wanted = version;
    }
    if (wanted[0] != L'\0')
        return choose_version(*table, wanted);
    return choose_default(*table, prefer_major_2, context);
}

Decision default_interpreter_decision(InterpreterTable* table, const RunContext& context)
{
    const InterpreterRecord* interpreter = choose_interpreter(table, L"", false, context);
    if (interpreter == nullptr)
        fatal_error(exit_no_interpreter, L"Can't find a default Python.");
    return found_program(interpreter->executable_path, nullptr);
}
