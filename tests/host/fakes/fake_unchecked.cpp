// SPDX-License-Identifier: MIT
// The fakes' character loops, built without the sanitizers (see
// fake_text.h): a caller hands them only what it has measured or checked.

#include "fake_text.h"

namespace {

// The two case tables as types, so that each comparison has its own table
// inlined.
struct FoldAll {
    static wchar_t unit(wchar_t c) { return fold(c); }
};
struct FoldAscii {
    static wchar_t unit(wchar_t c) { return fold_ascii(c); }
};

template <typename Fold>
bool equal_folded(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length)
{
    if (a_length != b_length)
        return false;
    for (size_t i = 0; i < a_length; ++i)
        if (a[i] != b[i] && Fold::unit(a[i]) != Fold::unit(b[i]))
            return false;
    return true;
}

// The bytes that begin a UTF-8 sequence: the number of continuation bytes
// each asks for and the range of the first of them (the later ones are 0x80
// to 0xBF).
struct LeadBytes {
    unsigned char first, last;
    int continuation;
    unsigned char low, high;
};
const LeadBytes lead_bytes[] = {
    {0x00, 0x7F, 0, 0x80, 0xBF}, {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF},
    {0xE1, 0xEC, 2, 0x80, 0xBF}, {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF},
    {0xF0, 0xF0, 3, 0x90, 0xBF}, {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
};

// The continuation bytes a lead byte asks for, with the range of the first
// of them; -1 for a byte that cannot begin a sequence.
int utf8_sequence(unsigned char lead, unsigned char& low, unsigned char& high)
{
    for (const LeadBytes& bytes : lead_bytes) {
        if (lead >= bytes.first && lead <= bytes.last) {
            low = bytes.low;
            high = bytes.high;
            return bytes.continuation;
        }
    }
    return -1;
}

}  // namespace

namespace unchecked {

bool equal_ignoring_case(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length)
{
    return equal_folded<FoldAll>(a, a_length, b, b_length);
}

bool equal_ignoring_ascii_case(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length)
{
    return equal_folded<FoldAscii>(a, a_length, b, b_length);
}

unsigned folded_hash(const wchar_t* text, size_t length)
{
    return ascii_folded_hash(text, length);
}

const wchar_t* find_unit(const wchar_t* start, const wchar_t* end, wchar_t c)
{
    while (start < end && *start != c)
        ++start;
    return start;
}

const wchar_t* line_end(const wchar_t* start, const wchar_t* end)
{
    while (start < end && *start != L'\n' && *start != 0)
        ++start;
    return start;
}

size_t utf8_to_utf16(const unsigned char* in, size_t count, wchar_t* wide, size_t wide_count)
{
    size_t units = 0;
    auto put = [&](unsigned unit) {
        if (units < wide_count)
            wide[units] = static_cast<wchar_t>(unit);
        ++units;
    };
    for (size_t i = 0; i < count;) {
        // A run of ASCII bytes, where the buffer has room for it, unit for byte.
        size_t room = units < wide_count ? wide_count - units : 0;
        size_t run = 0;
        for (size_t most = count - i < room ? count - i : room; run < most && in[i + run] < 0x80; ++run)
            wide[units + run] = in[i + run];
        i += run;
        units += run;
        if (i == count)
            break;
        unsigned char low, high;
        int continuation = utf8_sequence(in[i], low, high);
        if (continuation == 0) {
            put(in[i++]);
            continue;
        }
        if (continuation < 0) {
            put(0xFFFD);
            ++i;
            continue;
        }
        // The longest well-formed start of a sequence is replaced by one U+FFFD.
        unsigned code = in[i] & (0x3F >> continuation);
        size_t used = 1;
        bool complete = true;
        for (int k = 0; k < continuation; ++k) {
            if (i + used >= count) {
                complete = false;
                break;
            }
            unsigned char next = in[i + used];
            unsigned char first_low = k == 0 ? low : 0x80;
            unsigned char first_high = k == 0 ? high : 0xBF;
            if (next < first_low || next > first_high) {
                complete = false;
                break;
            }
            code = (code << 6) | (next & 0x3F);
            ++used;
        }
        i += used;
        if (!complete) {
            put(0xFFFD);
        } else if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 + (code >> 10));
            put(0xDC00 + (code & 0x3FF));
        } else {
            put(code);
        }
    }
    return units;
}

}  // namespace unchecked
