// SPDX-License-Identifier: MIT
// The text helpers at their capacity boundaries, under AddressSanitizer.
//
// Every destination is a heap block of exactly the capacity given to the
// routine, and every source an exact copy, so a write one unit too far or a
// read past a terminator stops the test. Each row names the outcome the
// callers rely on: copy and append fail and leave the destination empty;
// the _cut forms and format_text cut to capacity - 1 and terminate.

#include "host_text.h"
#include "check.h"

#include "core/text.h"

#include <limits.h>
#include <stdint.h>

namespace {

// A destination of exactly capacity units holding initial; capacity 0 gets
// one unit holding a sentinel, which must stay untouched.
constexpr wchar_t sentinel = 0x2603;

wchar_t* destination(size_t capacity, const wchar_t* initial)
{
    if (capacity == 0) {
        wchar_t* block = static_cast<wchar_t*>(malloc(sizeof(wchar_t)));
        block[0] = sentinel;
        return block;
    }
    wchar_t* block = static_cast<wchar_t*>(malloc(capacity * sizeof(wchar_t)));
    for (size_t i = 0; i < capacity; ++i)
        block[i] = L'#';
    size_t length = units(initial);
    if (length >= capacity)
        abort();  // a broken row
    memcpy(block, initial, (length + 1) * sizeof(wchar_t));
    return block;
}

// ---- copy and append

enum Routine { copy, append, copy_cut, append_cut };
const char* const routine_names[] = {"copy_text", "append_text", "copy_text_cut", "append_text_cut"};

struct CopyCase {
    Routine routine;
    const wchar_t* initial;
    size_t capacity;
    const wchar_t* source;
    bool result;
    const wchar_t* expected;  // nullptr: the capacity-0 sentinel is untouched
};

constexpr CopyCase copy_cases[] = {
    // copy_text: exactly full fits, one more fails and leaves nothing.
    {copy, L"", 4, L"abc", true, L"abc"},
    {copy, L"old", 4, L"abcd", false, L""},
    {copy, L"", 1, L"", true, L""},
    {copy, L"", 1, L"a", false, L""},
    {copy, L"", 0, L"", false, nullptr},
    // append_text: the joined text must fit; a failure empties the whole destination.
    {append, L"ab", 4, L"c", true, L"abc"},
    {append, L"ab", 4, L"cd", false, L""},
    {append, L"abc", 4, L"", true, L"abc"},
    {append, L"", 4, L"abcd", false, L""},
    {append, L"", 0, L"x", false, nullptr},
    // copy_text_cut: cut to capacity - 1, true only when nothing was cut.
    {copy_cut, L"old", 4, L"abc", true, L"abc"},
    {copy_cut, L"old", 4, L"abcdef", false, L"abc"},
    {copy_cut, L"", 1, L"a", false, L""},
    {copy_cut, L"", 0, L"a", false, nullptr},
    // append_text_cut: keeps what is there, cuts what is added.
    {append_cut, L"ab", 4, L"c", true, L"abc"},
    {append_cut, L"ab", 4, L"cd", false, L"abc"},
    {append_cut, L"abc", 4, L"", true, L"abc"},
    {append_cut, L"abc", 4, L"d", false, L"abc"},
    {append_cut, L"", 0, L"d", false, nullptr},
    // Surrogate pairs are units like any other: a pair may be cut in two.
    {copy_cut, L"", 2, L"\U0001F600", false, L"\xD83D"},
};

void test_copy_and_append()
{
    for (const CopyCase& row : copy_cases) {
        wchar_t* buffer = destination(row.capacity, row.initial);
        wchar_t* source = exact(row.source);
        bool result = false;
        switch (row.routine) {
        case copy:
            result = copy_text(buffer, row.capacity, source);
            break;
        case append:
            result = append_text(buffer, row.capacity, source);
            break;
        case copy_cut:
            result = copy_text_cut(buffer, row.capacity, source);
            break;
        case append_cut:
            result = append_text_cut(buffer, row.capacity, source);
            break;
        }
        const char* name = routine_names[row.routine];
        CHECK(result == row.result, "%s(\"%s\" + \"%s\", %zu): result %d", name, shown(row.initial),
              shown(row.source), row.capacity, result);
        if (row.expected == nullptr)
            CHECK(buffer[0] == sentinel, "%s with capacity 0 wrote to the destination", name);
        else
            CHECK_TEXT(buffer, row.expected, name);
        free(source);
        free(buffer);
    }
}

// ---- format_text

struct FormatCase {
    const char* what;
    size_t capacity;
    int (*format)(wchar_t* destination, size_t capacity);
    int result;
    const wchar_t* expected;  // nullptr: the capacity-0 sentinel is untouched
};

#define FORMAT(...) [](wchar_t* d, size_t c) { return format_text(d, c, __VA_ARGS__); }

const FormatCase format_cases[] = {
    {"both string forms", 16, FORMAT(L"%ls|%s", L"ab", L"cd"), 5, L"ab|cd"},
    {"null string", 16, FORMAT(L"%ls", static_cast<const wchar_t*>(nullptr)), 6, L"(null)"},
    {"signed extremes", 32, FORMAT(L"%d %d %d", INT_MIN, -1, INT_MAX), 25, L"-2147483648 -1 2147483647"},
    {"unsigned maximum", 16, FORMAT(L"%u", UINT_MAX), 10, L"4294967295"},
    {"hexadecimal upper case", 16, FORMAT(L"%X %X %X", 0xDEADBEEFu, 0u, 10u), 12, L"DEADBEEF 0 A"},
    {"size", 32, FORMAT(L"%zd bytes", static_cast<size_t>(123456789012u)), 18, L"123456789012 bytes"},
    {"percent sign", 8, FORMAT(L"100%%"), 4, L"100%"},
    {"unknown directives stay as written", 32, FORMAT(L"%q %lx %zx %l"), 13, L"%q %lx %zx %l"},
    {"lone percent at the end", 8, FORMAT(L"abc%"), 4, L"abc%"},
    {"non-ASCII text passes whole", 8, FORMAT(L"%ls", L"\u00E9\U0001F600"), 3, L"\u00E9\U0001F600"},
    // The boundary: capacity - 1 characters fit; one more is cut and reported.
    {"exactly full", 4, FORMAT(L"abc"), 3, L"abc"},
    {"one too many", 3, FORMAT(L"abc"), -1, L"ab"},
    {"empty into one unit", 1, FORMAT(L""), 0, L""},
    {"anything into one unit", 1, FORMAT(L"%d", 7), -1, L""},
    {"string exactly full", 4, FORMAT(L"x%ls", L"ab"), 3, L"xab"},
    {"cut inside a string", 4, FORMAT(L"x%lsy", L"abc"), -1, L"xab"},
    {"number exactly full", 4, FORMAT(L"%d", 123), 3, L"123"},
    {"cut inside a number", 4, FORMAT(L"%d", 12345), -1, L"123"},
    {"cut at a minus sign", 2, FORMAT(L"x%d", -5), -1, L"x"},
    {"capacity 0", 0, FORMAT(L"abc"), -1, nullptr},
};

void test_format()
{
    for (const FormatCase& row : format_cases) {
        wchar_t* buffer = destination(row.capacity, L"");
        int result = row.format(buffer, row.capacity);
        CHECK(result == row.result, "format_text %s: result %d, expected %d", row.what, result, row.result);
        if (row.expected == nullptr)
            CHECK(buffer[0] == sentinel, "format_text %s wrote to the destination", row.what);
        else
            CHECK_TEXT(buffer, row.expected, row.what);
        free(buffer);
    }
}

// ---- comparison and search

struct CompareCase {
    const wchar_t* a;
    const wchar_t* b;
    bool equal_ignoring_case;
    bool a_starts_with_b_ignoring_case;
};

// Only A-Z fold: neighbours of the letters in code ('[' and '{', '@' and
// '`') and letters beyond ASCII stay different.
constexpr CompareCase compare_cases[] = {
    {L"ABC", L"abc", true, true},
    {L"abc", L"abcd", false, false},
    {L"abcd", L"abc", false, true},
    {L"[", L"{", false, false},
    {L"@", L"`", false, false},
    {L"\u00C4", L"\u00E4", false, false},
    {L"/USR/BIN/ENV python", L"/usr/bin/env ", false, true},
    {L"/usr/bin", L"/usr/bin/", false, false},
    {L"", L"", true, true},
};

// units_equal_ignoring_case reads no unit of a text past its end, where
// the other goes on: each text lies in a block of its own size.
void test_compare()
{
    for (const CompareCase& row : compare_cases) {
        wchar_t* a = exact(row.a);
        wchar_t* b = exact(row.b);
        size_t a_length = units(a), b_length = units(b);
        size_t longer = a_length > b_length ? a_length : b_length;
        CHECK(units_equal_ignoring_case(a, b, longer + 1) == row.equal_ignoring_case,
              "units_equal_ignoring_case(\"%s\", \"%s\", %zu)", shown(a), shown(b), longer + 1);
        CHECK(units_equal_ignoring_case(b, a, longer + 1) == row.equal_ignoring_case,
              "units_equal_ignoring_case(\"%s\", \"%s\", %zu)", shown(b), shown(a), longer + 1);
        CHECK(units_equal_ignoring_case(a, b, b_length) == row.a_starts_with_b_ignoring_case,
              "units_equal_ignoring_case(\"%s\", \"%s\", %zu)", shown(a), shown(b), b_length);
        free(a);
        free(b);
    }
    CHECK(!starts_with(L"Python", L"python"), "starts_with ignores no case");
}

struct FindCase {
    const wchar_t* text;
    const wchar_t* part;
    int position;  // -1: not found
};

constexpr FindCase find_cases[] = {
    {L"abcabc", L"ca", 2},
    {L"ab", L"abc", -1},  // the part runs past the text's end
    {L"abc", L"", 0},
    {L"", L"", 0},
    {L"", L"a", -1},
    {L"/usr/bin/env python3", L"python", 13},
};

void test_find()
{
    for (const FindCase& row : find_cases) {
        wchar_t* text = exact(row.text);
        wchar_t* part = exact(row.part);
        const wchar_t* found = find_text(text, part);
        int position = found == nullptr ? -1 : static_cast<int>(found - text);
        CHECK(position == row.position, "find_text(\"%s\", \"%s\") at %d, expected %d", shown(row.text),
              shown(row.part), position, row.position);
        free(text);
        free(part);
    }
    wchar_t* path = exact(L"C:\\a\\b");
    CHECK(find_char(path, L'\\') == path + 2 && find_last_char(path, L'\\') == path + 4, "find_char/find_last_char");
    CHECK(find_char(path, L'/') == nullptr && find_last_char(path, L'/') == nullptr, "absent character");
    CHECK(find_char(path, L'\0') == nullptr, "the terminator is not found as a character");
    free(path);
}

void test_white_space()
{
    constexpr wchar_t white[] = {L' ', L'\t', L'\n', L'\v', L'\f', L'\r'};
    for (wchar_t c : white)
        CHECK(is_white_space(c), "U+%04X is white space", static_cast<unsigned>(c));
    // Other separators, Unicode spaces and the terminator are not.
    constexpr wchar_t other[] = {0, 0x08, 0x0E, 0x1C, 0x1F, 0x85, 0xA0, 0x2028, 0x3000, 0xFEFF};
    for (wchar_t c : other)
        CHECK(!is_white_space(c), "U+%04X is not white space", static_cast<unsigned>(c));
    wchar_t* text = exact(L" \t\r\n\v\fx ");
    CHECK(skip_white_space(text) == text + 6, "skip_white_space stops at x");
    free(text);
    wchar_t* blank = exact(L"  ");
    CHECK(skip_white_space(blank) == blank + 2, "skip_white_space stops at the terminator");
    free(blank);
}

}  // namespace

int main()
{
    test_copy_and_append();
    test_format();
    test_compare();
    test_find();
    test_white_space();
    return check_result("text_test");
}
