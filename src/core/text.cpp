// SPDX-License-Identifier: MIT
// Wide text helpers: length, search, comparison with ASCII case folding,
// bounded copy and append, and the launcher's own printf-style formatter.

#include "core/text.h"

#include <string.h>

size_t text_length(const wchar_t* text)
{
    size_t length = 0;
    while (text[length] != L'\0')
        ++length;
    return length;
}

// The terminator ends the search before it is compared, so looking for NUL gives nullptr, not the
// end of the text.
const wchar_t* find_char(const wchar_t* text, wchar_t c)
{
    for (; *text != L'\0'; ++text)
        if (*text == c)
            return text;
    return nullptr;
}

const wchar_t* find_last_char(const wchar_t* text, wchar_t c)
{
    const wchar_t* last = nullptr;
    for (; *text != L'\0'; ++text)
        if (*text == c)
            last = text;
    return last;
}

const wchar_t* find_text(const wchar_t* text, const wchar_t* part)
{
    for (; *text != L'\0'; ++text)
        if (starts_with(text, part))
            return text;
    // Reached with an empty part only when text is empty too: in a longer text the loop has
    // already matched it at the first character.
    return *part == L'\0' ? text : nullptr;
}

bool texts_equal(const wchar_t* a, const wchar_t* b)
{
    while (*a != L'\0' && *a == *b) {
        ++a;
        ++b;
    }
    // The loop stops at the first difference or at the end of a, so the units are equal here only
    // when both texts ended together.
    return *a == *b;
}

bool starts_with(const wchar_t* text, const wchar_t* prefix)
{
    // A text shorter than the prefix fails at its own terminator, so nothing behind it is read.
    for (; *prefix != L'\0'; ++prefix, ++text)
        if (*text != *prefix)
            return false;
    return true;
}

bool starts_with_words(const wchar_t* text, const wchar_t* prefix, bool ignoring_case)
{
    for (; *prefix != L'\0'; ++prefix, ++text) {
        // One blank in the prefix takes exactly one unit of the text: "env python" matches "env",
        // a tab and "python", but not "env" and "python" two blanks apart.
        bool same = *prefix == L' '   ? is_blank_or_tab(*text)
                    : ignoring_case ? fold_ascii_case(*text) == fold_ascii_case(*prefix)
                                    : *text == *prefix;
        if (!same)
            return false;
    }
    return true;
}

bool units_equal_ignoring_case(const wchar_t* a, const wchar_t* b, size_t count)
{
    // The terminator is compared like any other unit and does not end the loop, so count must not
    // reach past the end of two equal texts.
    for (size_t i = 0; i < count; ++i)
        if (fold_ascii_case(a[i]) != fold_ascii_case(b[i]))
            return false;
    return true;
}

const wchar_t* skip_white_space(const wchar_t* text)
{
    while (is_white_space(*text))
        ++text;
    return text;
}

// ---- bounded copy and append

// The C runtime's memcpy moves units as they are, whatever its idea of wchar_t.
wchar_t* put_units(wchar_t* destination, const wchar_t* source, size_t count)
{
    // The two ranges must not overlap, and destination needs room for count + 1 units.
    memcpy(destination, source, count * sizeof(wchar_t));
    destination[count] = L'\0';
    return destination + count;
}

bool copy_text(wchar_t* destination, size_t capacity, const wchar_t* source)
{
    if (capacity == 0)
        return false;
    size_t length = text_length(source);
    // Equality fails too, for the terminator needs a unit: a capacity of 4 takes "abc" and refuses
    // "abcd".
    if (length >= capacity) {
        destination[0] = L'\0';
        return false;
    }
    put_units(destination, source, length);
    return true;
}

bool append_text(wchar_t* destination, size_t capacity, const wchar_t* source)
{
    if (capacity == 0)
        return false;
    size_t used = text_length(destination);
    size_t length = text_length(source);
    // On failure the text that was already there is given up as well, so a caller that needs it
    // must keep a copy.
    if (used + length >= capacity) {
        destination[0] = L'\0';
        return false;
    }
    put_units(destination + used, source, length);
    return true;
}

bool copy_text_cut(wchar_t* destination, size_t capacity, const wchar_t* source)
{
    if (capacity == 0)
        return false;
    // The append measures what destination holds, so it has to be a terminated text first.
    destination[0] = L'\0';
    return append_text_cut(destination, capacity, source);
}

bool append_text_cut(wchar_t* destination, size_t capacity, const wchar_t* source)
{
    if (capacity == 0)
        return false;
    size_t used = text_length(destination);
    // Keeps the subtraction below from wrapping round; room is then 0 and only the terminator is
    // written, in the last unit.
    if (used >= capacity)
        used = capacity - 1;
    size_t room = capacity - 1 - used;
    size_t length = text_length(source);
    bool fits = length <= room;
    // With a capacity of 6 and "abc" in place, room is 2: appending "xyz" leaves "abcxy" and
    // returns false.
    put_units(destination + used, source, fits ? length : room);
    return fits;
}

bool copy_quoted_when_blank(wchar_t* destination, size_t capacity, const wchar_t* path)
{
    // Only a blank brings the quotes, a tab does not. A quoted path of n characters needs n + 3
    // units.
    const wchar_t* format = find_char(path, L' ') != nullptr ? L"\"%ls\"" : L"%ls";
    if (format_text(destination, capacity, format, path) >= 0)
        return true;
    // The formatter leaves a cut text behind, which could name another file. It also fails on a
    // capacity of 0, where there is no unit to clear.
    if (capacity > 0)
        destination[0] = L'\0';
    return false;
}

// ---- formatting

namespace {

// A bounded output: characters past the capacity are counted as cut.
struct FormatOutput {
    wchar_t* destination;
    size_t capacity;
    // Units written so far, without the terminator; stays below capacity.
    size_t length;
    // Once set it stays set, and the formatter turns it into its -1.
    bool cut;

    void put(wchar_t c)
    {
        if (length + 1 < capacity)
            destination[length++] = c;
        else
            cut = true;
    }
    void put_text(const wchar_t* text)
    {
        for (; *text != L'\0' && !cut; ++text)
            put(*text);
    }
};

void put_number(FormatOutput& output, unsigned long long value, unsigned base, bool negative)
{
    // The largest 64-bit value has 20 decimal digits, so bases 10 and 16 both fit.
    wchar_t digits[24];
    size_t count = 0;
    // The body runs once even for zero, which gives "0". Digits come lowest first: 31 in base 16
    // gives 'F', then '1', and the loop at the end writes them backwards as "1F".
    do {
        unsigned digit = static_cast<unsigned>(value % base);
        digits[count++] = static_cast<wchar_t>(digit < 10 ? L'0' + digit : L'A' + digit - 10);
        value /= base;
    } while (value != 0);
    if (negative)
        output.put(L'-');
    while (count > 0)
        output.put(digits[--count]);
}

}  // namespace

// Takes arguments from the list as the directives call for them, so each must have the type its
// directive reads, and the caller cannot go on reading the list afterwards.
int format_text_list(wchar_t* destination, size_t capacity, const wchar_t* format, va_list arguments)
{
    if (capacity == 0)
        return -1;
    FormatOutput output{destination, capacity, 0, false};
    // Ends at the first character that does not fit; the directives behind it are not read, nor
    // are their arguments.
    for (const wchar_t* f = format; *f != L'\0' && !output.cut; ++f) {
        if (*f != L'%') {
            output.put(*f);
            continue;
        }
        // Kept so that an unknown directive can be written from its percent sign on: "%5d" comes
        // out unchanged and takes no argument.
        const wchar_t* directive = f;
        ++f;
        if (*f == L'%') {
            output.put(L'%');
        } else if (*f == L's' || (f[0] == L'l' && f[1] == L's')) {
            if (*f == L'l')
                ++f;
            const wchar_t* text = va_arg(arguments, const wchar_t*);
            output.put_text(text != nullptr ? text : L"(null)");
        } else if (*f == L'd') {
            int value = va_arg(arguments, int);
            // Widened before the sign is turned, because the lowest int, -2147483648, has no
            // positive counterpart in 32 bits.
            long long wide_value = value;
            put_number(output, static_cast<unsigned long long>(wide_value < 0 ? -wide_value : wide_value), 10,
                       value < 0);
        } else if (*f == L'u') {
            put_number(output, va_arg(arguments, unsigned int), 10, false);
        } else if (*f == L'X') {
            put_number(output, va_arg(arguments, unsigned int), 16, false);
        } else if (f[0] == L'z' && f[1] == L'd') {
            ++f;
            // A size: at most half the address space, so it always reads as non-negative.
            put_number(output, va_arg(arguments, size_t), 10, false);
        } else {
            // Not a directive the launcher uses: written out as it stands.
            for (; directive <= f && *directive != L'\0'; ++directive)
                output.put(*directive);
            // A lone percent sign ended the format: the loop's own step would carry f past the
            // terminator.
            if (*f == L'\0')
                break;
        }
    }
    // Also done after a cut, so the shortened text can be used although the result is -1.
    destination[output.length] = L'\0';
    return output.cut ? -1 : static_cast<int>(output.length);
}

int format_text(wchar_t* destination, size_t capacity, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int result = format_text_list(destination, capacity, format, arguments);
    va_end(arguments);
    return result;
}
