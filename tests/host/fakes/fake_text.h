// SPDX-License-Identifier: MIT
// The fakes' case tables, and the character loops that run under every
// profile call, file probe and conversion of the host build.
//
// The loops of namespace unchecked (fake_unchecked.cpp) are built without
// the sanitizers, whose tests at every unit made them a large share of the
// fuzz targets' time: each caller has measured (checked), or checked at
// once, every unit that a loop may read or write, so that a text or buffer
// of the launcher's that is not what it claims is still reported, by that
// measure or check.
#pragma once

#include "../host_text.h"

#include <stddef.h>

// The fake's case table, upper to lower: ASCII, Latin-1, Greek, Cyrillic,
// for file names and CompareStringOrdinal, as the file system folds them.
inline wchar_t fold(wchar_t c)
{
    if ((c >= L'A' && c <= L'Z') || (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) ||
        (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) || (c >= 0x0410 && c <= 0x042F))
        return static_cast<wchar_t>(c + 0x20);
    if (c >= 0x0400 && c <= 0x040F)
        return static_cast<wchar_t>(c + 0x50);
    return c;
}

namespace unchecked {

// Whether two texts of those lengths are equal, folded by the case table.
bool equal_ignoring_case(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length);

// The same, ASCII letters alone folded.
bool equal_ignoring_ascii_case(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length);

// ascii_folded_hash of a text of that length.
unsigned folded_hash(const wchar_t* text, size_t length);

// The first unit of [start, end) that is c, or end.
const wchar_t* find_unit(const wchar_t* start, const wchar_t* end, wchar_t c);

// The end of the line that begins at start: the first '\n' or NUL of
// [start, end), or end.
const wchar_t* line_end(const wchar_t* start, const wchar_t* end);

// The UTF-16 units of count bytes of UTF-8, as MultiByteToWideChar gives
// them: each ill-formed sequence (its longest well-formed start) becomes
// one U+FFFD. They are written while wide has room (wide_count units) and
// counted on; the count is returned.
size_t utf8_to_utf16(const unsigned char* bytes, size_t count, wchar_t* wide, size_t wide_count);

}  // namespace unchecked
