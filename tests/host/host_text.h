// SPDX-License-Identifier: MIT
// Small helpers that the host tests, fuzz targets and fakes share. They are
// their own, not the launcher's text routines, so that a check never relies
// on the code it checks.
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// ASCII letters folded to lower case, every other unit as it is.
inline wchar_t fold_ascii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Whether two texts are equal with ASCII letters folded.
inline bool same_ignoring_ascii_case(const wchar_t* a, const wchar_t* b)
{
    for (; *a != 0 && fold_ascii(*a) == fold_ascii(*b); ++a, ++b) {
    }
    return fold_ascii(*a) == fold_ascii(*b);
}

// A hash of the text's first count units, or of all of it when it ends
// sooner, ASCII letters folded: texts equal ignoring ASCII case hash alike,
// so that two texts are compared unit by unit only when their hashes are
// equal.
inline unsigned ascii_folded_hash(const wchar_t* text, size_t count)
{
    unsigned hash = 2166136261u;
    for (size_t i = 0; i < count && text[i] != 0; ++i)
        hash = (hash ^ static_cast<unsigned>(fold_ascii(text[i]))) * 16777619u;
    return hash;
}

// The length of a NUL-terminated wide text.
inline size_t units(const wchar_t* text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// The parts one after the other in joined (of capacity units); false, the
// text cut, when they do not fit.
inline bool join(wchar_t* joined, size_t capacity, const wchar_t* const* parts, int part_count)
{
    size_t n = 0;
    for (int p = 0; p < part_count; ++p)
        for (const wchar_t* c = parts[p]; *c != 0; ++c) {
            if (n + 1 >= capacity) {
                joined[n] = 0;
                return false;
            }
            joined[n++] = *c;
        }
    joined[n] = 0;
    return true;
}

// A copy of a text in a heap block of exactly its size, so that a read past
// its terminator stops a test under AddressSanitizer.
inline wchar_t* exact(const wchar_t* text)
{
    size_t size = (units(text) + 1) * sizeof(wchar_t);
    wchar_t* copy = static_cast<wchar_t*>(malloc(size));
    memcpy(copy, text, size);
    return copy;
}

// A fuzz target's broken invariant: printed, then abort() so that libFuzzer
// keeps the input. invariant_context, when a target sets it, names the
// situation the input ran in.
inline const char* invariant_context = nullptr;

[[noreturn]] inline void broken(const char* invariant)
{
    if (invariant_context != nullptr)
        fprintf(stderr, "invariant broken (%s world): %s\n", invariant_context, invariant);
    else
        fprintf(stderr, "invariant broken: %s\n", invariant);
    abort();
}

#define INVARIANT(condition)    \
    do {                        \
        if (!(condition))       \
            broken(#condition); \
    } while (0)
