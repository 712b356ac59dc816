// SPDX-License-Identifier: MIT
// Small helpers that the host tests, fuzz targets and fakes share. They are
// their own, not the launcher's text routines, so that a check never relies
// on the code it checks.
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

// The length of a NUL-terminated wide text.
inline size_t units(const wchar_t* text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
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
